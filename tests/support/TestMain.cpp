#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QDir>
#include <string>

#include "tests/support/TestEnv.h"

namespace TestEnv {
QString& HomeSlot();
}

namespace {

void SetEnv(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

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

  ::testing::InitGoogleTest(&argc, argv);
  int rc;
  {
    QApplication app(argc, argv);
    rc = RUN_ALL_TESTS();
  }
  if (!getenv("ORV_KEEP_TEST_HOME")) QDir(QString::fromStdString(home)).removeRecursively();
  return rc;
}
