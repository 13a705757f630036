// Change notification: one inotify instance for the process, read on the UI thread's event
// loop, turned into the shell's change events and posted to the registered windows.
//
// A registration names places of the namespace. Each place that is a folder of the file
// system becomes a root: its path, the list that names it in the registration's own terms
// (so that a registration on [Home] hears of [Home][x], not of the same file under
// Computer) and whether its subfolders count. Every change is matched against the roots by
// path, and the lists delivered are the root's list plus one ID per component below it.
//
// A delivered change is a reference-counted record named by a handle: the message carries
// the handle, SHChangeNotification_Lock holds the record, and an event queued right after
// the message lets go of the record once the message has been handled, so that a change
// whose message is dropped unread is still freed.
#include "platform/shell/ShellNotify.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <system_error>
#include <thread>

#include "platform/system/Messages.h"
#include "platform/shell/ShellApi.h"
#include "platform/shell/ShellIds.h"
#include "platform/shell/ShellNamespace.h"
#include "platform/system/XdgDirs.h"

namespace {

using namespace ShellIds;

constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// Events that concern a folder as a whole rather than an item in it.
constexpr LONG kFolderEvents = SHCNE_MKDIR | SHCNE_RMDIR | SHCNE_RENAMEFOLDER | SHCNE_UPDATEDIR;
// Events that concern no place of the namespace and go to every registration asking.
constexpr LONG kGlobalEvents = SHCNE_ASSOCCHANGED | SHCNE_FREESPACE | SHCNE_UPDATEIMAGE;
constexpr LONG kDriveEvents = SHCNE_DRIVEADD | SHCNE_DRIVEREMOVED | SHCNE_MEDIAINSERTED | SHCNE_MEDIAREMOVED |
                              SHCNE_DRIVEADDGUI;

std::string_view View(const QByteArray& b) { return std::string_view(b.constData(), size_t(b.size())); }

QByteArray Join(const QByteArray& dir, std::string_view name) {
  QByteArray r = dir;
  if (!r.endsWith('/')) r += '/';
  r.append(name.data(), qsizetype(name.size()));
  return r;
}

QByteArray ParentOf(const QByteArray& path) {
  const qsizetype slash = path.lastIndexOf('/');
  return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// Whether `path` lies strictly below `dir`.
bool IsBelow(const QByteArray& path, const QByteArray& dir) {
  if (dir == "/") return path.size() > 1 && path.startsWith('/');
  return path.size() > dir.size() && path.startsWith(dir) && path[dir.size()] == '/';
}

// The path by which the kernel's watches know a folder: links resolved, so that two
// registrations naming one folder differently share its watch and its changes. For an
// object that is gone, its folder's path and its name.
QByteArray Canonical(const QByteArray& path) {
  if (path.isEmpty()) return path;
  if (char* real = realpath(path.constData(), nullptr)) {
    QByteArray r(real);
    free(real);
    return r;
  }
  const qsizetype slash = path.lastIndexOf('/');
  if (slash <= 0) return path;
  if (char* real = realpath(path.left(slash).constData(), nullptr)) {
    QByteArray r(real);
    free(real);
    return Join(r, View(path).substr(size_t(slash) + 1));
  }
  return path;
}

// The flags of a file-system ID for an object that may or may not still be there.
BYTE FlagsOf(const QByteArray& path, std::string_view name, bool isDir) {
  BYTE flags = isDir ? BYTE(efFolder) : BYTE(0);
  struct stat st{};
  if (lstat(path.constData(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      flags = efLink;
      struct stat target{};
      if (stat(path.constData(), &target) == 0 && S_ISDIR(target.st_mode)) flags |= efFolder;
    } else {
      flags = S_ISDIR(st.st_mode) ? BYTE(efFolder) : BYTE(0);
    }
  }
  if (!(flags & efFolder) && IsLinkFileName(name)) flags |= efLink;
  return flags;
}

// `base` followed by one ID per component of `rel` ("a/b/c"); the last one gets `lastFlags`.
PItemIDList AppendIds(LPCITEMIDLIST base, std::string_view rel, BYTE idType, BYTE lastFlags) {
  std::string bytes;
  const UINT baseSize = base ? ILGetSize(base) - 2 : 0;
  if (baseSize) bytes.assign(reinterpret_cast<const char*>(base), baseSize);
  size_t pos = 0;
  while (pos < rel.size()) {
    size_t end = rel.find('/', pos);
    const bool last = end == std::string_view::npos;
    if (last) end = rel.size();
    const std::string_view part = rel.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty()) continue;
    const size_t cb = kHeaderSize + part.size();
    if (cb > 0xFFFF) return nullptr;
    const BYTE flags = last ? lastFlags : BYTE(efFolder);
    bytes.push_back(char(cb & 0xFF));
    bytes.push_back(char(cb >> 8));
    bytes.push_back(char(kSignature));
    bytes.push_back(char(idType));
    bytes.push_back(char(flags));
    bytes.append(part);
  }
  auto* p = static_cast<char*>(CoTaskMemAlloc(bytes.size() + 2));
  if (!p) return nullptr;
  std::memcpy(p, bytes.data(), bytes.size());
  p[bytes.size()] = 0;
  p[bytes.size() + 1] = 0;
  return reinterpret_cast<PItemIDList>(p);
}

PItemIDList EmptyList() {
  auto* p = static_cast<BYTE*>(CoTaskMemAlloc(2));
  if (p) p[0] = p[1] = 0;
  return reinterpret_cast<PItemIDList>(p);
}

// The list SHCNF_DWORD items travel in: one ID holding the value 2 bytes in.
PItemIDList DwordList(DWORD value) {
  auto* p = static_cast<BYTE*>(CoTaskMemAlloc(8));
  if (!p) return nullptr;
  ILWriteCb(p, 6);
  std::memcpy(p + 2, &value, 4);
  p[6] = p[7] = 0;
  return reinterpret_cast<PItemIDList>(p);
}

// Whether the IDs of `prefix` begin `list`; `depth` gets how many IDs `list` has beyond.
bool ListStartsWith(LPCITEMIDLIST list, LPCITEMIDLIST prefix, int& depth) {
  const UINT n = ILGetSize(prefix) - 2;
  if (ILGetSize(list) - 2 < n || std::memcmp(list, prefix, n) != 0) return false;
  depth = 0;
  for (LPCITEMIDLIST p = reinterpret_cast<LPCITEMIDLIST>(reinterpret_cast<const BYTE*>(list) + n); ILReadCb(p);
       p = ILGetNext(p))
    ++depth;
  return true;
}

// ---------------------------------------------------------------------------------------
// Delivered changes

struct TChange {
  PItemIDList Pidls[2] = {nullptr, nullptr};
  LONG Event = 0;
  int Refs = 1;
  ~TChange() {
    ILFree(Pidls[0]);
    ILFree(Pidls[1]);
  }
};

std::unordered_map<uintptr_t, std::unique_ptr<TChange>>& Changes() {
  static auto* changes = new std::unordered_map<uintptr_t, std::unique_ptr<TChange>>;
  return *changes;
}
uintptr_t nextChange = 0x1000;

void ReleaseChange(uintptr_t handle) {
  auto it = Changes().find(handle);
  if (it != Changes().end() && --it->second->Refs <= 0) Changes().erase(it);
}

const QEvent::Type kReleaseEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Queued right after a change's message: handled (or discarded with its receiver) only
// after the message, it lets go of the sender's hold on the change.
class TReleaseEvent final : public QEvent {
 public:
  explicit TReleaseEvent(uintptr_t handle) : QEvent(kReleaseEvent), FHandle(handle) {}
  ~TReleaseEvent() override { ReleaseChange(FHandle); }

 private:
  uintptr_t FHandle;
};

// ---------------------------------------------------------------------------------------
// Registrations

struct TRoot {
  QByteArray Path;
  TPidlPtr Base;
  BYTE IdType = itFsEntry;
  bool Recursive = false;
  bool Gone = false;  // the folder itself was deleted or moved away, and the owner was told
  // The folder's identity: when it is renamed, the kernel tells its own watch only that
  // it moved; its old parent is searched for it by this.
  dev_t Dev = 0;
  ino_t Ino = 0;
};

// The new path of a folder renamed within its parent; empty when it went elsewhere.
QByteArray FindRenamedFolder(const QByteArray& oldPath, dev_t dev, ino_t ino) {
  if (ino == 0) return QByteArray();
  const qsizetype slash = oldPath.lastIndexOf('/');
  if (slash < 0) return QByteArray();
  const QByteArray parent = slash == 0 ? QByteArray("/") : oldPath.left(slash);
  DIR* d = opendir(parent.constData());
  if (!d) return QByteArray();
  QByteArray found;
  while (const dirent* e = readdir(d)) {
    if (e->d_ino != ino || (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN)) continue;
    struct stat st{};
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != dev || st.st_ino != ino) continue;
    found = Join(parent, std::string_view(e->d_name, std::strlen(e->d_name)));
    break;
  }
  closedir(d);
  return found;
}

struct TEntry {
  TPidlPtr Pidl;  // nil for the desktop
  bool Recursive = false;
  QByteArray Path;  // empty when the place is no file-system folder
};

struct TRegistration {
  ULONG Id = 0;
  HWND Wnd = nullptr;
  int Sources = 0;
  LONG Events = 0;
  UINT Msg = 0;
  std::vector<TEntry> Entries;
  std::vector<TRoot> Roots;
  bool Drives = false;  // hears of drives and media (the desktop and Computer)
  std::unordered_set<int> Wds;
  int Budget = ShellNotify::kDefaultFolderBudget;
  bool LimitReported = false;
};

struct TWatch {
  QByteArray Path;  // empty once the folder went where we cannot follow
  int Refs = 0;
};

struct TPendingMove {
  QByteArray Path;
  bool IsDir = false;
};

class TNotifier;
TNotifier& Notifier();

class TNotifierObject final : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == kReleaseEvent) return true;  // the event's destructor does the work
    return QObject::event(e);
  }
};

