/*
 * Carries out the shell's file operations (move, copy, delete, rename) on a POSIX file system and
 * moves items to the XDG Trash. SHFileOperationW builds a TOperation, whose Run expands the
 * double-null-terminated source list, pairs each source with a target and rejects a folder going
 * into itself before anything changes. Copies and moves then flow Transfer → Place → Fresh or
 * Merge → CopyEntry → CopyFile → CopyData, working through folder descriptors opened without
 * following links. A copy is built under a temporary partial name and renamed into place, and
 * partial copies whose maker is gone are removed. Only the first error is kept. Deletes with undo
 * go through TrashItem, which writes the .trashinfo record before moving the item. Test hooks can
 * inject write faults and observe the steps.
 */
#include "platform/shell/FileOperations.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProgressDialog>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/shell/ShellNamespace.h"
#include "platform/shell/ShellText.h"
#include "platform/system/XdgDirs.h"

namespace {

// A descriptor owned for the length of a scope.
class TFd {
 public:
  TFd() = default;
  explicit TFd(int fd) : FFd(fd) {}
  // The moved-from object is left at -1, so only one of the two ever closes the descriptor.
  TFd(TFd&& o) noexcept : FFd(o.FFd) { o.FFd = -1; }
  TFd& operator=(TFd&& o) noexcept {
    if (this != &o) {
      Reset();
      FFd = o.FFd;
      o.FFd = -1;
    }
    return *this;
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() { Reset(); }
  int Get() const { return FFd; }
  bool Ok() const { return FFd >= 0; }
  // Ignores what close reports; Close is the call to use when a late write error matters.
  void Reset() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
  }
  // Closes and reports what close reports: on some file systems the last write error
  // arrives only here.
  bool Close() {
    // The member is cleared before closing, so the destructor never closes the same number again,
    // even when this close fails.
    const int fd = FFd;
    FFd = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int FFd = -1;
};

// Deleter for TDir: closedir also closes the descriptor that fdopendir took over.
struct TDirCloser {
  void operator()(DIR* d) const { closedir(d); }
};
using TDir = std::unique_ptr<DIR, TDirCloser>;

// Test hook set by SetCopyFaultHook. CopyData calls it before each block with the output
// descriptor and the bytes copied so far, and a false answer fails the copy as a full disk
// (ENOSPC). While it is set, cloning is skipped and blocks shrink to 4096 bytes, so the hook is
// reached many times per file.
std::function<bool(int, long long)>& FaultHook() {
  static std::function<bool(int, long long)> hook;
  return hook;
}

// Maps errno to the operation's result codes: every kind of full disk or quota becomes
// DE_ERROR_DISK_FULL, a read-only file system becomes access denied, and anything else goes
// through Win32ErrorFromErrno.
int ErrorOf(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return DE_ERROR_DISK_FULL;
    case EROFS: return int(ERROR_ACCESS_DENIED);
    default: return int(Win32ErrorFromErrno(err));
  }
}

// Path bytes turned into text for messages and labels, with the ibReplace mode for bytes that are
// not text.
QString Show(const QByteArray& path) {
  return ShellText::NameToText(std::string_view(path.constData(), size_t(path.size())), ShellText::ibReplace);
}

// "/a/b" gives "/a", "/a" gives "/" (the slash is at 0), and a name with no slash also gives "/",
// so callers pass absolute paths.
QByteArray Dirname(const QByteArray& path) {
  const qsizetype i = path.lastIndexOf('/');
  if (i <= 0) return QByteArrayLiteral("/");
  return path.left(i);
}

// Everything after the last slash: a name without a slash comes back whole, and "/a/" gives an
// empty name.
QByteArray Basename(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

// Avoids a doubled slash when the folder is the root: ("/", "x") gives "/x".
QByteArray Join(const QByteArray& dir, const QByteArray& name) {
  return dir.endsWith('/') ? dir + name : dir + '/' + name;
}

// True for anything that cannot be a single entry in a folder.
bool IsBadName(const QByteArray& name) {
  return name.isEmpty() || name == "." || name == ".." || name.contains('/');
}

// Whether a path as given ends in ".", ".." or nothing: such a path names a folder by its
// relation to another, never an item the user picked.
bool EndsBadly(QByteArray path) {
  while (path.endsWith('/')) path.chop(1);
  // Trailing slashes are dropped first, so "/a/./" ends in "." and "/a/" is judged by "a".
  return IsBadName(Basename(path));
}

// An absolute path without empty or "." components and without a trailing slash. ".." is
// kept: what it means depends on links along the way.
QByteArray Absolute(QByteArray path) {
  // A relative path is put under the current folder; when getcwd fails the result is empty and
  // callers report "Cannot find" with that errno. Example: "a//./b/" with current folder /home
  // gives "/home/a/b".
  if (!path.startsWith('/')) {
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) return {};
    path = QByteArray(buf) + '/' + path;
  }
  QByteArray out;
  for (const QByteArray& part : path.split('/')) {
    if (part.isEmpty() || part == ".") continue;
    out += '/';
    out += part;
  }
  // A path made only of slashes and dots, such as "//.", gives the root.
  return out.isEmpty() ? QByteArrayLiteral("/") : out;
}

// Follows every link; empty on failure, with errno left by realpath.
QByteArray RealPath(const QByteArray& path) {
  char* r = realpath(path.constData(), nullptr);
  if (!r) return {};
  QByteArray out(r);
  free(r);
  return out;
}

// By default a link standing where a folder is expected fails to open instead of being entered.
// `follow` is used only for the folders of the paths the caller gave.
TFd OpenDir(int at, const char* name, bool follow = false) {
  return TFd(openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
}

// Process-wide hook set by SetStepHook; empty unless a test set one.
std::function<void(FileOperations::TStep, const QByteArray&)>& StepHook() {
  static std::function<void(FileOperations::TStep, const QByteArray&)> hook;
  return hook;
}

// Reports a milestone (an item placed, a Trash record written, an item trashed) with its path;
// does nothing without a hook.
void Step(FileOperations::TStep step, const QByteArray& path) {
  if (auto& hook = StepHook()) hook(step, path);
}

// A copy in progress lives under a name that says who makes it:
//   .orv-partial-BOOT.PID.START.RANDOM
// BOOT is the start of the kernel's boot id, PID and START the process and its start time
// (clock ticks since boot, so that a reused process number is told apart). A copy whose
// maker is gone can never be finished and is removed by the next operation on its folder.
constexpr char kPartialPrefix[] = ".orv-partial-";
// The 24 hours, in seconds, after which a partial copy from an unknown boot or machine counts as
// abandoned.
constexpr time_t kForeignPartialAge = 24 * 3600;  // made on another boot or machine

QByteArray BootId() {
  // Read once per process and cut to 8 characters; "noboot" stands in when /proc cannot be read.
  static const QByteArray id = Xdg::ReadSmallFile("/proc/sys/kernel/random/boot_id", 256).trimmed().left(8);
  return id.isEmpty() ? QByteArrayLiteral("noboot") : id;
}

// The start time of a process (field 22 of /proc/PID/stat), empty when it does not exist.
QByteArray ProcessStart(const QByteArray& pid) {
  // The command name in parentheses may itself hold spaces or ')', so the fields are split only
  // after the last ')'. That split starts at field 3 (the state), so field 22 is index 22 − 3 =
  // 19. A process that is gone gives an empty file, no ')', and an empty answer.
  const QByteArray stat = Xdg::ReadSmallFile("/proc/" + pid + "/stat", 4096);
  const qsizetype close = stat.lastIndexOf(')');
  if (close < 0) return {};
  const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
  return fields.size() > 19 ? fields[19] : QByteArray();  // fields from the state on (3rd)
}

QByteArray RandomName() {
  // One generator per thread; the boot, process and start part is built once per process, and only
  // the 64-bit random tail, written in base 36, changes from name to name.
  thread_local std::mt19937_64 gen{std::random_device{}()};
  static const QByteArray self = [] {
    const QByteArray pid = QByteArray::number(qlonglong(getpid()));
    return BootId() + '.' + pid + '.' + ProcessStart(pid) + '.';
  }();
  return QByteArrayLiteral(".orv-partial-") + self + QByteArray::number(qulonglong(gen()), 36);
}

// Whether a partial copy named `name` in the folder can no longer be finished: its maker
// (on this boot) has ended, or it was made on another boot or machine a day ago or more.
bool IsStalePartial(int dirFd, const QByteArray& name) {
  // sizeof counts the terminating NUL, hence the −1. A name of this process's own format splits
  // into exactly 4 parts: boot, pid, start, random.
  const QList<QByteArray> parts = name.mid(qsizetype(sizeof kPartialPrefix) - 1).split('.');
  if (parts.size() == 4 && parts[0] == BootId()) {
    if (parts[1] == QByteArray::number(qlonglong(getpid())) && parts[2] == ProcessStart(parts[1]))
      return false;  // this process's own copy: it removes it itself when it fails
    // A different start time, or an empty one because the process is gone, means the maker can no
    // longer finish the copy.
    return ProcessStart(parts[1]) != parts[2];
  }
  struct stat st;
  // Other boots, other machines and names of another shape are judged by age; an entry that cannot
  // be examined is left alone.
  if (fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return time(nullptr) - st.st_mtime >= kForeignPartialAge;
}

// Children of an open directory, "." and ".." left out. False with errno on a read error.
bool ListDir(int dirFd, std::vector<QByteArray>& names) {
  // fdopendir takes over the descriptor it is given, so it gets a duplicate and the caller's
  // descriptor stays open. A duplicate shares the read position with the original, hence the
  // rewinddir below.
  const int fd = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return false;
  TDir dir(fdopendir(fd));
  // The duplicate is closed by hand here because no DIR owns it yet, and errno is kept across that
  // close for the caller.
  if (!dir) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return false;
  }
  rewinddir(dir.get());
  for (;;) {
    // readdir returns null both at the end and on error; clearing errno first tells them apart.
    errno = 0;
    const dirent* d = readdir(dir.get());
    if (!d) return errno == 0;
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    names.emplace_back(d->d_name);
  }
}

// Removes an entry and, for a folder, everything in it; links are removed, never followed.
bool RemoveTree(int at, const char* name) {
  // Depth first, stopping at the first failure, so part of a tree may remain. Children are reached
  // through the folder's own descriptor and never through a link.
  struct stat st;
  if (fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return unlinkat(at, name, 0) == 0;
  {
    // The block closes the folder's descriptor before the folder itself is removed.
    TFd dir = OpenDir(at, name);
    if (!dir.Ok()) return false;
    std::vector<QByteArray> names;
    if (!ListDir(dir.Get(), names)) return false;
    for (const QByteArray& child : names)
      if (!RemoveTree(dir.Get(), child.constData())) return false;
  }
  return unlinkat(at, name, AT_REMOVEDIR) == 0;
}

// Cleanup after a failure: whatever happens, errno still describes the first failure, which the
// caller reports.
void RemoveQuietly(int at, const QByteArray& name) {
  const int e = errno;
  RemoveTree(at, name.constData());
  errno = e;
}

// Removes the partial copies in an open folder that no one can finish any more.
void CleanPartials(int dirFd) {
  // A read error only means nothing is cleaned; errno is put back because the caller may still
  // report an earlier error.
  const int e = errno;
  std::vector<QByteArray> names;
  if (ListDir(dirFd, names))
    for (const QByteArray& n : names)
      if (n.startsWith(kPartialPrefix) && IsStalePartial(dirFd, n)) RemoveTree(dirFd, n.constData());
  errno = e;
}

// Creates the folder and any missing parents. An existing name counts only if it is a folder
// (links followed); otherwise the call fails with ENOTDIR. On ENOENT the parent is made first and
// the folder tried again, and a folder that appeared in between counts as made.
bool MakeDirs(const QByteArray& path, mode_t mode) {
  if (mkdir(path.constData(), mode) == 0) return true;
  if (errno == EEXIST) {
    struct stat st;
    if (stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  if (errno != ENOENT || path == "/") return false;
  if (!MakeDirs(Dirname(path), mode)) return false;
  return mkdir(path.constData(), mode) == 0 || errno == EEXIST;
}

// Keeps letters, digits, "-._~" and '/'; every other byte becomes %XX with upper-case hex.
// Example: "a b/é" gives "a%20b/%C3%A9" for UTF-8 input. Used for the Path= line of a Trash
// record.
QByteArray PercentEncode(const QByteArray& path) {
  static const char hex[] = "0123456789ABCDEF";
  QByteArray out;
  for (const char c : path) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.' ||
        u == '_' || u == '~' || u == '/') {
      out += c;
    } else {
      out += '%';
      out += hex[u >> 4];
      out += hex[u & 15];
    }
  }
  return out;
}

struct TTrashPlace {
  QByteArray Folder;  // holds files/ and info/
  QByteArray TopDir;  // empty for the home trash, whose Path= values are absolute
};

// Creates the folder with mode 0700 or accepts one that exists, but only a real folder (lstat, so
// a link does not count) owned by the current user; anything else fails with EACCES.
bool UsableOwnDir(const QByteArray& path) {
  if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (lstat(path.constData(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
    errno = EACCES;
    return false;
  }
  return true;
}

bool MakeTrashDirs(const QByteArray& folder) {
  // Order matters: the Trash folder must be vetted before files/ and info/ are made inside it.
  return UsableOwnDir(folder) && UsableOwnDir(folder + "/files") && UsableOwnDir(folder + "/info");
}

// `path` is absolute with a resolved parent.
bool FindTrash(const QByteArray& path, TTrashPlace& place) {
  // Picks the Trash for an object. The home Trash may not exist yet, so the nearest ancestor that
  // does tells its device; an object on that device uses the home Trash. Otherwise the top of the
  // object's mount is found, and $top/.Trash/UID is used when $top/.Trash is a real folder with
  // the sticky bit, else $top/.Trash-UID. Example: /media/usb/docs/a.txt on its own device, with
  // /media on another, gets /media/usb/.Trash/1000 or /media/usb/.Trash-1000 for user 1000.
  struct stat st;
  if (lstat(path.constData(), &st) != 0) return false;
  const QByteArray home = Xdg::HomeTrash();
  QByteArray probe = home;
  struct stat hs;
  // stat follows links here; reaching the root without finding anything means there is no place to
  // put the home Trash.
  while (stat(probe.constData(), &hs) != 0) {
    if (probe == "/") return false;
    probe = Dirname(probe);
  }
  if (hs.st_dev == st.st_dev) {
    if (!MakeDirs(home, 0700) || !MakeTrashDirs(home)) return false;
    place = {home, {}};
    return true;
  }
  // The top of the mount that holds the object: the highest ancestor on the same device.
  QByteArray top = Dirname(path);
  while (top != "/") {
    const QByteArray up = Dirname(top);
    struct stat us;
    // Climbing stops at the first parent on another device or that cannot be examined.
    if (lstat(up.constData(), &us) != 0 || us.st_dev != st.st_dev) break;
    top = up;
  }
  const QByteArray uid = QByteArray::number(qulonglong(getuid()));
  const QByteArray shared = Join(top, ".Trash");
  struct stat ss;
  // A shared .Trash that is a link, not a folder, or lacks the sticky bit is passed over for the
  // per-user folder.
  if (lstat(shared.constData(), &ss) == 0 && S_ISDIR(ss.st_mode) && (ss.st_mode & S_ISVTX)) {
    const QByteArray mine = shared + '/' + uid;
    if (MakeTrashDirs(mine)) {
      place = {mine, top};
      return true;
    }
  }
  const QByteArray own = Join(top, ".Trash-" + uid);
  if (!MakeTrashDirs(own)) return false;
  place = {own, top};
  return true;
}

// A .trashinfo whose item never arrived in files/ (the process moving it was killed in
// between) is removed once it is this old: younger ones may belong to a move under way.
constexpr time_t kOrphanInfoAge = 60;

// Removes the orphaned .trashinfo files of a Trash folder.
void CleanOrphanInfos(const QByteArray& folder) {
  // A record counts as orphaned only when files/ reports ENOENT for its item; any other lookup
  // error leaves it. It must also be a regular file whose last change is at least kOrphanInfoAge
  // old. The item's name is the record's name minus the 10 characters of ".trashinfo".
  const time_t now = time(nullptr);
  const int e = errno;
  TFd files = OpenDir(AT_FDCWD, (folder + "/files").constData());
  TFd infos = OpenDir(AT_FDCWD, (folder + "/info").constData());
  std::vector<QByteArray> names;
  if (files.Ok() && infos.Ok() && ListDir(infos.Get(), names)) {
    for (const QByteArray& n : names) {
      if (!n.endsWith(".trashinfo")) continue;
      const QByteArray item = n.chopped(10);
      struct stat st;
      if (item.isEmpty() || fstatat(files.Get(), item.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
        continue;
      if (fstatat(infos.Get(), n.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
          now - st.st_mtime >= kOrphanInfoAge)
        unlinkat(infos.Get(), n.constData(), 0);
    }
  }
  errno = e;
}

// Defined after the FileOperations namespace; TOperation::Delete uses it.
bool TrashItem(const QByteArray& given, QByteArray* trashedAs, std::set<QByteArray>* cleaned);

enum TAnswer { anYes, anYesToAll, anNo, anCancel };

// The process's umask, read without changing it; all bits (so that modes are always set
// explicitly) when it cannot be read.
mode_t CurrentUmask() {
  // umask() can only be read by setting it, so the value comes from the "Umask:" line of
  // /proc/self/status, as octal.
  const QByteArray status = Xdg::ReadSmallFile("/proc/self/status", 1 << 16);
  const qsizetype at = status.indexOf("\nUmask:");
  if (at < 0) return 07777;
  bool ok = false;
  // at + 7 skips "\nUmask:" (1 + 6 characters). With the 07777 fallback, `mode & FUmask` in
  // CopyFile is nonzero for any file with permissions, so the mode is always set explicitly.
  const mode_t mask = mode_t(status.mid(at + 7, status.indexOf('\n', at + 1) - at - 7).trimmed().toUInt(&ok, 8));
  return ok ? mask : 07777;
}

// Only a widgets application can show dialogs; a QCoreApplication, or no application at all, means
// every question is answered as cancel and nothing is shown.
bool HaveGui() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

// One run of SHFileOperationW.
class TOperation {
 public:
  // The title is kept but is shown only with FOF_SIMPLEPROGRESS.
  explicit TOperation(const SHFILEOPSTRUCTW& op) : FFlags(op.fFlags), FFunc(op.wFunc) {
    if (op.lpszProgressTitle) FTitle = QString::fromUtf16(op.lpszProgressTitle);
  }

  int Run(const SHFILEOPSTRUCTW& op);
  // What fAnyOperationsAborted reports: a No or Cancel answer, never an error alone.
  bool Aborted() const { return FSkipped || FCancelled; }

 private:
  struct TPair {
    QByteArray Source;
    QByteArray Target;
  };

  static QList<QByteArray> ParseList(LPCWSTR list);
  bool Fail(int code, const QString& text);
  bool FailErrno(const QString& what, const QByteArray& path, int err = errno);
  TAnswer Ask(const QString& text, bool withAll);
  bool ExpandSources(const QList<QByteArray>& given, QList<QByteArray>& out);
  bool Targets(const QList<QByteArray>& sources, LPCWSTR to, QList<TPair>& pairs);
  bool CheckNotInside(const TPair& pair);
  void StartProgress(const QList<QByteArray>& sources);
  bool Tick(long long bytes);
  void ShowItem(const QByteArray& path);

  bool Transfer(const TPair& pair, bool move);
  bool Place(int sd, const QByteArray& sname, const struct stat& st, int dd, QByteArray dname, bool move,
             const QByteArray& dpath);
  bool Fresh(int sd, const QByteArray& sname, const struct stat& st, int dd, const QByteArray& dname, bool move,
             bool replace, const QByteArray& dpath, bool& taken);
  bool Merge(int sd, const QByteArray& sname, int dd, const QByteArray& dname, bool move, const QByteArray& dpath);
  bool CopyEntry(int sd, const QByteArray& sname, const struct stat& st, int dd, const QByteArray& dname,
                 const QByteArray& dpath);
  bool CopyFile(int sd, const QByteArray& sname, const struct stat& st, int dd, const QByteArray& dname,
                const QByteArray& dpath);
  bool CopyData(int in, int out, const struct stat& st, dev_t to, const QByteArray& dpath);
  dev_t TargetDev(int dd);
  bool Delete(const QByteArray& path);
  bool Rename(const TPair& pair);

  FILEOP_FLAGS FFlags;
  UINT FFunc;
  QString FTitle;
  // The first failure's code and text; Fail never overwrites them.
  int FError = 0;
  QString FErrorText;
  // Set when the user answered No to a question, which skips that item or, for a missing
  // destination folder, the whole operation.
  bool FSkipped = false;
  bool FCancelled = false;
  // Set by "Yes to All": later replace or merge questions are not asked again.
  bool FYesToAll = false;
  bool FSync = false;  // data must be on disk before a source is removed
  // Null when FOF_SILENT is set or there is no window system; ShowItem and Tick then skip their
  // display work.
  std::unique_ptr<QProgressDialog> FProgress;
  QElapsedTimer FSinceTick;
  // Units of the progress: bytes for copy and move, items for delete.
  long long FTotal = 0;
  long long FDone = 0;
  mode_t FUmask = CurrentUmask();
  // Only the last pair of devices on which FICLONE failed is remembered; a copy between other
  // devices tries cloning again.
  bool FNoClone = false;
  dev_t FNoCloneFrom = 0;
  dev_t FNoCloneTo = 0;
  // Cache for TargetDev, keyed by descriptor number.
  int FLastDirFd = -1;
  dev_t FLastDirDev = 0;
  // Keyed by device and inode, so one folder reached by two paths is cleaned only once.
  std::set<std::pair<dev_t, ino_t>> FCleaned;  // target folders rid of stale partial copies
  std::set<QByteArray> FTrashesCleaned;         // Trash folders rid of orphaned records
};

// Reads a list of NUL-terminated strings ended by an empty one. Example: "a\0b\0\0" gives [a, b];
// a list that starts with NUL, or a null pointer, gives nothing.
QList<QByteArray> TOperation::ParseList(LPCWSTR list) {
  QList<QByteArray> out;
  if (!list) return out;
  for (const WCHAR* p = list; *p;) {
    const WCHAR* e = p;
    while (*e) ++e;
    out.append(TextToPathBytes(QString::fromUtf16(p, e - p)));
    p = e + 1;
  }
  return out;
}

// Returns false so callers can write `return Fail(...)`; only the first failure of the run is
// kept.
bool TOperation::Fail(int code, const QString& text) {
  if (FError == 0) {
    FError = code;
    FErrorText = text;
  }
  return false;
}

// The default argument reads errno at the call, before building the message can change it. The
// text reads as: what "path": system message.
bool TOperation::FailErrno(const QString& what, const QByteArray& path, int err) {
  return Fail(ErrorOf(err), QStringLiteral("%1 \"%2\": %3").arg(what, Show(path), QString::fromLocal8Bit(strerror(err))));
}

// The default button is No; closing the box without a choice falls to the default case and counts
// as cancel.
TAnswer TOperation::Ask(const QString& text, bool withAll) {
  // Without a window system nobody can answer: a question nobody answered is a no.
  if (!HaveGui()) return anCancel;
  QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
  if (withAll) buttons |= QMessageBox::YesToAll;
  QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), text, buttons);
  box.setDefaultButton(QMessageBox::No);
  switch (box.exec()) {
    case QMessageBox::Yes: return anYes;
    case QMessageBox::YesToAll: return anYesToAll;
    case QMessageBox::No: return anNo;
    default: return anCancel;
  }
}

// Each given path is made absolute and must not be the root or end in ".", ".." or a slash-only
// name. Whatever exists as named, links included, is taken as is. A missing name with '*' or '?'
// in its last part is matched against its folder instead: names sorted, "*.*" treated as "*", and
// folders dropped under FOF_FILESONLY. A pattern that matches nothing adds nothing and is no
// error.
bool TOperation::ExpandSources(const QList<QByteArray>& given, QList<QByteArray>& out) {
  for (const QByteArray& raw : given) {
    const QByteArray path = Absolute(raw);
    if (path.isEmpty()) return FailErrno(QStringLiteral("Cannot find"), raw);
    const QByteArray name = Basename(path);
    if (path == "/" || IsBadName(name) || EndsBadly(raw))
      return Fail(DE_INVALIDFILES, QStringLiteral("\"%1\" cannot be used here.").arg(Show(raw)));
    struct stat st;
    if (lstat(path.constData(), &st) == 0) {
      out.append(path);
      continue;
    }
    const int err = errno;
    // A name that does not exist but has wildcards names what matches it in its folder.
    if (err == ENOENT && (name.contains('*') || name.contains('?'))) {
      const QByteArray pattern = name == "*.*" ? QByteArrayLiteral("*") : name;
      const QByteArray dir = Dirname(path);
      TFd dfd = OpenDir(AT_FDCWD, dir.constData(), true);
      std::vector<QByteArray> names;
      if (!dfd.Ok() || !ListDir(dfd.Get(), names)) return FailErrno(QStringLiteral("Cannot read"), dir);
      std::sort(names.begin(), names.end());
      for (const QByteArray& n : names) {
        // With no flags to fnmatch, '*' also matches names that start with a dot.
        if (fnmatch(pattern.constData(), n.constData(), 0) != 0) continue;
        struct stat ns;
        if (fstatat(dfd.Get(), n.constData(), &ns, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if ((FFlags & FOF_FILESONLY) && S_ISDIR(ns.st_mode)) continue;
        out.append(Join(dir, n));
      }
      continue;
    }
    return FailErrno(QStringLiteral("Cannot find"), path, err);
  }
  return true;
}

// Pairs sources with targets. FOF_MULTIDESTFILES gives each source its own target, which must
// match in count. Otherwise there is one destination, the current folder when none is given. An
// existing folder (links followed) receives each source under its own name. A single source to a
// path without a trailing slash takes that path as its name. Otherwise the path must not exist and
// is created as a folder, after asking unless confirmation is turned off. Example: two files to a
// missing /tmp/new give /tmp/new/a and /tmp/new/b once the folder is made.
bool TOperation::Targets(const QList<QByteArray>& sources, LPCWSTR to, QList<TPair>& pairs) {
  QList<QByteArray> targets = ParseList(to);
  if (FFlags & FOF_MULTIDESTFILES) {
    if (targets.size() != sources.size())
      return Fail(int(ERROR_INVALID_PARAMETER), QStringLiteral("Each item needs its own destination."));
    for (qsizetype i = 0; i < sources.size(); ++i) {
      const QByteArray t = Absolute(targets[i]);
      if (t.isEmpty() || t == "/" || IsBadName(Basename(t)))
        return Fail(DE_INVALIDFILES, QStringLiteral("\"%1\" cannot be used here.").arg(Show(targets[i])));
      pairs.append({sources[i], t});
    }
    return true;
  }
  if (targets.size() > 1)
    return Fail(int(ERROR_INVALID_PARAMETER), QStringLiteral("There can be only one destination."));
  const QByteArray raw = targets.isEmpty() ? QByteArrayLiteral(".") : targets[0];
  // Read before Absolute, which drops the trailing slash.
  const bool namesFolder = raw.endsWith('/');
  const QByteArray dest = Absolute(raw);
  if (dest.isEmpty()) return FailErrno(QStringLiteral("Cannot find"), raw);
  struct stat st;
  const bool exists = stat(dest.constData(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    for (const QByteArray& s : sources) pairs.append({s, Join(dest, Basename(s))});
    return true;
  }
  if (sources.size() == 1 && !namesFolder) {
    // One item to a path that is not a folder: the path is the copy's own name.
    if (dest == "/" || IsBadName(Basename(dest)))
      return Fail(DE_INVALIDFILES, QStringLiteral("\"%1\" cannot be used here.").arg(Show(raw)));
    pairs.append({sources[0], dest});
    return true;
  }
  if (exists) return Fail(int(ERROR_PATH_NOT_FOUND), QStringLiteral("\"%1\" is not a folder.").arg(Show(dest)));
  if (!(FFlags & (FOF_NOCONFIRMMKDIR | FOF_NOCONFIRMATION))) {
    switch (Ask(QStringLiteral("The folder \"%1\" does not exist. Create it?").arg(Show(dest)), false)) {
      case anYes:
      case anYesToAll: break;
      // No leaves FError at 0, so Run returns 0 with nothing copied and the operation marked
      // aborted; Cancel returns ERROR_CANCELLED.
      case anNo: FSkipped = true; return false;
      case anCancel: FCancelled = true; return false;
    }
  }
  if (!MakeDirs(dest, 0777)) return FailErrno(QStringLiteral("Cannot create the folder"), dest);
  for (const QByteArray& s : sources) pairs.append({s, Join(dest, Basename(s))});
  return true;
}

// A folder cannot go into itself or anything inside it (which would never end for a copy).
bool TOperation::CheckNotInside(const TPair& pair) {
  // Applies only to source folders, and compares resolved paths, so links cannot hide the nesting.
  // Example: source /a, target /a/b/a has parent /a/b, which starts with "/a/" and fails; /ab does
  // not start with "/a/" and passes. A source of "/" matches every parent.
  struct stat st;
  if (lstat(pair.Source.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
  const QByteArray src = RealPath(pair.Source);
  const QByteArray parent = RealPath(Dirname(pair.Target));
  if (src.isEmpty() || parent.isEmpty()) return true;  // reported where it fails
  if (parent == src || parent.startsWith(src == "/" ? src : src + '/'))
    return Fail(DE_DESTSUBTREE, QStringLiteral("\"%1\" cannot be copied or moved into itself.").arg(Show(pair.Source)));
  return true;
}

// The total size of the regular files in a tree, without following links; anything unreadable
// counts as 0. Used only to scale the progress bar.
long long TreeBytes(int at, const char* name) {
  struct stat st;
  if (fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  if (!S_ISDIR(st.st_mode)) return S_ISREG(st.st_mode) ? st.st_size : 0;
  TFd dir = OpenDir(at, name);
  std::vector<QByteArray> names;
  if (!dir.Ok() || !ListDir(dir.Get(), names)) return 0;
  long long sum = 0;
  for (const QByteArray& n : names) sum += TreeBytes(dir.Get(), n.constData());
  return sum;
}

void TOperation::StartProgress(const QList<QByteArray>& sources) {
  // The total is counted only when a dialog will be shown, so silent operations never walk their
  // trees twice.
  if ((FFlags & FOF_SILENT) || !HaveGui()) return;
  if (FFunc == FO_DELETE) {
    FTotal = sources.size();  // counted in items
  } else {
    for (const QByteArray& s : sources) FTotal += TreeBytes(AT_FDCWD, s.constData());
  }
  FProgress = std::make_unique<QProgressDialog>();
  FProgress->setWindowTitle(FTitle.isEmpty() || !(FFlags & FOF_SIMPLEPROGRESS) ? QStringLiteral("File operation")
                                                                               : FTitle);
  FProgress->setWindowModality(Qt::ApplicationModal);
  // Neither auto-reset nor auto-close: the dialog stays at its last value until Run destroys it.
  FProgress->setAutoReset(false);
  FProgress->setAutoClose(false);
  FProgress->setMinimumDuration(1000);  // short operations show nothing
  // Progress runs in thousandths of the total.
  FProgress->setRange(0, 1000);
  FProgress->setValue(0);
  FSinceTick.start();
}

void TOperation::ShowItem(const QByteArray& path) {
  if (FProgress && !(FFlags & FOF_SIMPLEPROGRESS)) FProgress->setLabelText(Show(path));
}

// Progress, and the user's chance to cancel. False once cancelled.
bool TOperation::Tick(long long bytes) {
  // The display is updated at most every 50 ms; processEvents lets the dialog repaint and see a
  // click on Cancel. Example: 3 MB done of 4 MB gives 750; an unknown total shows 0. The value is
  // held at 999 while work goes on. Tick(0) after a link or folder still gives the user a chance
  // to cancel.
  FDone += bytes;
  if (FProgress && FSinceTick.elapsed() >= 50) {
    FSinceTick.restart();
    const int value = FTotal > 0 ? int(std::min<long long>(1000, FDone * 1000 / FTotal)) : 0;
    FProgress->setValue(std::min(value, 999));
    QCoreApplication::processEvents();
    if (FProgress->wasCanceled()) FCancelled = true;
  }
  return !FCancelled;
}

bool TOperation::CopyData(int in, int out, const struct stat& st, dev_t to, const QByteArray& dpath) {
  auto& hook = FaultHook();
  long long copied = 0;
  const long long size = st.st_size;
  // A clone shares the blocks and is done at once where the file system offers it; where it
  // does not, it is not asked again for the same pair of file systems.
  const bool cloneKnownBad = FNoClone && FNoCloneFrom == st.st_dev && FNoCloneTo == to;
  if (!hook && size > 0 && !cloneKnownBad) {
    // A successful clone counts the whole file in the progress at once.
    if (ioctl(out, FICLONE, in) == 0) return Tick(size);
    FNoClone = true;
    FNoCloneFrom = st.st_dev;
    FNoCloneTo = to;
  }
  if (size >= (1 << 20)) posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);  // a larger read-ahead
  const size_t chunk = hook ? 4096 : size_t(64) << 20;
  // The ways are tried in order, copy_file_range, sendfile, read and write; a way is dropped only
  // when it fails on the first block with an error that means it is unsupported here. Later errors
  // fail the copy.
  enum { kRange, kSendfile, kReadWrite } how = kRange;
  std::unique_ptr<char[]> buffer;
  // Set when switching ways, so the retried block does not reach the fault hook twice.
  bool retry = false;  // the same block again, by another way
  for (;;) {
    if (hook && !retry && !hook(out, copied)) return FailErrno(QStringLiteral("Cannot write"), dpath, ENOSPC);
    retry = false;
    ssize_t n = -1;
    if (how == kRange) {
      n = copy_file_range(in, nullptr, out, nullptr, chunk, 0);
      if (n < 0 && copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
        how = kSendfile;
        retry = true;
        continue;
      }
    } else if (how == kSendfile) {
      n = sendfile(out, in, nullptr, chunk);
      if (n < 0 && copied == 0 && (errno == EINVAL || errno == ENOSYS)) {
        how = kReadWrite;
        retry = true;
        continue;
      }
    } else {
      // The 1 MiB buffer is made only if this slowest way is reached; a short write loops until
      // the block is written, and EINTR is retried.
      if (!buffer) buffer = std::make_unique<char[]>(1 << 20);
      n = ::read(in, buffer.get(), std::min<size_t>(chunk, 1 << 20));
      for (ssize_t done = 0; n > 0 && done < n;) {
        const ssize_t w = ::write(out, buffer.get() + done, size_t(n - done));
        if (w < 0) {
          if (errno == EINTR) continue;
          return FailErrno(QStringLiteral("Cannot write"), dpath);
        }
        done += w;
      }
    }
    // This also catches a failed read; an interrupted call is simply repeated.
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailErrno(QStringLiteral("Cannot copy to"), dpath);
    }
    // Zero bytes means end of file.
    if (n == 0) return true;
    copied += n;
    if (!Tick(n)) return false;
    // Done at the size the file had when it was opened (a file without a size, such as
    // some kernel files, is read to its end).
    if (size > 0 && copied >= size) return true;
  }
}

// The device of a target folder, cached while the same descriptor number comes in; 0 when fstat
// fails.
dev_t TOperation::TargetDev(int dd) {
  if (dd != FLastDirFd) {
    struct stat st;
    FLastDirDev = fstat(dd, &st) == 0 ? st.st_dev : 0;
    FLastDirFd = dd;
  }
  return FLastDirDev;
}

bool TOperation::CopyFile(int sd, const QByteArray& sname, const struct stat& st, int dd, const QByteArray& dname,
                          const QByteArray& dpath) {
  // Non-blocking so that a source swapped for a pipe cannot hang the copy.
  TFd in(openat(sd, sname.constData(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  // The source is reopened by name, so the check below makes sure it is still the regular file
  // that was examined (same device and inode); a file swapped for anything else fails as changed.
  if (!in.Ok()) return FailErrno(QStringLiteral("Cannot read"), sname);
  struct stat now;
  if (fstat(in.Get(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != st.st_dev || now.st_ino != st.st_ino)
    return Fail(int(ERROR_FILE_NOT_FOUND), QStringLiteral("\"%1\" changed while it was copied.").arg(Show(sname)));
  const mode_t mode = now.st_mode & 07777;
  // O_EXCL: the copy never writes into an existing file; Fresh supplies a free temporary name. The
  // creation mode loses whatever the umask takes.
  TFd out(openat(dd, dname.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777));
  if (!out.Ok()) return FailErrno(QStringLiteral("Cannot create"), dpath);
  bool ok = CopyData(in.Get(), out.Get(), now, TargetDev(dd), dpath);
  if (ok) {
    const struct timespec times[2] = {now.st_atim, now.st_mtim};
    // The mode given at creation stands unless the umask took bits from it.
    if (((mode & 07000) || (mode & FUmask)) && fchmod(out.Get(), mode) != 0)
      ok = FailErrno(QStringLiteral("Cannot set the attributes of"), dpath);
    // Times are set after the data, since writing changes the modification time.
    if (ok && futimens(out.Get(), times) != 0) ok = FailErrno(QStringLiteral("Cannot set the attributes of"), dpath);
  }
  if (ok && FSync && fsync(out.Get()) != 0) ok = FailErrno(QStringLiteral("Cannot write"), dpath);
  // Close runs even after a failure, but only a first failure is reported; a failed close can be
  // where a late write error appears.
  if (!out.Close() && ok) ok = FailErrno(QStringLiteral("Cannot write"), dpath);
  // A failed copy is removed by name so no partial file stays behind.
  if (!ok) unlinkat(dd, dname.constData(), 0);
  return ok;
}

bool TOperation::CopyEntry(int sd, const QByteArray& sname, const struct stat& st, int dd, const QByteArray& dname,
                           const QByteArray& dpath) {
  // Each entry checks for cancel first, so a cancelled tree stops before its next entry.
  if (FCancelled) return false;
  if (S_ISREG(st.st_mode)) return CopyFile(sd, sname, st, dd, dname, dpath);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (S_ISLNK(st.st_mode)) {
    // Room for one more byte than the link's recorded size (PATH_MAX when 0 is recorded), so a
    // target that fills the buffer is seen as truncated.
    std::string target(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
    const ssize_t n = readlinkat(sd, sname.constData(), target.data(), target.size());
    if (n < 0 || size_t(n) >= target.size()) return FailErrno(QStringLiteral("Cannot read the link"), sname);
    target.resize(size_t(n));
    if (symlinkat(target.c_str(), dd, dname.constData()) != 0) return FailErrno(QStringLiteral("Cannot create"), dpath);
    // Attribute errors on links and special files are ignored; the entry itself exists.
    utimensat(dd, dname.constData(), times, AT_SYMLINK_NOFOLLOW);
    return Tick(0);
  }
  if (!S_ISDIR(st.st_mode)) {
    // mknodat gets the whole mode, file type included, so pipes, sockets and devices are made as
    // they were.
    if (mknodat(dd, dname.constData(), st.st_mode, st.st_rdev) != 0) return FailErrno(QStringLiteral("Cannot create"), dpath);
    fchmodat(dd, dname.constData(), st.st_mode & 07777, 0);
    utimensat(dd, dname.constData(), times, AT_SYMLINK_NOFOLLOW);
    return Tick(0);
  }
  // The folder stays private while it fills; its own mode and times come last.
  if (mkdirat(dd, dname.constData(), 0700) != 0) return FailErrno(QStringLiteral("Cannot create"), dpath);
  TFd src = OpenDir(sd, sname.constData());
  if (!src.Ok()) return FailErrno(QStringLiteral("Cannot open"), sname);
  TFd dst = OpenDir(dd, dname.constData());
  if (!dst.Ok()) return FailErrno(QStringLiteral("Cannot open"), dpath);
  struct stat now;
  // The opened folder must still be the one the caller examined; otherwise it changed between the
  // stat and the open.
  if (fstat(src.Get(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino)
    return Fail(int(ERROR_FILE_NOT_FOUND), QStringLiteral("\"%1\" changed while it was copied.").arg(Show(sname)));
  std::vector<QByteArray> names;
  if (!ListDir(src.Get(), names)) return FailErrno(QStringLiteral("Cannot read"), sname);
  for (const QByteArray& n : names) {
    struct stat cst;
    if (fstatat(src.Get(), n.constData(), &cst, AT_SYMLINK_NOFOLLOW) != 0) {
      // Entries removed since the folder was listed are skipped.
      if (errno == ENOENT) continue;  // gone since the folder was read
      return FailErrno(QStringLiteral("Cannot read"), n);
    }
    if (!CopyEntry(src.Get(), n, cst, dst.Get(), n, Join(dpath, n))) return false;
  }
  // Mode and times come after the children: adding entries changes the folder's times, and a
  // read-only mode would stop the filling.
  if (fchmod(dst.Get(), st.st_mode & 07777) != 0 || futimens(dst.Get(), times) != 0)
    return FailErrno(QStringLiteral("Cannot set the attributes of"), dpath);
  if (FSync && fsync(dst.Get()) != 0) return FailErrno(QStringLiteral("Cannot write"), dpath);
  return Tick(0);
}

// Puts the source at a target name that is free: by renaming it there, or by copying it
// under a temporary name in the target folder and renaming that into place, so that the
// target name never holds a partial copy. `taken` reports a name that was taken meanwhile.
bool TOperation::Fresh(int sd, const QByteArray& sname, const struct stat& st, int dd, const QByteArray& dname,
                       bool move, bool replace, const QByteArray& dpath, bool& taken) {
  // A move first tries a rename, which replaces the target only when `replace` is set. EEXIST
  // reports the name as taken and EXDEV falls back to copying; other errors fail. A copy is built
  // under a random name and renamed onto the target, which `replace` again governs. A move by copy
  // removes the source only after the copy is synced and in place.
  taken = false;
  // The first time the operation places something into a folder, the partial copies that
  // killed operations left there go.
  if (struct stat ds; fstat(dd, &ds) == 0 && FCleaned.insert({ds.st_dev, ds.st_ino}).second) CleanPartials(dd);
  const unsigned how = replace ? 0 : RENAME_NOREPLACE;
  if (move) {
    if (renameat2(sd, sname.constData(), dd, dname.constData(), how) == 0) {
      Step(FileOperations::stPlaced, dpath);
      return true;
    }
    if (errno == EEXIST) {
      taken = true;
      return false;
    }
    if (errno != EXDEV) return FailErrno(QStringLiteral("Cannot move"), dpath);
  }
  QByteArray temp;
  // Tries random names until one is free; after about a hundred taken names the copy fails.
  for (int attempt = 0;; ++attempt) {
    temp = RandomName();
    struct stat ts;
    if (fstatat(dd, temp.constData(), &ts, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) break;
    if (attempt > 100) return Fail(int(ERROR_ALREADY_EXISTS), QStringLiteral("No temporary name is free."));
  }
  const bool wasSync = FSync;
  // A move by copy syncs every file and folder it writes, so the source is not removed while its
  // data is only in memory.
  FSync = FSync || move;
  const bool copied = CopyEntry(sd, sname, st, dd, temp, dpath);
  FSync = wasSync;
  if (!copied) {
    RemoveQuietly(dd, temp);
    return false;
  }
  // A cancel may come after the last entry was copied; the temporary copy is still dropped.
  if (FCancelled) {
    RemoveQuietly(dd, temp);
    return false;
  }
  // When the rename fails the temporary copy is removed first; EEXIST sends Place back to decide
  // again.
  if (renameat2(dd, temp.constData(), dd, dname.constData(), how) != 0) {
    const int err = errno;
    RemoveQuietly(dd, temp);
    if (err == EEXIST) {
      taken = true;
      return false;
    }
    return FailErrno(QStringLiteral("Cannot create"), dpath, err);
  }
  Step(FileOperations::stPlaced, dpath);
  if (!move) return true;
  // The copy is complete and on disk; only now may the source go.
  fsync(dd);
  if (!RemoveTree(sd, sname.constData()))
    return FailErrno(QStringLiteral("Copied, but cannot remove the original"), sname);
  return true;
}

// Places each child of a source folder into an existing folder of the same name through Place, so
// every collision below is decided one by one.
bool TOperation::Merge(int sd, const QByteArray& sname, int dd, const QByteArray& dname, bool move,
                       const QByteArray& dpath) {
  TFd src = OpenDir(sd, sname.constData());
  if (!src.Ok()) return FailErrno(QStringLiteral("Cannot open"), sname);
  TFd dst = OpenDir(dd, dname.constData());
  if (!dst.Ok()) return FailErrno(QStringLiteral("Cannot open"), dpath);
  std::vector<QByteArray> names;
  if (!ListDir(src.Get(), names)) return FailErrno(QStringLiteral("Cannot read"), sname);
  for (const QByteArray& n : names) {
    struct stat cst;
    if (fstatat(src.Get(), n.constData(), &cst, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return FailErrno(QStringLiteral("Cannot read"), n);
    }
    if (!Place(src.Get(), n, cst, dst.Get(), n, move, Join(dpath, n))) return false;
  }
  // What the user chose to skip stays behind, and with it its folder.
  if (move && unlinkat(sd, sname.constData(), AT_REMOVEDIR) != 0 && errno != ENOTEMPTY && errno != EEXIST)
    return FailErrno(QStringLiteral("Cannot remove"), sname);
  return true;
}

// Chooses what happens at the target name, then asks Fresh or Merge to do it. An existing entry
// that is the source itself fails a move and gives a copy a new name, as FOF_RENAMEONCOLLISION
// does for any collision. A file against a folder fails. Otherwise the user is asked unless
// confirmation is off: folders merge and files are replaced. Example: wanted "a.txt" taken gives
// "a (2).txt", then "a (3).txt".
bool TOperation::Place(int sd, const QByteArray& sname, const struct stat& st, int dd, QByteArray dname, bool move,
                       const QByteArray& dpath) {
  ShowItem(dpath);
  const bool isDir = S_ISDIR(st.st_mode);
  const QByteArray wanted = dname;
  int n = 1;
  for (int round = 0; round < 10000; ++round) {
    if (FCancelled) return false;
    // Rebuilt each round, since the name may have changed.
    QByteArray path = Join(Dirname(dpath), dname);
    struct stat dt;
    bool replace = false;
    if (fstatat(dd, dname.constData(), &dt, AT_SYMLINK_NOFOLLOW) == 0) {
      const bool same = dt.st_dev == st.st_dev && dt.st_ino == st.st_ino;
      if (same && move) return Fail(DE_SAMEFILE, QStringLiteral("\"%1\" is already there.").arg(Show(path)));
      // A copy onto itself always takes a new name, as does any copy with rename on collision.
      if (same || (FFlags & FOF_RENAMEONCOLLISION)) {
        dname = FileOperations::CollisionName(wanted, ++n, isDir);
        continue;
      }
      const bool destDir = S_ISDIR(dt.st_mode);
      if (isDir != destDir)
        return Fail(isDir ? DE_FOLDERDESTISFILE : DE_FILEDESTISFLD,
                    QStringLiteral("\"%1\" already exists and is %2.")
                        .arg(Show(path), destDir ? QStringLiteral("a folder") : QStringLiteral("not a folder")));
      if (!(FFlags & FOF_NOCONFIRMATION) && !FYesToAll) {
        const QString q = isDir ? QStringLiteral("The folder \"%1\" already exists. Merge the folders, replacing "
                                                 "files of the same name?")
                                : QStringLiteral("The file \"%1\" already exists. Replace it?");
        switch (Ask(q.arg(Show(path)), true)) {
          case anYesToAll: FYesToAll = true; [[fallthrough]];
          case anYes: break;
          // A skipped item counts as done, so the operation goes on with the next one.
          case anNo: FSkipped = true; return true;
          case anCancel: FCancelled = true; return false;
        }
      }
      if (isDir) return Merge(sd, sname, dd, dname, move, path);
      replace = true;
    } else if (errno != ENOENT) {
      // Any error other than a free name stops here.
      return FailErrno(QStringLiteral("Cannot reach"), path);
    }
    bool taken = false;
    if (Fresh(sd, sname, st, dd, dname, move, replace, path, taken)) return true;
    // Fresh failing for a reason other than a taken name is final; a taken name runs the loop
    // again with fresh information.
    if (!taken) return false;
    // Someone took the name meanwhile: decide again.
  }
  return Fail(int(ERROR_ALREADY_EXISTS), QStringLiteral("No free name for \"%1\".").arg(Show(dpath)));
}

bool TOperation::Transfer(const TPair& pair, bool move) {
  const QByteArray sdir = Dirname(pair.Source);
  const QByteArray sname = Basename(pair.Source);
  const QByteArray ddir = Dirname(pair.Target);
  // The folders of the paths the caller gave may be links and are followed; from here on nothing
  // is.
  TFd sd = OpenDir(AT_FDCWD, sdir.constData(), true);
  if (!sd.Ok()) return FailErrno(QStringLiteral("Cannot open"), sdir);
  TFd dd = OpenDir(AT_FDCWD, ddir.constData(), true);
  if (!dd.Ok()) return FailErrno(QStringLiteral("Cannot open the destination"), ddir);
  struct stat st;
  if (fstatat(sd.Get(), sname.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return FailErrno(QStringLiteral("Cannot find"), pair.Source);
  return Place(sd.Get(), sname, st, dd.Get(), Basename(pair.Target), move, pair.Target);
}

bool TOperation::Delete(const QByteArray& path) {
  ShowItem(path);
  // With undo the item goes to the Trash. The shared set clears orphaned records once per Trash
  // folder for the whole operation.
  if (FFlags & FOF_ALLOWUNDO) {
    if (!TrashItem(path, nullptr, &FTrashesCleaned)) return FailErrno(QStringLiteral("Cannot move to the Trash"), path);
    return Tick(1);
  }
  const QByteArray dir = Dirname(path);
  TFd dd = OpenDir(AT_FDCWD, dir.constData(), true);
  if (!dd.Ok() || !RemoveTree(dd.Get(), Basename(path).constData())) return FailErrno(QStringLiteral("Cannot delete"), path);
  // Removed through its parent's descriptor, so a link is removed itself and its target stays.
  return Tick(1);
}

// Renames within the item's folder only, and never replaces anything: a taken name fails unless
// FOF_RENAMEONCOLLISION is set, which tries "x (2)", "x (3)" and so on. Example: "b.txt" taken
// gives "b (2).txt". The same name again does nothing and succeeds.
bool TOperation::Rename(const TPair& pair) {
  const QByteArray dir = Dirname(pair.Source);
  if (Dirname(pair.Target) != dir)
    return Fail(DE_DIFFDIR, QStringLiteral("\"%1\" is not in the folder of \"%2\".").arg(Show(pair.Target), Show(pair.Source)));
  const QByteArray from = Basename(pair.Source);
  const QByteArray wanted = Basename(pair.Target);
  if (from == wanted) return true;
  TFd dd = OpenDir(AT_FDCWD, dir.constData(), true);
  if (!dd.Ok()) return FailErrno(QStringLiteral("Cannot open"), dir);
  struct stat st;
  if (fstatat(dd.Get(), from.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return FailErrno(QStringLiteral("Cannot find"), pair.Source);
  QByteArray name = wanted;
  for (int n = 2; n < 10000; ++n) {
    if (renameat2(dd.Get(), from.constData(), dd.Get(), name.constData(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EEXIST) return FailErrno(QStringLiteral("Cannot rename"), pair.Source);
    if (!(FFlags & FOF_RENAMEONCOLLISION))
      return Fail(int(ERROR_ALREADY_EXISTS), QStringLiteral("\"%1\" already exists.").arg(Show(pair.Target)));
    name = FileOperations::CollisionName(wanted, n, S_ISDIR(st.st_mode));
  }
  return Fail(int(ERROR_ALREADY_EXISTS), QStringLiteral("No free name for \"%1\".").arg(Show(pair.Target)));
}

int TOperation::Run(const SHFILEOPSTRUCTW& op) {
  // The function must lie between FO_MOVE and FO_RENAME, and sources must be given; nothing else
  // is checked before work starts.
  if (FFunc < FO_MOVE || FFunc > FO_RENAME || !op.pFrom) return int(ERROR_INVALID_PARAMETER);
  QList<QByteArray> sources;
  QList<TPair> pairs;
  bool ok = ExpandSources(ParseList(op.pFrom), sources);
  if (ok && FFunc == FO_DELETE) {
    // One question covers every item: a single item is named, several are counted.
    if (!sources.isEmpty() && !(FFlags & FOF_NOCONFIRMATION)) {
      const QString what = sources.size() == 1 ? QStringLiteral("\"%1\"").arg(Show(Basename(sources[0])))
                                               : QStringLiteral("these %1 items").arg(sources.size());
      const QString q = (FFlags & FOF_ALLOWUNDO) ? QStringLiteral("Move %1 to the Trash?").arg(what)
                                                 : QStringLiteral("Permanently delete %1?").arg(what);
      const TAnswer a = Ask(q, false);
      // Cancelling the question ends the run with ERROR_CANCELLED.
      if (a == anNo || a == anCancel) FCancelled = true;
    }
    if (!FCancelled) {
      StartProgress(sources);
      for (const QByteArray& s : sources)
        if (!Delete(s)) break;
    }
  } else if (ok && FFunc == FO_RENAME) {
    QList<QByteArray> targets = ParseList(op.pTo);
    if (targets.size() != sources.size()) {
      ok = Fail(int(ERROR_INVALID_PARAMETER), QStringLiteral("Each item needs its own new name."));
    } else {
      for (qsizetype i = 0; i < sources.size() && ok; ++i) {
        const QByteArray& t = targets[i];
        // A bare name renames within the item's folder.
        const QByteArray target = t.contains('/') ? Absolute(t) : Join(Dirname(sources[i]), t);
        if (IsBadName(Basename(target)) || t.isEmpty())
          ok = Fail(DE_INVALIDFILES, QStringLiteral("\"%1\" cannot be used as a name.").arg(Show(t)));
        else
          ok = Rename({sources[i], target});
      }
    }
  } else if (ok && Targets(sources, op.pTo, pairs)) {
    // Every pair is checked for nesting before any transfer starts, so a bad pair changes nothing.
    for (const TPair& p : pairs)
      if (!(ok = CheckNotInside(p))) break;
    if (ok) {
      StartProgress(sources);
      for (const TPair& p : pairs)
        if (!Transfer(p, FFunc == FO_MOVE) || FCancelled) break;
    }
  }
  FProgress.reset();
  // Only the first error is shown, and only with a window system and without FOF_NOERRORUI.
  if (FError && !(FFlags & FOF_NOERRORUI) && HaveGui())
    QMessageBox::critical(nullptr, QStringLiteral("Error"), FErrorText);
  // An error outranks a cancel; a skip alone still returns 0.
  if (FError) return FError;
  return FCancelled ? int(ERROR_CANCELLED) : 0;
}

}  // namespace

int SHFileOperationW(SHFILEOPSTRUCTW* op) {
  // Output fields are reset before the run; no name mappings are ever produced.
  if (!op) return int(ERROR_INVALID_PARAMETER);
  op->fAnyOperationsAborted = FALSE;
  op->hNameMappings = nullptr;
  TOperation run(*op);
  const int rc = run.Run(*op);
  op->fAnyOperationsAborted = run.Aborted() ? TRUE : FALSE;
  return rc;
}

namespace FileOperations {

// Builds the list form that pFrom and pTo take: each path as UTF-16 followed by NUL, then one more
// NUL. Example: [a, b] gives "a\0b\0\0".
std::u16string MakePathList(const QList<QByteArray>& paths) {
  std::u16string out;
  for (const QByteArray& p : paths) {
    const QString text = PathBytesToText(p);
    out.append(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
    out.push_back(u'\0');
  }
  out.push_back(u'\0');
  return out;
}

// Puts " (n)" before the last extension of a file and after the whole name of a folder. Example:
// "report.txt", 2 gives "report (2).txt"; "archive.tar.gz" gives "archive.tar (2).gz"; ".bashrc"
// gives ".bashrc (2)"; folder "a.b" gives "a.b (2)".
QByteArray CollisionName(const QByteArray& name, int n, bool isFolder) {
  const QByteArray mark = " (" + QByteArray::number(n) + ")";
  const qsizetype dot = isFolder ? -1 : name.lastIndexOf('.');
  if (dot <= 0) return name + mark;  // no extension, or a hidden name such as ".bashrc"
  return name.left(dot) + mark + name.mid(dot);
}

// `path` must be absolute with a resolved parent, as FindTrash needs; empty when no Trash can be
// used, and the folders may have been created along the way.
QByteArray TrashFolderFor(const QByteArray& path) {
  TTrashPlace place;
  if (!FindTrash(path, place)) return {};
  return place.Folder;
}

// Without a set of cleaned folders, orphaned records are cleared on every call.
bool MoveToTrash(const QByteArray& given, QByteArray* trashedAs) { return TrashItem(given, trashedAs, nullptr); }

}  // namespace FileOperations

namespace {

// MoveToTrash; the orphaned records of the Trash folder it uses are cleared first, once
// per folder in `cleaned` (every time without it).
bool TrashItem(const QByteArray& given, QByteArray* trashedAs, std::set<QByteArray>* cleaned) {
  using namespace FileOperations;
  // Only the parent is resolved, so a link is trashed itself and its target stays.
  const QByteArray abs = Absolute(given);
  const QByteArray name = Basename(abs);
  if (abs.isEmpty() || abs == "/" || IsBadName(name) || EndsBadly(given)) {
    errno = EINVAL;
    return false;
  }
  const QByteArray parent = RealPath(Dirname(abs));
  if (parent.isEmpty()) return false;
  const QByteArray path = Join(parent, name);
  struct stat st;
  if (lstat(path.constData(), &st) != 0) return false;
  TTrashPlace place;
  if (!FindTrash(path, place)) return false;
  // Orphans are cleared before the new record is made, so the new record is never at risk.
  if (!cleaned || cleaned->insert(place.Folder).second) CleanOrphanInfos(place.Folder);
  // Refuses the Trash folder itself and any folder that holds it.
  if (path == place.Folder || place.Folder.startsWith(path + '/')) {
    errno = EBUSY;  // the Trash cannot go into itself
    return false;
  }
  QByteArray recorded = path;
  // The Trash on a mount records paths relative to the mount top; the home Trash records them
  // whole. Example: top /media/usb and /media/usb/docs/a.txt give "docs/a.txt".
  if (!place.TopDir.isEmpty()) recorded = place.TopDir == "/" ? path.mid(1) : path.mid(place.TopDir.size() + 1);
  // DeletionDate is local time without a zone.
  const QByteArray info = "[Trash Info]\nPath=" + PercentEncode(recorded) + "\nDeletionDate=" +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() +
                          "\n";
  TFd pd = OpenDir(AT_FDCWD, parent.constData(), true);
  TFd files = OpenDir(AT_FDCWD, (place.Folder + "/files").constData());
  TFd infos = OpenDir(AT_FDCWD, (place.Folder + "/info").constData());
  if (!pd.Ok() || !files.Ok() || !infos.Ok()) return false;
  // The record is claimed first with O_EXCL, which reserves the name against other processes; the
  // item's name in files/ must then be free too, or the next collision name is tried. The record
  // is written and synced before the item moves, so a crash leaves at most an orphaned record,
  // which CleanOrphanInfos removes later. A failed move drops the record again; a taken name tries
  // the next one.
  for (int n = 1; n < 10000; ++n) {
    const QByteArray stored = n == 1 ? name : CollisionName(name, n, S_ISDIR(st.st_mode));
    const QByteArray infoName = stored + ".trashinfo";
    TFd fd(openat(infos.Get(), infoName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.Ok()) {
      if (errno == EEXIST) continue;
      return false;
    }
    auto dropInfo = [&] {
      const int e = errno;
      unlinkat(infos.Get(), infoName.constData(), 0);
      errno = e;
    };
    struct stat ts;
    if (fstatat(files.Get(), stored.constData(), &ts, AT_SYMLINK_NOFOLLOW) == 0) {
      // The record's descriptor is closed before the record is removed.
      fd.Reset();
      dropInfo();
      continue;
    }
    // A short write counts as a failure, like an error.
    if (::write(fd.Get(), info.constData(), size_t(info.size())) != info.size() || fsync(fd.Get()) != 0 || !fd.Close()) {
      dropInfo();
      return false;
    }
    Step(stTrashInfoWritten, path);
    // The rename never replaces anything; any failure other than EEXIST ends the attempt with the
    // record removed.
    if (renameat2(pd.Get(), name.constData(), files.Get(), stored.constData(), RENAME_NOREPLACE) == 0) {
      if (trashedAs) *trashedAs = place.Folder + "/files/" + stored;
      Step(stTrashed, path);
      return true;
    }
    const int err = errno;
    dropInfo();
    if (err != EEXIST) {
      errno = err;
      return false;
    }
  }
  errno = EEXIST;
  return false;
}

}  // namespace

namespace FileOperations {

// Replaces the process-wide fault hook; an empty function turns it off.
void SetCopyFaultHook(std::function<bool(int fd, long long copied)> hook) { FaultHook() = std::move(hook); }

// Replaces the process-wide step hook; an empty function turns it off.
void SetStepHook(std::function<void(TStep step, const QByteArray& path)> hook) { StepHook() = std::move(hook); }

}  // namespace FileOperations
