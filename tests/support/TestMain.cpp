#include <ftw.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>

#include <QApplication>
#include <QDir>
#include <string>

#include "platform/shell/ShellReader.h"
#include "tests/support/FakeBus.h"
#include "tests/support/TestEnv.h"

namespace TestEnv {
QString& HomeSlot();
}

namespace {

void SetEnv(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

// Removes the sandbox by its bytes: names that are not UTF-8, which tests make on purpose,
// and folders a test left without permissions go too.
void RemoveTree(const std::string& root) {
  // A folder opened up by one pass may hold locked folders that the next pass reaches.
  for (int pass = 0; pass < 3; ++pass)
    nftw(
        root.c_str(),
        [](const char* path, const struct stat* st, int kind, FTW*) {
          if (kind == FTW_DNR || kind == FTW_D) chmod(path, (st ? st->st_mode & 07777 : 0) | 0700);
          return 0;
        },
        32, FTW_PHYS);
  nftw(
      root.c_str(),
      [](const char* path, const struct stat*, int, FTW*) {
        std::remove(path);
        return 0;
      },
      32, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

int main(int argc, char** argv) {
  // The sandbox comes first: nothing may read the real home before it is in place.
  std::string tmpl = (getenv("TMPDIR") ? std::string(getenv("TMPDIR")) : std::string("/tmp")) + "/orvtest-XXXXXX";
  if (!mkdtemp(tmpl.data())) return 2;
  const std::string home = tmpl;
  SetEnv("HOME", home);
  SetEnv("XDG_CONFIG_HOME", home + "/.config");
  SetEnv("XDG_DATA_HOME", home + "/.local/share");
  SetEnv("XDG_CACHE_HOME", home + "/.cache");
  SetEnv("XDG_STATE_HOME", home + "/.local/state");
  SetEnv("XDG_RUNTIME_DIR", home + "/.runtime");
  unsetenv("XDG_CONFIG_DIRS");
  SetEnv("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
  SetEnv("QT_QPA_PLATFORM", "offscreen");
  for (const char* d : {"/.config", "/.local/share", "/.cache", "/.local/state", "/.runtime", "/Desktop"})
    QDir().mkpath(QString::fromStdString(home + d));
  QFile::setPermissions(QString::fromStdString(home + "/.runtime"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  TestEnv::HomeSlot() = QString::fromStdString(home);
  // No test reaches the real buses: the session is never ended, whatever a test forgets.
  SetBusTransportForTesting(TFakeBus::NobodyAnswers());

  // Folders here are read at once, but a sanitizer build may take longer than a window
  // waits: the tests read them as a program that waits for its folders would. Tests of
  // the hand-over later set a budget of their own.
  ShellReader::SetBudget(60000);
  ::testing::InitGoogleTest(&argc, argv);
  int rc;
  {
    QApplication app(argc, argv);
    rc = RUN_ALL_TESTS();
  }
  if (!getenv("ORV_KEEP_TEST_HOME")) RemoveTree(home);
  return rc;
}