// The folders below a registered folder, watched from a second thread: what it added,
// to be taken into the notifier's books on its own thread (see Settle).
struct TBelowScan {
  std::thread Thread;
  ULONG RegId = 0;
  std::vector<std::pair<int, QByteArray>> Added;  // watch and folder
  bool LimitHit = false;
};

class TNotifier {
 public:
  int FolderBudget = ShellNotify::kDefaultFolderBudget;
  int Meanwhile = 0;  // TWatchBelowMeanwhile alive

  ULONG Register(HWND wnd, int sources, LONG events, UINT msg, int count, const SHChangeNotifyEntry* entries);
  bool Deregister(ULONG id);
  void Announce(LONG event, UINT flags, const void* item1, const void* item2);
  size_t WatchCount() {
    Settle();
    return FWatches.size();
  }
  size_t RegistrationCount() const { return FRegs.size(); }
  // Waits for a scan of folders below a registered one and books what it watched.
  void Settle();

 private:
  // Qt side: created on first need, freed with the application object.
  bool EnsureQt();
  bool EnsureInotify();
  void EnsureMountWatch();
  void ReadEvents();
  void HandleEvent(const inotify_event& e, const QByteArray& dirPath);
  void FlushMoves();
  void MountsChanged();

  // Watches
  int AddWatch(TRegistration& r, const QByteArray& path, bool follow);
  void DropWatch(TRegistration& r, int wd);
  void WatchTree(TRegistration& r, const QByteArray& path, bool follow);
  // Takes the watches a scan added into the books of its registration.
  void Book(TRegistration& r, TBelowScan& scan);
  // The folders below `start` (watched already) as WatchTree watches them, without
  // touching the books: a second thread may run it.
  static void WatchBelow(int fd, int budget, const QByteArray& start, const std::unordered_set<QByteArray>& mountPoints,
                         TBelowScan& scan);
  void ForgetWatchesBelow(const QByteArray& path, bool includeSelf);
  void RenameWatches(const QByteArray& from, const QByteArray& to);
  void LimitReached(TRegistration& r);
  // Every mount point, so that recursive watches stay on their file system; read again
  // when older than a second, since folders made in a storm each ask.
  const std::unordered_set<QByteArray>& MountPoints();

