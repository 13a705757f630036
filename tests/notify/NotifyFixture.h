// A change observer that writes what it hears into a log, and a temporary tree to change.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QStringList>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "platform/shell/ShellNotify.h"
#include "shell/ORVShNtf.h"
#include "shell/ORVShPIDL.h"
#include "tests/support/TestEnv.h"

// How long a test waits for the watches of its registrations (WaitForWatches).
constexpr int kWatchesMs = 20000;

// The path a list names, "-" for none.
inline QString PathOf(LPCITEMIDLIST pidl) { return pidl ? PidlToPath(pidl) : QStringLiteral("-"); }

// Runs the event loop one pass at a time until `done` holds; false when it never does
// within the time. Single passes let a test look between a message and the next one.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 20000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (!done()) usleep(500);
  }
  return true;
}

// The descriptors of this process's inotify instances.
inline std::vector<int> InotifyDescriptors() {
  std::vector<int> fds;
  for (const QString& fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System)) {
    char target[64] = {};
    const QByteArray link = QFile::encodeName(QStringLiteral("/proc/self/fd/") + fd);
    if (::readlink(link.constData(), target, sizeof target - 1) > 0 && std::strcmp(target, "anon_inode:inotify") == 0)
      fds.push_back(fd.toInt());
  }
  return fds;
}

// The watches the kernel holds for this process's inotify instances, as it lists them.
inline int KernelWatches() {
  int count = 0;
  for (int fd : InotifyDescriptors()) {
    QFile info(QStringLiteral("/proc/self/fdinfo/%1").arg(fd));
    if (!info.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& line : info.readAll().split('\n'))
      if (line.startsWith("inotify wd:")) ++count;
  }
  return count;
}

// Creates an empty file without writing to it (a creation and nothing else).
inline void Touch(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

class TLoggingNotify : public TORVShellNotify {
 public:
  explicit TLoggingNotify(TComponent* owner = nullptr) : TORVShellNotify(owner) {
    auto one = [this](const char* what) {
      return [this, what](TObject*, LPCITEMIDLIST p) { Log << QStringLiteral("%1 %2").arg(what, PathOf(p)); };
    };
    auto two = [this](const char* what) {
      return [this, what](TObject*, LPCITEMIDLIST p1, LPCITEMIDLIST p2) {
        Log << QStringLiteral("%1 %2 %3").arg(what, PathOf(p1), PathOf(p2));
      };
    };
    SetOnFileCreate(one("FileCreate"));
    SetOnFileChange(one("FileChange"));
    SetOnFileDelete(two("FileDelete"));
    SetOnFileRename(two("FileRename"));
    SetOnFolderCreate(one("FolderCreate"));
    SetOnFolderDelete(one("FolderDelete"));
    SetOnFolderChange(one("FolderChange"));
    SetOnFolderRename(two("FolderRename"));
    SetOnAttributeChange(two("AttributeChange"));
  }
  ~TLoggingNotify() override = default;

  int Count(const QString& prefix) const {
    return static_cast<int>(std::count_if(Log.begin(), Log.end(), [&](const QString& s) { return s.startsWith(prefix); }));
  }

  QStringList Log;
};

struct TComponentFree {
  void operator()(TComponent* c) const { c->Free(); }
};
template <class T>
using TComponentPtr = std::unique_ptr<T, TComponentFree>;

class NotifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = TestEnv::NewDir(QStringLiteral("notify"));
    N.reset(new TLoggingNotify);
  }

  // Starts watching a folder (by default the test's own), and waits until its watches are
  // in place, so that a change made next is heard.
  void Watch(TLoggingNotify& n, const QString& folder, bool subFolders = false) {
    n.SetWatchSubFolders(subFolders);
    n.SetWatchFolder(folder);
    n.SetActive(true);
    ASSERT_TRUE(n.GetRegistered());
    ASSERT_TRUE(ShellNotify::WaitForWatches(kWatchesMs));
  }
  void Watch(bool subFolders = false) { Watch(*N, Dir, subFolders); }

  bool WaitForLog(const QString& line, TLoggingNotify* n = nullptr) {
    TLoggingNotify& t = n ? *n : *N;
    return WaitFor([&] { return t.Log.contains(line); });
  }

  QString Dir;
  TComponentPtr<TLoggingNotify> N;
};
