// A file system in memory, served by threads of the test program itself through FUSE, whose
// answers a test can hold and release and which counts the requests that reach it: the way
// to show without timings that a read happens on a worker thread (hold the folder, and the
// window must still answer), and how many times a folder is listed or a file looked at.
//
//   THoldFs fs;
//   if (!fs.Mounted()) GTEST_SKIP() << fs.Why().toStdString();
//   fs.AddFiles("big", 2000);
//   fs.HoldListing("big");
//   ... start what lists Root() + "/big" ...
//   ASSERT_TRUE(fs.WaitUntilHeld("big"));  // a thread is now blocked in that listing
//   ... the window still answers ...
//   fs.ReleaseListing("big");
//
// Paths are relative to the root, '/'-separated ("a/b"); "" (or ".", or Root() itself) is
// the root. An absolute path under Root() is taken as relative to it.
//
// Nothing is cached by the kernel (entries, attributes and listings all expire at once), so
// every stat and every listing reaches the file system and is counted:
// - Listings(folder): the times the folder was opened for reading (FUSE opendir), one for
//   each opendir(3) or open(O_DIRECTORY), however many readdir calls follow.
// - Stats(path): the lookups of the path's name plus the getattr requests on it. stat(2),
//   lstat(2), statx(2) and fstatat(2) of a path are two requests (kRequestsPerStat): the
//   lookup that resolves the name and the getattr that reads the attributes. Every system
//   call that names a path adds one lookup for each folder it walks through and one for the
//   path itself (open(2) of a file is that lookup only); fstat(2) of an open descriptor is a
//   getattr; glibc's opendir(3) does an fstat, so it is two on the folder. The root is never
//   looked up: a stat of Root() is one getattr. Lookups of names that do not exist count
//   too. Right after a path is removed or replaced, the kernel may look it up once more
//   while it drops what it knew.
// - Listings are given with each entry's type, so reading a folder with readdir alone stats
//   none of its children. A folder's link count is 2 plus its subfolders, as on ext4.
//
// Files and folders can also be made, removed and renamed through the mount (files only are
// renamed), as another program would, so that the kernel tells those who watch the folder.
//
// A hold blocks the thread that made the request inside the file system until the hold is
// released; the test's own thread never waits on the file system unless it calls into it.
// Other names answer meanwhile, also in the same folder (the kernel is asked to look names up
// in parallel), but holding a folder's stat blocks everything that walks through it.
//
// By default only requests from the test program itself are counted, held and delayed; other
// processes (a desktop indexer that notices the mount, another test) are answered at once.
#pragma once

#include <QString>
#include <QStringList>
#include <sys/types.h>
#include <cstdint>
#include <memory>

class THoldFs {
 public:
  // Whose requests are counted, held and delayed.
  enum class TCallers { ThisProcess, Any };

  // A stat(2) of a path reaches the file system as this many requests (see above).
  static constexpr int kRequestsPerStat = 2;
  // The modification time that content gets unless told otherwise (2023-11-14 22:13:20 UTC).
  static constexpr int64_t kDefaultTime = 1700000000;

  // Mounts an empty file system (the root folder only) on `mountPoint`, an existing empty
  // folder, or, when empty, on a new folder under the test program's temporary home.
  explicit THoldFs(const QString& mountPoint = QString(), TCallers callers = TCallers::ThisProcess);
  // Releases every hold and cuts every delay short, then unmounts. A thread still inside a
  // system call on the mount gets an error (ENOTCONN); an open descriptor does not keep the
  // destructor waiting (the mount is detached lazily). Should the program die with the mount
  // in place, fusermount3's helper (one a mount, until the program ends) unmounts it.
  ~THoldFs();
  THoldFs(const THoldFs&) = delete;
  THoldFs& operator=(const THoldFs&) = delete;

  // Whether the file system is mounted and answering; if not, Why() says why (no /dev/fuse,
  // no permission to mount), for GTEST_SKIP().
  bool Mounted() const;
  QString Why() const;
  // The mount point, absolute.
  QString Root() const;

  // Content, before and while mounted. Missing parent folders are made. Adding a path that
  // exists as the other kind replaces it; adding a file that exists changes its size and time.
  void AddFolder(const QString& path, int64_t mtimeSeconds = kDefaultTime);
  void AddFile(const QString& path, int64_t size = 0, int64_t mtimeSeconds = kDefaultTime);
  // `count` empty files named prefix + a number of at least five digits: f00000, f00001, ...
  void AddFiles(const QString& folder, int count, const QString& prefix = QStringLiteral("f"));
  // Removes a file or a folder with everything in it; Remove("") empties the root.
  void Remove(const QString& path);
  bool Exists(const QString& path) const;

  // While a folder's listing is held, every opendir and readdir of it blocks; while a path's
  // stat is held, every lookup of its name and every getattr of it blocks. Holding a path that
  // does not exist holds its lookups.
  void HoldListing(const QString& folder);
  void ReleaseListing(const QString& folder);
  // Holds a folder's listings part way: each opendir and its first `readdirs` readdir
  // requests answer (about a hundred short names each), the next one blocks until
  // ReleaseListing(folder).
  void HoldListingAfter(const QString& folder, int readdirs);
  void HoldStat(const QString& path);
  void ReleaseStat(const QString& path);
  void ReleaseAll();
  // Waits until at least one thread is blocked in the file system on `path`, in a hold or a
  // delay; false when none is after `timeoutMs`.
  bool WaitUntilHeld(const QString& path, int timeoutMs = 10000);
  // How many threads are blocked in the file system on `path` right now.
  int HeldCount(const QString& path) const;

  // Delays, for benchmarks and for trying programs by hand: every listing of `folder` (its
  // opendir) takes `ms` longer; every lookup and getattr of a direct child of `folder` takes
  // `ms` longer (a stat(2) of a child twice that). 0 removes the delay.
  void SetListingDelay(const QString& folder, int ms);
  void SetStatDelay(const QString& folder, int ms);

  // Counts since mounting or the last ResetCounts() (see above for what they include).
  int Listings(const QString& folder) const;
  int Stats(const QString& path) const;
  // Stats summed over the direct children of `folder`, those that do not exist included.
  int StatsIn(const QString& folder) const;
  void ResetCounts();

  // Every request that a watched thread makes (by its thread ID, gettid()) is recorded, in
  // order, as "lookup a/b", "getattr a", "opendir a", "readdir a", "open a/f" or "read a/f",
  // until ResetCounts(): the way to show that the GUI thread asks the file system nothing.
  // Requests that the kernel makes on its own (a lookup it repeats while dropping a removed
  // name) carry the thread that caused them.
  void WatchThread(pid_t tid);
  QStringList RequestsOfWatchedThreads() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl;
};