  // Delivery
  void Post(TRegistration& r, LONG event, TPidlPtr pidl1, TPidlPtr pidl2);
  // The list of `path` in the registration's terms when one of its roots holds it.
  const TRoot* RootFor(TRegistration& r, const QByteArray& path, bool& self);
  PItemIDList ListFor(const TRoot& root, const QByteArray& path, bool isDir);
  void FileSystemChange(LONG event, const QByteArray& path1, const QByteArray& path2, bool isDir,
                        bool selfOnly = false);

  std::map<ULONG, std::unique_ptr<TRegistration>> FRegs;
  ULONG FNextId = 1;
  int FFd = -1;
  bool FInotifyFailed = false;
  std::unordered_map<int, TWatch> FWatches;
  std::map<uint32_t, TPendingMove> FMoves;
  QPointer<TNotifierObject> FObject;
  QPointer<QSocketNotifier> FReader;
  TBelowScan FScan;
  QPointer<QTimer> FMoveTimer;
  int FMountFd = -1;
  QPointer<QSocketNotifier> FMountReader;
  std::vector<TMountEntry> FDrives;
  std::unordered_set<QByteArray> FRemovable;
  std::unordered_set<QByteArray> FMountPoints;
  DWORD FMountPointsTick = 0;
  bool FMountPointsRead = false;
};

TNotifier& Notifier() {
  // Lives as long as the process: windows and components may deregister from exit handlers.
  static auto* notifier = new TNotifier;
  return *notifier;
}

bool TNotifier::EnsureQt() {
  if (FObject) return true;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  FObject = new TNotifierObject;
  FObject->moveToThread(app->thread());
  FObject->setParent(app);
  FMoveTimer = new QTimer(FObject);
  FMoveTimer->setSingleShot(true);
  QObject::connect(FMoveTimer, &QTimer::timeout, FObject, [this] { FlushMoves(); });
  // The reader and the mount watch belonged to an earlier application object.
  FReader.clear();
  FMountReader.clear();
  return true;
}

bool TNotifier::EnsureInotify() {
  if (FFd < 0 && !FInotifyFailed) {
    FFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (FFd < 0) FInotifyFailed = true;
  }
  if (FFd < 0) return false;
  if (!FReader && EnsureQt()) {
    FReader = new QSocketNotifier(FFd, QSocketNotifier::Read, FObject);
    QObject::connect(FReader, &QSocketNotifier::activated, FObject, [this] { ReadEvents(); });
  }
  return true;
}

void TNotifier::EnsureMountWatch() {
  if (FMountFd < 0) {
    FMountFd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (FMountFd < 0) return;
    FDrives = ShellMounts::CurrentDrives();
    for (const TMountEntry& m : FDrives)
      if (ShellMounts::IsRemovableDevice(m.Major, m.Minor)) FRemovable.insert(m.MountPoint);
    // The first poll after opening reports nothing; the table is what was just read.
    pollfd p{FMountFd, POLLPRI, 0};
    poll(&p, 1, 0);
  }
  if (!FMountReader && EnsureQt()) {
    FMountReader = new QSocketNotifier(FMountFd, QSocketNotifier::Exception, FObject);
    QObject::connect(FMountReader, &QSocketNotifier::activated, FObject, [this] { MountsChanged(); });
  }
}

// ---------------------------------------------------------------------------------------
// Watches

int TNotifier::AddWatch(TRegistration& r, const QByteArray& path, bool follow) {
  if (!EnsureInotify()) return -ENOSPC;
  const int wd = inotify_add_watch(FFd, path.constData(), kWatchMask | (follow ? 0u : uint32_t(IN_DONT_FOLLOW)));
  if (wd < 0) return -errno;
  TWatch& w = FWatches[wd];
  // Another path to a folder already watched keeps the path it was first watched by,
  // unless that one went stale.
  if (w.Path.isEmpty()) w.Path = path;
  if (r.Wds.insert(wd).second) ++w.Refs;
  return wd;
}

void TNotifier::DropWatch(TRegistration& r, int wd) {
  if (!r.Wds.erase(wd)) return;
  auto it = FWatches.find(wd);
  if (it == FWatches.end()) return;
  if (--it->second.Refs <= 0) {
    inotify_rm_watch(FFd, wd);
    FWatches.erase(it);
  }
}

void TNotifier::LimitReached(TRegistration& r) {
  if (r.LimitReported) return;
  r.LimitReported = true;
  const LPCITEMIDLIST where = r.Entries.empty() ? nullptr : r.Entries.front().Pidl.get();
  Post(r, SHCNE_UPDATEDIR, TPidlPtr(where ? ILClone(where) : EmptyList()), nullptr);
}

const std::unordered_set<QByteArray>& TNotifier::MountPoints() {
  const DWORD now = GetTickCount();
  if (!FMountPointsRead || now - FMountPointsTick > 1000) {
    FMountPoints.clear();
    for (const TMountEntry& m : ShellMounts::ParseMountInfo(Xdg::ReadSmallFile("/proc/self/mountinfo", 16 << 20)))
      FMountPoints.insert(m.MountPoint);
    FMountPointsTick = now;
    FMountPointsRead = true;
  }
  return FMountPoints;
}

// File systems whose folders count their subfolders in their link count (2 + one per
// subfolder), so that a folder with a count of 2 need not be read to know it has none.
bool CountsSubfolders(const QByteArray& path) {
  struct statfs fs{};
  if (statfs(path.constData(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // f2fs
      return true;
    default: return false;
  }
}

// Watches a folder and, breadth first so that the budget goes to the levels nearest the
// registered folder, its subfolders on the same file system. Links are not followed.
void TNotifier::WatchTree(TRegistration& r, const QByteArray& start, bool follow) {
  if (static_cast<int>(r.Wds.size()) >= r.Budget) {
    LimitReached(r);
    return;
  }
  const int wd = AddWatch(r, start, follow);
  if (wd < 0) {
    if (wd == -ENOSPC || wd == -ENOMEM) LimitReached(r);
    return;  // gone meanwhile, or not readable: nothing to hear from it
  }
  const int budget = r.Budget - static_cast<int>(r.Wds.size());
  if (Meanwhile > 0 && !FScan.Thread.joinable()) {
    // The folders below from a second thread, booked by Settle.
    FScan.RegId = r.Id;
    FScan.Added.clear();
    FScan.LimitHit = false;
    try {
      FScan.Thread = std::thread([this, fd = FFd, budget, start, mountPoints = MountPoints()] {
        WatchBelow(fd, budget, start, mountPoints, FScan);
      });
      return;
    } catch (const std::system_error&) {
      // no thread to be had: watched here
    }
  }
  TBelowScan scan;
  WatchBelow(FFd, budget, start, MountPoints(), scan);
  Book(r, scan);
}

void TNotifier::Book(TRegistration& r, TBelowScan& scan) {
  for (auto& [wd, path] : scan.Added) {
    TWatch& w = FWatches[wd];
    if (w.Path.isEmpty()) w.Path = std::move(path);
    if (r.Wds.insert(wd).second) ++w.Refs;
  }
  scan.Added.clear();
  if (scan.LimitHit) LimitReached(r);
}

// Breadth first, so that the budget goes to the levels nearest the registered folder; only
// subfolders on the same file system; links are not followed.
void TNotifier::WatchBelow(int fd, int budget, const QByteArray& start,
                           const std::unordered_set<QByteArray>& mountPoints, TBelowScan& scan) {
  const bool countsSubfolders = CountsSubfolders(start);
  struct TTask {
    QByteArray Path;
    bool Leaf = false;
  };
  std::deque<TTask> queue{{start, false}};
  std::unordered_set<int> added;
  bool first = true;
  while (!queue.empty()) {
    TTask task = std::move(queue.front());
    queue.pop_front();
    if (!first) {
      if (static_cast<int>(added.size()) >= budget) {
        scan.LimitHit = true;
        return;
      }
      const int wd = inotify_add_watch(fd, task.Path.constData(), kWatchMask | uint32_t(IN_DONT_FOLLOW));
      if (wd < 0) {
        if (errno == ENOSPC || errno == ENOMEM) {
          scan.LimitHit = true;
          return;
        }
        continue;  // gone meanwhile, or not readable: nothing to hear from it
      }
      if (added.insert(wd).second) scan.Added.emplace_back(wd, task.Path);
    }
    first = false;
    // Most folders of a large tree are leaves; reading them would cost more than watching.
    if (task.Leaf) continue;
    DIR* d = opendir(task.Path.constData());
    if (!d) continue;
    const int dfd = dirfd(d);
    while (const dirent* e = readdir(d)) {
      const char* name = e->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) continue;
      struct stat st{};
      bool statted = false;
      if (e->d_type == DT_UNKNOWN || countsSubfolders) {
        statted = fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (!statted || !S_ISDIR(st.st_mode)) continue;
      }
      QByteArray child = Join(task.Path, std::string_view(name, std::strlen(name)));
      if (mountPoints.contains(child)) continue;
      queue.push_back({std::move(child), countsSubfolders && statted && st.st_nlink == 2});
    }
    closedir(d);
  }
}

void TNotifier::Settle() {
  if (!FScan.Thread.joinable()) return;
  FScan.Thread.join();
  if (auto it = FRegs.find(FScan.RegId); it != FRegs.end()) {
    Book(*it->second, FScan);
  } else {
    // Its registration went first: what nothing else watches is given back.
    for (const auto& [wd, path] : FScan.Added)
      if (!FWatches.contains(wd)) inotify_rm_watch(FFd, wd);
    FScan.Added.clear();
  }
  if (FReader) FReader->setEnabled(true);
}

void TNotifier::ForgetWatchesBelow(const QByteArray& path, bool includeSelf) {
  std::vector<int> gone;
  for (auto& [wd, w] : FWatches)
    if (IsBelow(w.Path, path) || (includeSelf && w.Path == path)) gone.push_back(wd);
  for (int wd : gone) {
    for (auto& [id, r] : FRegs) r->Wds.erase(wd);
    inotify_rm_watch(FFd, wd);
    FWatches.erase(wd);
  }
}

void TNotifier::RenameWatches(const QByteArray& from, const QByteArray& to) {
  for (auto& [wd, w] : FWatches) {
    if (w.Path == from)
      w.Path = to;
    else if (IsBelow(w.Path, from))
      w.Path = to + w.Path.mid(from.size());
  }
}

// ---------------------------------------------------------------------------------------
// Registration

ULONG TNotifier::Register(HWND wnd, int sources, LONG events, UINT msg, int count, const SHChangeNotifyEntry* entries) {
  Settle();
  if (!IsWindow(wnd) || count < 0 || (count > 0 && !entries)) return 0;
  auto r = std::make_unique<TRegistration>();
  r->Id = FNextId++;
  r->Wnd = wnd;
  r->Sources = sources;
  r->Events = events;
  r->Msg = msg;
  r->Budget = FolderBudget;
  for (int i = 0; i < count; ++i) {
    TEntry e;
    const LPCITEMIDLIST pidl = entries[i].pidl;
    e.Recursive = entries[i].fRecursive != FALSE;
    if (pidl && ILReadCb(pidl) != 0) {
      e.Pidl.reset(ILClone(pidl));
      if (!e.Pidl) return 0;
    }
    TIdView v;
    const bool single = pidl && ILReadCb(pidl) != 0 && ILReadCb(ILGetNext(pidl)) == 0;
    if (!pidl || ILReadCb(pidl) == 0) {
      // The desktop: its own folder, the home folder and the trash, one level each, and
      // the drives. The desktop folder's entries are the desktop's children.
      r->Drives = true;
      const QByteArray desktop = Xdg::DesktopDir();
      r->Roots.push_back({desktop, TPidlPtr(EmptyList()), itFsEntry, e.Recursive});
      if (desktop != Xdg::Home()) r->Roots.push_back({Xdg::Home(), TPidlPtr(MakeRootId(rkHome)), itFsEntry, false});
      r->Roots.push_back({Xdg::HomeTrash() + "/files", TPidlPtr(MakeRootId(rkTrash)), itTrashEntry, false});
    } else if (single && ReadShellId(pidl, itRoot, v) && v.Flags == rkComputer) {
      r->Drives = true;
    } else if (single && ReadShellId(pidl, itRoot, v) && v.Flags == rkTrash) {
      r->Roots.push_back({Xdg::HomeTrash() + "/files", TPidlPtr(ILClone(pidl)), itTrashEntry, false});
    } else if (ShellPidlToPathBytes(pidl, e.Path)) {
      r->Roots.push_back({e.Path, TPidlPtr(ILClone(pidl)), itFsEntry, e.Recursive});
      struct stat st{};
      if (stat(e.Path.constData(), &st) == 0) {
        r->Roots.back().Dev = st.st_dev;
        r->Roots.back().Ino = st.st_ino;
      }
    }
    r->Entries.push_back(std::move(e));
  }
  for (TRoot& root : r->Roots) root.Path = Canonical(root.Path);
  for (TEntry& e : r->Entries) e.Path = Canonical(e.Path);
  TRegistration& reg = *r;
  FRegs.emplace(reg.Id, std::move(r));
  if (reg.Sources & SHCNRF_InterruptLevel) {
    for (TRoot& root : reg.Roots) {
      if (root.Recursive) {
        WatchTree(reg, root.Path, true);
      } else {
        const int wd = AddWatch(reg, root.Path, true);
        if (wd == -ENOSPC || wd == -ENOMEM) LimitReached(reg);
      }
    }
    if (reg.Drives) EnsureMountWatch();
  }
  return reg.Id;
}

bool TNotifier::Deregister(ULONG id) {
  Settle();
  auto it = FRegs.find(id);
  if (it == FRegs.end()) return false;
  TRegistration& r = *it->second;
  const std::vector<int> wds(r.Wds.begin(), r.Wds.end());
  for (int wd : wds) DropWatch(r, wd);
  FRegs.erase(it);
  return true;
}

// ---------------------------------------------------------------------------------------
// Delivery

void TNotifier::Post(TRegistration& r, LONG event, TPidlPtr pidl1, TPidlPtr pidl2) {
  if (!IsWindow(r.Wnd)) return;
  const uintptr_t handle = nextChange++;
  auto change = std::make_unique<TChange>();
  change->Event = event;
  change->Pidls[0] = pidl1.release();
  change->Pidls[1] = pidl2.release();
  TChange* c = change.get();
  Changes().emplace(handle, std::move(change));
  BOOL posted;
  if (r.Sources & SHCNRF_NewDelivery)
    posted = PostMessageW(r.Wnd, r.Msg, handle, static_cast<LPARAM>(getpid()));
  else
    posted = PostMessageW(r.Wnd, r.Msg, reinterpret_cast<WPARAM>(c->Pidls), event);
  if (!posted || !EnsureQt()) {
    ReleaseChange(handle);
    return;
  }
  QCoreApplication::postEvent(FObject, new TReleaseEvent(handle));
}

const TRoot* TNotifier::RootFor(TRegistration& r, const QByteArray& path, bool& self) {
  for (const TRoot& root : r.Roots) {
    self = path == root.Path;
    if (self && root.Gone) continue;
    if (self || ParentOf(path) == root.Path || (root.Recursive && IsBelow(path, root.Path))) return &root;
  }
  return nullptr;
}

PItemIDList TNotifier::ListFor(const TRoot& root, const QByteArray& path, bool isDir) {
  if (path == root.Path) return ILClone(root.Base.get());
  const std::string_view rel = View(path).substr(size_t(root.Path.size()) + (root.Path.endsWith('/') ? 0 : 1));
  const size_t slash = rel.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
  return AppendIds(root.Base.get(), rel, root.IdType, FlagsOf(path, name, isDir));
}

// One change the file system reported, to every registration one of whose roots holds
// either path. A rename that leaves a registration's places names its far end as the
// desktop would parse it.
void TNotifier::FileSystemChange(LONG event, const QByteArray& path1, const QByteArray& path2, bool isDir,
                                 bool selfOnly) {
  // Registrations may end while a message is posted; walk over a copy of the ids.
  std::vector<ULONG> ids;
  for (auto& [id, r] : FRegs) ids.push_back(id);
  for (ULONG id : ids) {
    auto it = FRegs.find(id);
    if (it == FRegs.end()) continue;
    TRegistration& r = *it->second;
    if (!(r.Sources & SHCNRF_InterruptLevel) || !(r.Events & event)) continue;
    bool self1 = false, self2 = false;
    const TRoot* root1 = RootFor(r, path1, self1);
    const TRoot* root2 = path2.isEmpty() ? nullptr : RootFor(r, path2, self2);
    if (!root1 && !root2) continue;
    if (selfOnly && !self1) continue;
    TPidlPtr pidl1(root1 ? ListFor(*root1, path1, isDir) : ShellPathToPidl(path1, true, isDir));
    TPidlPtr pidl2;
    if (!path2.isEmpty()) pidl2.reset(root2 ? ListFor(*root2, path2, isDir) : ShellPathToPidl(path2, true, isDir));
    if (!pidl1) continue;
    // Once a registered folder itself is deleted or moved away, later news of it (the
    // kernel's own report on the folder's watch) is not repeated.
    if (self1 && (event & (SHCNE_RMDIR | SHCNE_RENAMEFOLDER))) const_cast<TRoot*>(root1)->Gone = true;
    Post(r, event, std::move(pidl1), std::move(pidl2));
  }
}

void TNotifier::ReadEvents() {
  if (FScan.Thread.joinable()) {
    // The event loop ran while folders are still being watched from the second thread:
    // what the kernel has to say waits in its queue until they are booked (see Settle).
    if (FReader) FReader->setEnabled(false);
    return;
  }
  if (FFd < 0) return;
  alignas(inotify_event) char buffer[64 * 1024];
  // A bounded number of reads per wake-up, so that a storm of changes cannot hold the
  // event loop; what is left wakes the reader again.
  for (int round = 0; round < 16; ++round) {
    const ssize_t n = read(FFd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t pos = 0; pos + ssize_t(sizeof(inotify_event)) <= n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + pos);
      pos += ssize_t(sizeof(inotify_event) + e->len);
      QByteArray dir;
      if (e->wd >= 0) {
        auto w = FWatches.find(e->wd);
        if (w == FWatches.end()) continue;
        if (e->mask & IN_IGNORED) {
          // The kernel dropped the watch (folder deleted, file system unmounted).
          for (auto& [id, r] : FRegs) r->Wds.erase(e->wd);
          FWatches.erase(w);
          continue;
        }
        dir = w->second.Path;
        if (dir.isEmpty()) continue;
      }
      HandleEvent(*e, dir);
    }
  }
  if (!FMoves.empty() && FMoveTimer) FMoveTimer->start(10);
}

void TNotifier::HandleEvent(const inotify_event& e, const QByteArray& dir) {
  if (e.mask & IN_Q_OVERFLOW) {
    // Changes were lost: every registration that listens to the file system hears that
    // its folder changed, and recursive ones pick up subfolders they did not see made.
    FlushMoves();
    std::vector<ULONG> ids;
    for (auto& [id, r] : FRegs) ids.push_back(id);
    for (ULONG id : ids) {
      auto it = FRegs.find(id);
      if (it == FRegs.end()) continue;
      TRegistration& r = *it->second;
      if (!(r.Sources & SHCNRF_InterruptLevel)) continue;
      const LPCITEMIDLIST where = r.Entries.empty() ? nullptr : r.Entries.front().Pidl.get();
      Post(r, SHCNE_UPDATEDIR, TPidlPtr(where ? ILClone(where) : EmptyList()), nullptr);
      for (TRoot& root : r.Roots)
        if (root.Recursive && !root.Gone) WatchTree(r, root.Path, true);
    }
    return;
  }
  const bool isDir = e.mask & IN_ISDIR;
  const std::string_view name = e.len ? std::string_view(e.name, strnlen(e.name, e.len)) : std::string_view();
  if (name.empty()) {
    // News of a watched folder itself: only its end matters, and only to registrations
    // whose own folder it is (its parent's watch reports the rest).
    if (!(e.mask & (IN_DELETE_SELF | IN_MOVE_SELF))) return;
    FlushMoves();
    auto w = FWatches.find(e.wd);
    if (w == FWatches.end() || w->second.Path != dir) return;  // a move out that was just told
    // A registered folder that was renamed is reported as renamed, with its new name,
    // to the registrations whose own folder it is; otherwise it is gone for them.
    QByteArray movedTo;
    if (e.mask & IN_MOVE_SELF)
      for (auto& [id, r] : FRegs) {
        for (const TRoot& root : r->Roots)
          if (root.Path == dir && !root.Gone && root.Ino) {
            const QByteArray now = FindRenamedFolder(dir, root.Dev, root.Ino);
            if (!now.isEmpty() && now != dir) movedTo = now;
          }
        if (!movedTo.isEmpty()) break;
      }
    if (!movedTo.isEmpty()) FileSystemChange(SHCNE_RENAMEFOLDER, dir, movedTo, true, true);
    FileSystemChange(SHCNE_RMDIR, dir, {}, true, true);
    if (e.mask & IN_MOVE_SELF) {
      // A folder renamed inside a recursive registration's places was followed to its new
      // name; any other moved folder is out of reach and its watches go.
      const bool followed = std::any_of(FRegs.begin(), FRegs.end(), [&](const auto& r) {
        return std::any_of(r.second->Roots.begin(), r.second->Roots.end(),
                           [&](const TRoot& root) { return root.Recursive && IsBelow(dir, root.Path); });
      });
      if (!followed) ForgetWatchesBelow(dir, true);
    }
    return;
  }
  const QByteArray path = Join(dir, name);
  if (e.mask & IN_MOVED_FROM) {
    FMoves[e.cookie] = {path, isDir};
    return;
  }
  if (e.mask & IN_MOVED_TO) {
    QByteArray from;
    auto m = FMoves.find(e.cookie);
    if (m != FMoves.end()) {
      from = m->second.Path;
      FMoves.erase(m);
      FlushMoves();
      if (isDir) RenameWatches(from, path);
      FileSystemChange(isDir ? SHCNE_RENAMEFOLDER : SHCNE_RENAMEITEM, from, path, isDir);
    } else {
      FlushMoves();
      FileSystemChange(isDir ? SHCNE_MKDIR : SHCNE_CREATE, path, {}, isDir);
    }
    if (isDir) {
      // A folder moved into a recursive registration's places brings its subfolders;
      // one renamed inside them already has its watches.
      for (auto& [id, r] : FRegs)
        for (const TRoot& root : r->Roots)
          if (root.Recursive && IsBelow(path, root.Path) && (r->Sources & SHCNRF_InterruptLevel)) {
            if (from.isEmpty() || !IsBelow(from, root.Path)) WatchTree(*r, path, false);
            break;
          }
    }
    return;
  }
  FlushMoves();
  if (e.mask & IN_CREATE) {
    FileSystemChange(isDir ? SHCNE_MKDIR : SHCNE_CREATE, path, {}, isDir);
    if (isDir)
      for (auto& [id, r] : FRegs)
        for (const TRoot& root : r->Roots)
          if (root.Recursive && IsBelow(path, root.Path) && (r->Sources & SHCNRF_InterruptLevel)) {
            WatchTree(*r, path, false);
            break;
          }
  } else if (e.mask & IN_DELETE) {
    FileSystemChange(isDir ? SHCNE_RMDIR : SHCNE_DELETE, path, {}, isDir);
  } else if (e.mask & IN_MODIFY) {
    FileSystemChange(SHCNE_UPDATEITEM, path, {}, isDir);
  } else if (e.mask & IN_ATTRIB) {
    FileSystemChange(SHCNE_ATTRIBUTES, path, {}, isDir);
  }
}

// A move whose other half never came: the object left the watched folders.
void TNotifier::FlushMoves() {
  Settle();
  if (FMoves.empty()) return;
  std::map<uint32_t, TPendingMove> moves;
  moves.swap(FMoves);
  for (auto& [cookie, m] : moves) {
    FileSystemChange(m.IsDir ? SHCNE_RMDIR : SHCNE_DELETE, m.Path, {}, m.IsDir);
    if (m.IsDir) ForgetWatchesBelow(m.Path, true);
  }
}

void TNotifier::MountsChanged() {
  Settle();
  std::vector<TMountEntry> drives = ShellMounts::CurrentDrives();
  // A device that went is no longer in /sys: whether it was removable is what was known
  // while it was there.
  std::unordered_set<QByteArray> removable;
  for (const TMountEntry& m : drives)
    if (ShellMounts::IsRemovableDevice(m.Major, m.Minor)) removable.insert(m.MountPoint);
  const auto changes = ShellNotify::DriveChanges(FDrives, drives, [&](const TMountEntry& m) {
    return removable.contains(m.MountPoint) || FRemovable.contains(m.MountPoint);
  });
  FDrives = std::move(drives);
  FRemovable = std::move(removable);
  for (const ShellNotify::TDriveChange& c : changes) {
    std::vector<ULONG> ids;
    for (auto& [id, r] : FRegs) ids.push_back(id);
    for (ULONG id : ids) {
      auto it = FRegs.find(id);
      if (it == FRegs.end()) continue;
      TRegistration& r = *it->second;
      if (!r.Drives || !(r.Sources & SHCNRF_InterruptLevel) || !(r.Events & c.Event)) continue;
      TPidlPtr computer(MakeRootId(rkComputer));
      TPidlPtr drive(MakeShellId(itDrive, 0, View(c.MountPoint)));
      TPidlPtr list(computer && drive ? ILCombine(computer.get(), drive.get()) : nullptr);
      if (list) Post(r, c.Event, std::move(list), nullptr);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Announcements

struct TItem {
  TPidlPtr Pidl;     // as announced (IDLIST), else nil
  QByteArray Path;   // its file-system path, when it has one
  bool HasValue = false;
  DWORD Value = 0;   // SHCNF_DWORD
};

TItem ReadItem(UINT type, const void* item) {
  TItem r;
  if (!item) return r;
  switch (type) {
    case SHCNF_IDLIST:
      r.Pidl.reset(ILClone(static_cast<LPCITEMIDLIST>(item)));
      ShellPidlToPathBytes(r.Pidl.get(), r.Path);
      break;
    case SHCNF_PATHW: r.Path = TextToPathBytes(QString::fromUtf16(static_cast<const char16_t*>(item))); break;
    case SHCNF_PATHA: r.Path = QByteArray(static_cast<const char*>(item)); break;
    case SHCNF_DWORD:
      r.HasValue = true;
      r.Value = static_cast<DWORD>(reinterpret_cast<uintptr_t>(item));
      break;
    default: break;
  }
  if (!r.Path.startsWith('/')) r.Path.clear();
  while (r.Path.size() > 1 && r.Path.endsWith('/')) r.Path.chop(1);
  r.Path = Canonical(r.Path);
  return r;
}

// Whether an announced item concerns a registered place.
bool EntryHolds(const TEntry& e, const TItem& item) {
  if (!e.Pidl) return true;  // the desktop: the whole namespace
  if (!e.Path.isEmpty() && !item.Path.isEmpty())
    return item.Path == e.Path || ParentOf(item.Path) == e.Path || (e.Recursive && IsBelow(item.Path, e.Path));
  int depth = 0;
  return item.Pidl && ListStartsWith(item.Pidl.get(), e.Pidl.get(), depth) && (depth <= 1 || e.Recursive);
}

void TNotifier::Announce(LONG event, UINT flags, const void* item1, const void* item2) {
  Settle();
  const UINT type = flags & SHCNF_TYPE;
  const LONG kind = event & ~SHCNE_INTERRUPT;
  const TItem a = ReadItem(type, item1);
  const TItem b = ReadItem(type, item2);
  const bool isDir = kind & kFolderEvents;
  std::vector<ULONG> ids;
  for (auto& [id, r] : FRegs) ids.push_back(id);
  for (ULONG id : ids) {
    auto it = FRegs.find(id);
    if (it == FRegs.end()) continue;
    TRegistration& r = *it->second;
    const int source = event & SHCNE_INTERRUPT ? SHCNRF_InterruptLevel : SHCNRF_ShellLevel;
    if (!(r.Sources & source) || !(r.Events & kind)) continue;
    bool match = (kind & kGlobalEvents) || (kind & kDriveEvents && r.Drives) || type == SHCNF_DWORD ||
                 (!item1 && !item2);
    for (const TEntry& e : r.Entries) match = match || EntryHolds(e, a) || EntryHolds(e, b);
    if (!match) continue;
    auto listOf = [&](const TItem& item) -> PItemIDList {
      if (item.Pidl) return ILClone(item.Pidl.get());
      if (item.HasValue) return DwordList(item.Value);
      if (item.Path.isEmpty()) return nullptr;
      bool self = false;
      if (const TRoot* root = RootFor(r, item.Path, self)) return ListFor(*root, item.Path, isDir);
      return ShellPathToPidl(item.Path, true, isDir);
    };
    Post(r, kind, TPidlPtr(listOf(a)), TPidlPtr(listOf(b)));
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------

ULONG SHChangeNotifyRegister(HWND hwnd, int fSources, LONG fEvents, UINT wMsg, int cEntries,
                             const SHChangeNotifyEntry* pshcne) {
  return Notifier().Register(hwnd, fSources, fEvents, wMsg, cEntries, pshcne);
}

BOOL SHChangeNotifyDeregister(ULONG ulID) { return Notifier().Deregister(ulID) ? TRUE : FALSE; }

HANDLE SHChangeNotification_Lock(HANDLE hChange, DWORD dwProcId, PItemIDList** pppidl, LONG* plEvent) {
  if (dwProcId != static_cast<DWORD>(getpid())) return nullptr;
  auto it = Changes().find(reinterpret_cast<uintptr_t>(hChange));
  if (it == Changes().end()) return nullptr;
  TChange& c = *it->second;
  ++c.Refs;
  if (pppidl) *pppidl = c.Pidls;
  if (plEvent) *plEvent = c.Event;
  return hChange;
}

BOOL SHChangeNotification_Unlock(HANDLE hLock) {
  const auto handle = reinterpret_cast<uintptr_t>(hLock);
  if (!Changes().contains(handle)) return FALSE;
  ReleaseChange(handle);
  return TRUE;
}

void SHChangeNotify(LONG wEventId, UINT uFlags, const void* dwItem1, const void* dwItem2) {
  Notifier().Announce(wEventId, uFlags, dwItem1, dwItem2);
}

namespace ShellNotify {

TWatchBelowMeanwhile::TWatchBelowMeanwhile() { ++Notifier().Meanwhile; }
TWatchBelowMeanwhile::~TWatchBelowMeanwhile() {
  if (--Notifier().Meanwhile == 0) Notifier().Settle();
}

int FolderBudget() { return Notifier().FolderBudget; }
void SetFolderBudget(int folders) { Notifier().FolderBudget = std::max(1, folders); }
size_t WatchCount() { return Notifier().WatchCount(); }
size_t RegistrationCount() { return Notifier().RegistrationCount(); }

std::vector<TDriveChange> DriveChanges(const std::vector<TMountEntry>& before, const std::vector<TMountEntry>& after,
                                       const std::function<bool(const TMountEntry&)>& isRemovable) {
  std::vector<TDriveChange> r;
  auto holds = [](const std::vector<TMountEntry>& list, const TMountEntry& m) {
    return std::any_of(list.begin(), list.end(), [&](const TMountEntry& x) {
      return x.MountPoint == m.MountPoint && x.Source == m.Source && x.Major == m.Major && x.Minor == m.Minor;
    });
  };
  for (const TMountEntry& m : before)
    if (!holds(after, m)) {
      if (isRemovable && isRemovable(m)) r.push_back({SHCNE_MEDIAREMOVED, m.MountPoint});
      r.push_back({SHCNE_DRIVEREMOVED, m.MountPoint});
    }
  for (const TMountEntry& m : after)
    if (!holds(before, m)) {
      r.push_back({SHCNE_DRIVEADD, m.MountPoint});
      if (isRemovable && isRemovable(m)) r.push_back({SHCNE_MEDIAINSERTED, m.MountPoint});
    }
  return r;
}

}  // namespace ShellNotify
