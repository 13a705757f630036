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
//
// What runs where. The UI thread keeps the books (registrations, watches, pending moves)
// and never calls into a file system that may not answer: it reads the inotify instance,
// removes watches (neither looks a path up) and reads /proc/self/mountinfo. Everything that
// looks a path up runs on worker threads:
//
// - a watch job (TWatchJob) per registration made, per batch of folders made in recursive
//   places, per rescan after an overflow: it resolves the registered places (paths, links,
//   identities), adds the watches (the registered folder's own too) and scans the folders
//   below; each watch it adds is handed to the UI thread at once and booked there by
//   TakeResults;
// - a lookup batch (TBatch) per read of events, announcement or change of the mount table:
//   the flags of each object named (lstat, the target of a link), the lists of paths that
//   lie outside a registration's places, where a renamed registered folder went, which
//   drives there are. Batches are delivered in the order they were made, so the order of
//   changes stays that of the disk; one that has not answered within kPatience is
//   delivered with what is known without asking (the flags an event's own bits give).
//
// Workers hand over under a mutex of their own and wake the UI thread through an eventfd
// that a socket notifier reads on its event loop: they never call into Qt, so one that
// comes back after the application object (or the program) has ended touches nothing of
// it. Nothing on the UI thread waits for a worker, save ShellNotify::WaitForWatches, which
// is asked for by name. Workers come from a pool that makes a thread whenever no idle one
// is there, so a worker stuck in the kernel holds up nothing but its own job; it is never
// joined, and what it hands back late is given back if its registration went meanwhile.
#include "platform/shell/ShellNotify.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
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
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "platform/shell/ShellApi.h"
#include "platform/shell/ShellReader.h"
#include "platform/shell/ShellIds.h"
#include "platform/shell/ShellNamespace.h"
#include "platform/system/Messages.h"
#include "platform/system/XdgDirs.h"

namespace {

using namespace ShellIds;
using TClock = std::chrono::steady_clock;

constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// Events that concern a folder as a whole rather than an item in it.
constexpr LONG kFolderEvents = SHCNE_MKDIR | SHCNE_RMDIR | SHCNE_RENAMEFOLDER | SHCNE_UPDATEDIR;
// Events that concern no place of the namespace and go to every registration asking.
constexpr LONG kGlobalEvents = SHCNE_ASSOCCHANGED | SHCNE_FREESPACE | SHCNE_UPDATEIMAGE;
constexpr LONG kDriveEvents = SHCNE_DRIVEADD | SHCNE_DRIVEREMOVED | SHCNE_MEDIAINSERTED | SHCNE_MEDIAREMOVED |
                              SHCNE_DRIVEADDGUI;

// How long changes wait for a lookup that does not answer before they are delivered with
// what is known without it.
constexpr auto kPatience = std::chrono::milliseconds(2000);
// How long an event of a watch not yet booked is kept for its booking while some worker
// is adding a watch (see Hold).
constexpr auto kHoldFor = std::chrono::milliseconds(5000);
// The most events kept for watches not yet booked; past that they count as lost, as when
// the kernel's queue overflows.
constexpr size_t kMostHeld = 65536;
// How long an idle worker thread waits for a job before it ends.
constexpr auto kIdleWorker = std::chrono::seconds(10);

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


// The flags an object's ID gets without asking the file system: what the kernel's event
// says of it (a folder or not) and its name.
BYTE GuessedFlags(std::string_view name, bool isDir) {
  if (isDir) return efFolder;
  return IsLinkFileName(name) ? BYTE(efLink) : BYTE(0);
}

std::string_view LastName(const QByteArray& path) {
  const std::string_view p = View(path);
  const size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

// ---------------------------------------------------------------------------------------
// Workers. A thread is made whenever a job comes and no idle thread is there to take it,
// so that no job waits behind one stuck in the kernel; an idle thread ends after a while.
// The pool is never destroyed and nothing joins its threads: one stuck at the end of the
// program does not hold up its exit.

class TPool {
 public:
  void Queue(std::function<void()> job) {
    std::unique_lock lock(FMutex);
    FJobs.push_back(std::move(job));
    if (FIdle >= static_cast<int>(FJobs.size())) {
      FWake.notify_one();
      return;
    }
    try {
      std::thread([this] { Serve(); }).detach();
    } catch (const std::system_error&) {
      // No thread to be had: the job waits for a thread that ends its own. It is never run
      // here, since this may be the UI thread.
    }
  }

 private:
  void Serve() {
    std::unique_lock lock(FMutex);
    for (;;) {
      while (FJobs.empty()) {
        ++FIdle;
        const bool woken = FWake.wait_for(lock, kIdleWorker, [this] { return !FJobs.empty(); });
        --FIdle;
        if (!woken) return;
      }
      auto job = std::move(FJobs.front());
      FJobs.pop_front();
      lock.unlock();
      job();
      job = nullptr;  // what the job holds goes before the thread waits again
      lock.lock();
    }
  }

  std::mutex FMutex;
  std::condition_variable FWake;
  std::deque<std::function<void()>> FJobs;
  int FIdle = 0;
};

TPool& Pool() {
  static auto* pool = new TPool;
  return *pool;
}

// ---------------------------------------------------------------------------------------
// What the UI thread and the workers share: held by both through a shared_ptr, so that it
// outlives the program's objects for a worker still stuck when they go.
//
// The inotify instance itself is shared the same way, as a plain descriptor: workers add
// their watches to the process's one instance, so that watches are shared between
// registrations and one reader hears them all. It is never closed, so a worker that comes
// back from the kernel late never adds a watch to a descriptor that now names something
// else.
//
// A watch a worker added is "unbooked" until the UI thread takes it. The UI thread removes
// no watch that some unbooked result holds (that result's taker keeps or gives it back).
// The kernel hands out the same descriptor for a folder already watched, so a worker may
// get a descriptor that the UI thread removes before the worker hands it over; each
// removal is counted, and a worker that sees the count move while it added a watch adds it
// again (getting a live descriptor, the same or a new one) before handing it over.

struct TShared {
  std::mutex Mutex;
  std::condition_variable Published;  // something was handed over (WaitForWatches)
  // Written to wake the UI thread; never closed, like the inotify instance.
  const int WakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  bool WakePosted = false;            // the UI thread is woken and has not taken yet
  uint64_t Handed = 0;                // hand-overs so far
  int Adding = 0;                     // workers between adding a watch and handing it over
  uint64_t Removals = 0;              // watches the UI thread removed so far
  std::unordered_map<int, int> Unbooked;  // watch -> results handed over, not yet taken, that hold it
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
  QByteArray Path;  // empty when the place is no file-system folder (or not yet resolved)
};

struct TRegistration {
  ULONG Id = 0;
  HWND Wnd = nullptr;
  int Sources = 0;
  LONG Events = 0;
  UINT Msg = 0;
  std::vector<TEntry> Entries;
  std::vector<TRoot> Roots;  // once Resolved
  bool Resolved = false;     // its places' paths are known
  bool Drives = false;       // hears of drives and media (the desktop and Computer)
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

// ---------------------------------------------------------------------------------------
// Watch jobs

// A folder to watch: a registered one (links followed to it) or one below.
struct TTarget {
  QByteArray Path;
  bool Follow = false;
  bool Below = false;   // and the folders below it, within the budget
};

// A place of a new registration, to be resolved to its roots on the worker.
struct TPlace {
  TPidlPtr Pidl;  // nil: the desktop
  bool Recursive = false;
};

struct TAdded {
  int Wd = -1;
  QByteArray Path;
  bool Capped = true;  // counts against the budget (all but a registered folder watched alone)
};

struct TWatchJob {
  // Set on the UI thread before the job starts, read only afterwards.
  ULONG RegId = 0;
  int Fd = -1;  // -1: nothing can be watched (resolving only)
  bool Watch = false;
  int Budget = 0;
  std::shared_ptr<const std::unordered_set<QByteArray>> MountPoints;
  bool Resolve = false;       // a new registration: Places first become roots
  std::vector<TPlace> Places;
  std::vector<TTarget> Targets;
  // Set when the registration goes: the worker stops at the next folder.
  std::atomic<bool> Cancelled{false};
  // Handed over under TShared::Mutex.
  bool Resolved = false;  // Roots and EntryPaths are there to take
  std::vector<TRoot> Roots;
  std::vector<QByteArray> EntryPaths;  // one per place
  std::vector<TAdded> Added;
  bool LimitHit = false;
  bool Finished = false;
};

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

// Tells the UI thread that something was handed over (TShared::Mutex held).
void Wake(TShared& s) {
  ++s.Handed;
  s.Published.notify_all();
  if (s.WakeFd >= 0 && !s.WakePosted) {
    s.WakePosted = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(s.WakeFd, &one, sizeof one);
  }
}

// Runs one watch job on a worker thread.
class TWatcher {
 public:
  TWatcher(TShared& shared, TWatchJob& job) : S(shared), J(job) {}

  void Run() {
    std::vector<TTarget> targets = std::move(J.Targets);
    if (J.Resolve) Resolve(targets);
    if (J.Fd >= 0)
      for (const TTarget& t : targets) {
        if (J.Cancelled) break;
        if (!WatchTree(t)) break;
      }
    std::lock_guard lock(S.Mutex);
    J.Finished = true;
    Wake(S);
  }

 private:
  // The roots of the registration's places, handed over before any watch.
  void Resolve(std::vector<TTarget>& targets) {
    std::vector<TRoot> roots;
    std::vector<QByteArray> entryPaths;
    for (const TPlace& place : J.Places) {
      const LPCITEMIDLIST pidl = place.Pidl.get();
      QByteArray path;
      TIdView v;
      const bool single = pidl && ILReadCb(pidl) != 0 && ILReadCb(ILGetNext(pidl)) == 0;
      if (!pidl) {
        // The desktop: its own folder, the home folder and the trash, one level each. The
        // desktop folder's entries are the desktop's children.
        const QByteArray desktop = Xdg::DesktopDir();
        roots.push_back({desktop, TPidlPtr(EmptyList()), itFsEntry, place.Recursive});
        if (desktop != Xdg::Home()) roots.push_back({Xdg::Home(), TPidlPtr(MakeRootId(rkHome)), itFsEntry, false});
        roots.push_back({Xdg::HomeTrash() + "/files", TPidlPtr(MakeRootId(rkTrash)), itTrashEntry, false});
      } else if (single && ReadShellId(pidl, itRoot, v) && v.Flags == rkComputer) {
        // the drives only: the mount table tells of them
      } else if (single && ReadShellId(pidl, itRoot, v) && v.Flags == rkTrash) {
        roots.push_back({Xdg::HomeTrash() + "/files", TPidlPtr(ILClone(pidl)), itTrashEntry, false});
      } else if (ShellPidlToPathBytes(pidl, path)) {
        roots.push_back({path, TPidlPtr(ILClone(pidl)), itFsEntry, place.Recursive});
        struct stat st{};
        if (stat(path.constData(), &st) == 0) {
          roots.back().Dev = st.st_dev;
          roots.back().Ino = st.st_ino;
        }
      }
      entryPaths.push_back(Canonical(path));
    }
    for (TRoot& root : roots) {
      root.Path = Canonical(root.Path);
      if (J.Watch) targets.push_back({root.Path, true, root.Recursive});
    }
    std::lock_guard lock(S.Mutex);
    J.Roots = std::move(roots);
    J.EntryPaths = std::move(entryPaths);
    J.Resolved = true;
    if (J.Watch && J.Fd < 0 && !targets.empty()) J.LimitHit = true;  // no inotify instance to be had
    Wake(S);
  }

  void LimitHit() {
    std::lock_guard lock(S.Mutex);
    J.LimitHit = true;
    Wake(S);
  }

  // Adds a watch and hands it over: its descriptor, or -errno.
  int Add(const QByteArray& path, bool follow, bool capped) {
    const uint32_t mask = kWatchMask | (follow ? 0u : uint32_t(IN_DONT_FOLLOW));
    std::unique_lock lock(S.Mutex);
    ++S.Adding;
    uint64_t removals = S.Removals;
    lock.unlock();
    int wd = inotify_add_watch(J.Fd, path.constData(), mask);
    int error = errno;
    lock.lock();
    while (wd >= 0 && S.Removals != removals) {
      // A watch went meanwhile, maybe this one (the folder was watched already and its
      // last holder let go): added again, the kernel gives a descriptor that is live.
      removals = S.Removals;
      lock.unlock();
      wd = inotify_add_watch(J.Fd, path.constData(), mask);
      error = errno;
      lock.lock();
    }
    --S.Adding;
    if (wd < 0) return -error;
    if (FAdded.insert(wd).second) {
      J.Added.push_back({wd, path, capped});
      ++S.Unbooked[wd];
      Wake(S);
      lock.unlock();
      // What changed before the watch was in place is not heard: a listing read meanwhile
      // is checked against the folder's times.
      ShellReader::Watched(path);
    }
    return wd;
  }

  // Watches a folder and, for a recursive one, breadth first so that the budget goes to
  // the levels nearest the registered folder, its subfolders on the same file system.
  // Links below are not followed. False when the job should stop (limit reached).
  bool WatchTree(const TTarget& t) {
    if (t.Below && static_cast<int>(FAdded.size()) >= J.Budget) {
      LimitHit();
      return false;
    }
    const int wd = Add(t.Path, t.Follow, t.Below);
    if (wd < 0) {
      if (wd == -ENOSPC || wd == -ENOMEM) {
        LimitHit();
        return false;
      }
      return true;  // gone meanwhile, or not readable: nothing to hear from it
    }
    if (!t.Below) return true;
    const bool countsSubfolders = CountsSubfolders(t.Path);
    struct TTask {
      QByteArray Path;
      bool Leaf = false;
    };
    std::deque<TTask> queue{{t.Path, false}};
    bool first = true;
    while (!queue.empty()) {
      if (J.Cancelled) return false;
      TTask task = std::move(queue.front());
      queue.pop_front();
      if (!first) {
        if (static_cast<int>(FAdded.size()) >= J.Budget) {
          LimitHit();
          return false;
        }
        const int below = Add(task.Path, false, true);
        if (below < 0) {
          if (below == -ENOSPC || below == -ENOMEM) {
            LimitHit();
            return false;
          }
          continue;  // gone meanwhile, or not readable: nothing to hear from it
        }
      }
      first = false;
      // Most folders of a large tree are leaves; reading them would cost more than watching.
      if (task.Leaf) continue;
      // A folder being shown is being read for the views as a new registration watches it:
      // its subfolders come from that read, once it has ended, instead of listing it again
      // (on a slow share, once more). Later watches (after changes were lost) list it.
      std::vector<QByteArray> kept;
      if (J.Resolve && task.Path == t.Path &&
          ShellReader::KeptSubfolders(task.Path, kept, ShellReader::NotAnsweringAfter())) {
        const int dfd = open(task.Path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dfd < 0) continue;
        for (const QByteArray& name : kept) {
          struct stat st{};
          const bool statted = countsSubfolders && fstatat(dfd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
          if (countsSubfolders && (!statted || !S_ISDIR(st.st_mode))) continue;
          QByteArray child = Join(task.Path, std::string_view(name.constData(), size_t(name.size())));
          if (J.MountPoints && J.MountPoints->contains(child)) continue;
          queue.push_back({std::move(child), countsSubfolders && statted && st.st_nlink == 2});
        }
        close(dfd);
        continue;
      }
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
        if (J.MountPoints && J.MountPoints->contains(child)) continue;
        queue.push_back({std::move(child), countsSubfolders && statted && st.st_nlink == 2});
      }
      closedir(d);
    }
    return true;
  }

  TShared& S;
  TWatchJob& J;
  std::unordered_set<int> FAdded;  // every watch this job added (the budget counts them)
};

// ---------------------------------------------------------------------------------------
// Lookup batches: what is delivered, with what only the file system can say looked up on
// a worker.

enum TListKind : BYTE {
  lkNone,
  lkReady,   // Pidl is the list
  lkBelow,   // Pidl is a root's list; the object lies below it at Path, from Rel on
  lkParsed,  // the object's path as the desktop parses it
};

struct TListRecipe {
  TListKind Kind = lkNone;
  TPidlPtr Pidl;
  QByteArray Path;
  qsizetype Rel = 0;
  BYTE IdType = itFsEntry;
  bool IsDir = false;
};

TListRecipe Ready(PItemIDList pidl) {
  TListRecipe r;
  r.Kind = lkReady;
  r.Pidl.reset(pidl);
  return r;
}

TListRecipe Parsed(const QByteArray& path, bool isDir) {
  TListRecipe r;
  r.Kind = lkParsed;
  r.Path = path;
  r.IsDir = isDir;
  return r;
}

// The list of `path` in the terms of a root that holds it, with the last ID's flags.
PItemIDList ListIn(const TRoot& root, const QByteArray& path, BYTE flags) {
  if (path == root.Path) return ILClone(root.Base.get());
  const std::string_view rel = View(path).substr(size_t(root.Path.size()) + (root.Path.endsWith('/') ? 0 : 1));
  return AppendIds(root.Base.get(), rel, root.IdType, flags);
}

TListRecipe RecipeIn(const TRoot& root, const QByteArray& path, bool isDir) {
  if (path == root.Path) return Ready(ILClone(root.Base.get()));
  TListRecipe r;
  r.Kind = lkBelow;
  r.Pidl.reset(ILClone(root.Base.get()));
  r.Path = path;
  r.Rel = root.Path.size() + (root.Path.endsWith('/') ? 0 : 1);
  r.IdType = root.IdType;
  r.IsDir = isDir;
  return r;
}

// One item of an announcement.
struct TAnnounced {
  // As given.
  TPidlPtr Pidl;
  QByteArray Path;  // a path given as such
  bool HasValue = false;
  DWORD Value = 0;  // SHCNF_DWORD
  // Looked up: the path the kernel's watches know it by (also for a list), the flags of
  // its ID, and its list as the desktop parses the path.
  QByteArray Resolved;
  BYTE Flags = 0;
  TPidlPtr ParsedList;
};

struct TStep {
  enum TKind : BYTE { skPost, skSelfMoved, skAnnounce, skDrives };
  TKind Kind = skPost;
  // skPost: one change for one registration.
  ULONG RegId = 0;
  LONG Event = 0;
  TListRecipe Lists[2];
  // skSelfMoved: a registered folder moved; where it went is looked for by its identities.
  QByteArray Dir;
  std::vector<std::pair<dev_t, ino_t>> Ids;
  std::vector<std::pair<ULONG, TPidlPtr>> Owners;  // registrations whose own folder it is, its list
  // skAnnounce (Event above): the registrations in force then are those before RegsBefore.
  UINT Type = 0;
  ULONG RegsBefore = 0;
  bool NoItems = false;
  TAnnounced Items[2];
  // What the worker found.
  TPidlPtr Built[2];
  QByteArray Found;
  TPidlPtr FoundList;
  std::vector<TMountEntry> Drives;
  std::unordered_set<QByteArray> Removable;
};

bool NeedsLookup(const TStep& s) {
  switch (s.Kind) {
    case TStep::skPost: return s.Lists[0].Kind > lkReady || s.Lists[1].Kind > lkReady;
    case TStep::skAnnounce:
      return s.Items[0].Pidl || !s.Items[0].Path.isEmpty() || s.Items[1].Pidl || !s.Items[1].Path.isEmpty();
    default: return true;
  }
}

struct TBatch {
  std::vector<TStep> Steps;
  bool NeedsLookup = false;
  // Applied only once the registrations made before this one are resolved (an
  // announcement is matched against the registrations' paths).
  ULONG WaitsForRegs = 0;
  TClock::time_point Made;
  std::atomic<bool> Skip{false};  // delivered without it: the worker may stop
  bool Finished = false;          // under TShared::Mutex
};

// Looks up what a batch needs, on a worker thread.
void LookUp(TBatch& b) {
  std::unordered_map<QByteArray, BYTE> flagsOf;
  auto flags = [&](const QByteArray& path, bool isDir) {
    QByteArray key = path;
    key.append(isDir ? '\1' : '\0');
    auto it = flagsOf.find(key);
    if (it == flagsOf.end()) it = flagsOf.emplace(std::move(key), FlagsOf(path, LastName(path), isDir)).first;
    return it->second;
  };
  for (TStep& s : b.Steps) {
    if (b.Skip) return;
    switch (s.Kind) {
      case TStep::skPost:
        for (int i = 0; i < 2; ++i) {
          const TListRecipe& r = s.Lists[i];
          if (r.Kind == lkBelow)
            s.Built[i].reset(AppendIds(r.Pidl.get(), View(r.Path).substr(size_t(r.Rel)), r.IdType, flags(r.Path, r.IsDir)));
          else if (r.Kind == lkParsed)
            s.Built[i].reset(ShellPathToPidl(r.Path, true, r.IsDir));
        }
        break;
      case TStep::skSelfMoved:
        for (const auto& [dev, ino] : s.Ids) {
          s.Found = FindRenamedFolder(s.Dir, dev, ino);
          if (!s.Found.isEmpty()) break;
        }
        if (s.Found == s.Dir) s.Found.clear();
        if (!s.Found.isEmpty()) s.FoundList.reset(ShellPathToPidl(s.Found, true, true));
        break;
      case TStep::skAnnounce: {
        const bool isDir = (s.Event & ~SHCNE_INTERRUPT) & kFolderEvents;
        for (TAnnounced& item : s.Items) {
          QByteArray path = item.Path;
          if (item.Pidl) {
            ShellPidlToPathBytes(item.Pidl.get(), path);
            if (!path.startsWith('/')) path.clear();
            while (path.size() > 1 && path.endsWith('/')) path.chop(1);
          }
          item.Resolved = Canonical(path);
          if (!item.Pidl && !item.Resolved.isEmpty()) {
            item.Flags = FlagsOf(item.Resolved, LastName(item.Resolved), isDir);
            item.ParsedList.reset(ShellPathToPidl(item.Resolved, true, isDir));
          }
        }
        break;
      }
      case TStep::skDrives:
        s.Drives = ShellMounts::CurrentDrives();
        // A device that went is no longer in /sys: whether it was removable is what was
        // known while it was there.
        for (const TMountEntry& m : s.Drives)
          if (ShellMounts::IsRemovableDevice(m.Major, m.Minor)) s.Removable.insert(m.MountPoint);
        break;
    }
  }
}

// ---------------------------------------------------------------------------------------
// The notifier

class TNotifierObject final : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == kReleaseEvent) return true;  // the event's destructor does the work
    return QObject::event(e);
  }
};

// An event of a watch not yet booked, kept for its booking.
struct THeld {
  QByteArray Raw;
  TClock::time_point Since;
};

class TNotifier {
 public:
  int FolderBudget = ShellNotify::kDefaultFolderBudget;

  ULONG Register(HWND wnd, int sources, LONG events, UINT msg, int count, const SHChangeNotifyEntry* entries);
  bool Deregister(ULONG id);
  void Announce(LONG event, UINT flags, const void* item1, const void* item2);
  size_t WatchCount() {
    TakeResults();
    return FWatches.size();
  }
  size_t RegistrationCount() const { return FRegs.size(); }
  bool WaitForWatches(int timeoutMs);
  // Books what the workers handed over, delivers the batches that are looked up and the
  // events kept for watches now booked.
  void TakeResults();

 private:
  // Qt side: created on first need, freed with the application object.
  bool EnsureQt();
  bool EnsureInotify();
  void EnsureMountWatch();
  void ReadEvents();
  // False when the event's watch is not booked.
  bool DispatchEvent(const inotify_event& e);
  void HandleEvent(const inotify_event& e, const QByteArray& dirPath);
  void Hold(const inotify_event& e);
  void ReplayHeld();
  void Overflow();
  void FlushMoves();
  void MountsChanged();

  // Watches
  void StartWatchJob(TRegistration& r, std::shared_ptr<TWatchJob> job);
  void QueueWatch(TRegistration& r, const QByteArray& path, bool follow);
  void StartQueuedWatches();
  bool WatchesPending() const;
  void Book(TRegistration& r, TWatchJob& taken, std::vector<int>& giveBack);
  void DropWatch(TRegistration& r, int wd);
  // Removes a kernel watch unless a result not yet taken holds it.
  void RemoveWatch(int wd);
  void ForgetWatchesBelow(const QByteArray& path, bool includeSelf);
  void RenameWatches(const QByteArray& from, const QByteArray& to);
  void LimitReached(TRegistration& r);
  // Every mount point, so that recursive watches stay on their file system; read again
  // when older than a second, since folders made in a storm each ask.
  std::shared_ptr<const std::unordered_set<QByteArray>> MountPoints();

  // Delivery
  void AddStep(TStep step);
  // Sends the batch being made to be looked up, starts the watches asked for meanwhile and
  // delivers what is ready; every entry point on the UI thread ends with it.
  void Submit();
  void ApplyBatches();
  void ApplyStep(TStep& s, bool looked);
  void ApplyAnnouncement(TStep& s, bool looked);
  void ApplyDrives(TStep& s, bool looked);
  bool ResolvedBefore(ULONG id) const;
  void ArmTimer();
  void Post(TRegistration& r, LONG event, TPidlPtr pidl1, TPidlPtr pidl2);
  // The root of the registration that holds `path`, if any.
  const TRoot* RootFor(TRegistration& r, const QByteArray& path, bool& self);
  void FileSystemChange(LONG event, const QByteArray& path1, const QByteArray& path2, bool isDir,
                        bool selfOnly = false);

  std::shared_ptr<TShared> S = std::make_shared<TShared>();
  std::map<ULONG, std::unique_ptr<TRegistration>> FRegs;
  ULONG FNextId = 1;
  int FFd = -1;
  bool FInotifyFailed = false;
  std::unordered_map<int, TWatch> FWatches;
  std::map<uint32_t, TPendingMove> FMoves;
  std::vector<std::shared_ptr<TWatchJob>> FWatchJobs;  // started, not yet finished and taken
  std::map<ULONG, std::vector<TTarget>> FWatchQueue;    // folders to watch, by registration
  std::deque<THeld> FHeld;
  uint64_t FTaken = 0;  // TShared::Handed at the last take
  std::shared_ptr<TBatch> FOpen;                   // the batch being made
  std::deque<std::shared_ptr<TBatch>> FBatches;    // submitted, in order
  QPointer<TNotifierObject> FObject;
  QPointer<QSocketNotifier> FReader;
  QPointer<QSocketNotifier> FWaker;  // workers handed something over
  QPointer<QTimer> FMoveTimer;
  QPointer<QTimer> FTimer;  // a batch out of patience, events held too long
  int FMountFd = -1;
  QPointer<QSocketNotifier> FMountReader;
  std::vector<TMountEntry> FDrives;
  bool FDrivesKnown = false;
  std::unordered_set<QByteArray> FRemovable;
  std::shared_ptr<const std::unordered_set<QByteArray>> FMountPoints;
  DWORD FMountPointsTick = 0;
};

TNotifier& Notifier() {
  // Lives as long as the process: windows and components may deregister from exit handlers,
  // and workers may still hand over.
  static auto* notifier = new TNotifier;
  return *notifier;
}

bool TNotifier::EnsureQt() {
  if (FObject) return true;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  FObject = new TNotifierObject;
  FObject->setObjectName(QStringLiteral("ShellNotify"));
  FObject->moveToThread(app->thread());
  FObject->setParent(app);
  FMoveTimer = new QTimer(FObject);
  FMoveTimer->setSingleShot(true);
  QObject::connect(FMoveTimer, &QTimer::timeout, FObject, [this] {
    FlushMoves();
    Submit();
  });
  FTimer = new QTimer(FObject);
  FTimer->setSingleShot(true);
  QObject::connect(FTimer, &QTimer::timeout, FObject, [this] { TakeResults(); });
  if (S->WakeFd >= 0) {
    // What was handed over before there was an event loop to wake is still counted there.
    FWaker = new QSocketNotifier(S->WakeFd, QSocketNotifier::Read, FObject);
    FWaker->setObjectName(QStringLiteral("ShellNotify wake-up"));
    QObject::connect(FWaker, &QSocketNotifier::activated, FObject, [this] {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = read(S->WakeFd, &count, sizeof count);
      TakeResults();
    });
  }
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
    // The first poll after opening reports nothing; the drives known to begin with are
    // looked up on a worker (each mount point is asked whether it is there).
    pollfd p{FMountFd, POLLPRI, 0};
    poll(&p, 1, 0);
    TStep s;
    s.Kind = TStep::skDrives;
    AddStep(std::move(s));
  }
  if (!FMountReader && EnsureQt()) {
    FMountReader = new QSocketNotifier(FMountFd, QSocketNotifier::Exception, FObject);
    QObject::connect(FMountReader, &QSocketNotifier::activated, FObject, [this] { MountsChanged(); });
  }
}

// ---------------------------------------------------------------------------------------
// Watches

std::shared_ptr<const std::unordered_set<QByteArray>> TNotifier::MountPoints() {
  const DWORD now = GetTickCount();
  if (!FMountPoints || now - FMountPointsTick > 1000) {
    auto points = std::make_shared<std::unordered_set<QByteArray>>();
    for (const TMountEntry& m : ShellMounts::ParseMountInfo(Xdg::ReadSmallFile("/proc/self/mountinfo", 16 << 20)))
      points->insert(m.MountPoint);
    FMountPoints = std::move(points);
    FMountPointsTick = now;
  }
  return FMountPoints;
}

void TNotifier::StartWatchJob(TRegistration& r, std::shared_ptr<TWatchJob> job) {
  EnsureQt();
  job->RegId = r.Id;
  job->Watch = (r.Sources & SHCNRF_InterruptLevel) != 0;
  if (job->Watch && EnsureInotify()) {
    job->Fd = FFd;
    job->MountPoints = MountPoints();
  }
  if (job->Watch && job->Fd < 0 && !job->Resolve) {
    LimitReached(r);  // no inotify instance to be had
    return;
  }
  FWatchJobs.push_back(job);
  Pool().Queue([shared = S, job] {
    try {
      TWatcher(*shared, *job).Run();
    } catch (...) {
      // Out of memory: the job ends with what it handed over.
      std::lock_guard lock(shared->Mutex);
      job->Finished = true;
      Wake(*shared);
    }
  });
}

void TNotifier::QueueWatch(TRegistration& r, const QByteArray& path, bool follow) {
  FWatchQueue[r.Id].push_back({path, follow, true});
}

// The folders asked for while events were read go to one job per registration.
void TNotifier::StartQueuedWatches() {
  std::map<ULONG, std::vector<TTarget>> queue;
  queue.swap(FWatchQueue);
  for (auto& [id, targets] : queue) {
    auto it = FRegs.find(id);
    if (it == FRegs.end()) continue;
    TRegistration& r = *it->second;
    if (static_cast<int>(r.Wds.size()) >= r.Budget) {
      LimitReached(r);
      continue;
    }
    auto job = std::make_shared<TWatchJob>();
    job->Budget = r.Budget - static_cast<int>(r.Wds.size());
    job->Targets = std::move(targets);
    StartWatchJob(r, std::move(job));
  }
}

// Watch jobs that have not ended, or whose end is not yet taken; those of registrations
// that went count too, until what they watched is given back.
bool TNotifier::WatchesPending() const { return !FWatchJobs.empty(); }

void TNotifier::TakeResults() {
  // Moved out under the lock, booked after it.
  std::vector<std::pair<std::shared_ptr<TWatchJob>, std::unique_ptr<TWatchJob>>> taken;
  {
    std::lock_guard lock(S->Mutex);
    S->WakePosted = false;
    FTaken = S->Handed;
    for (const std::shared_ptr<TWatchJob>& job : FWatchJobs) {
      auto t = std::make_unique<TWatchJob>();
      if (job->Resolved) {
        t->Resolved = true;
        t->Roots = std::move(job->Roots);
        t->EntryPaths = std::move(job->EntryPaths);
        job->Resolved = false;
      }
      t->Added = std::move(job->Added);
      job->Added.clear();
      t->LimitHit = std::exchange(job->LimitHit, false);
      t->Finished = job->Finished;
      if (t->Resolved || !t->Added.empty() || t->LimitHit || t->Finished) taken.emplace_back(job, std::move(t));
    }
  }
  // Live registrations book theirs first, so that a watch that one of them now holds is
  // not given back for a registration that went.
  std::vector<int> giveBack;
  for (auto& [job, t] : taken) {
    auto it = FRegs.find(job->RegId);
    if (it != FRegs.end()) Book(*it->second, *t, giveBack);
  }
  {
    std::lock_guard lock(S->Mutex);
    for (auto& [job, t] : taken)
      for (const TAdded& a : t->Added)
        if (auto u = S->Unbooked.find(a.Wd); u != S->Unbooked.end() && --u->second <= 0) S->Unbooked.erase(u);
  }
  for (auto& [job, t] : taken) {
    if (!FRegs.contains(job->RegId))
      for (const TAdded& a : t->Added) giveBack.push_back(a.Wd);
    if (t->Finished) std::erase(FWatchJobs, job);
  }
  // What nothing else holds goes back to the kernel.
  for (int wd : giveBack)
    if (!FWatches.contains(wd)) RemoveWatch(wd);
  ReplayHeld();
  Submit();
}

void TNotifier::Book(TRegistration& r, TWatchJob& t, std::vector<int>& giveBack) {
  if (t.Resolved && !r.Resolved) {
    r.Roots = std::move(t.Roots);
    for (size_t i = 0; i < r.Entries.size() && i < t.EntryPaths.size(); ++i) r.Entries[i].Path = t.EntryPaths[i];
    r.Resolved = true;
  }
  for (const TAdded& a : t.Added) {
    if (!r.Wds.contains(a.Wd) && a.Capped && static_cast<int>(r.Wds.size()) >= r.Budget) {
      // Jobs that ran side by side found more than the budget allows.
      giveBack.push_back(a.Wd);
      LimitReached(r);
      continue;
    }
    TWatch& w = FWatches[a.Wd];
    // Another path to a folder already watched keeps the path it was first watched by,
    // unless that one went stale.
    if (w.Path.isEmpty()) w.Path = a.Path;
    if (r.Wds.insert(a.Wd).second) ++w.Refs;
  }
  if (t.LimitHit) LimitReached(r);
}

void TNotifier::RemoveWatch(int wd) {
  std::lock_guard lock(S->Mutex);
  if (S->Unbooked.contains(wd)) return;  // whoever takes that result keeps it or gives it back
  inotify_rm_watch(FFd, wd);
  ++S->Removals;
}

void TNotifier::DropWatch(TRegistration& r, int wd) {
  if (!r.Wds.erase(wd)) return;
  auto it = FWatches.find(wd);
  if (it == FWatches.end()) return;
  if (--it->second.Refs <= 0) {
    FWatches.erase(it);
    RemoveWatch(wd);
  }
}

void TNotifier::LimitReached(TRegistration& r) {
  if (r.LimitReported) return;
  r.LimitReported = true;
  const LPCITEMIDLIST where = r.Entries.empty() ? nullptr : r.Entries.front().Pidl.get();
  TStep s;
  s.RegId = r.Id;
  s.Event = SHCNE_UPDATEDIR;
  s.Lists[0] = Ready(where ? ILClone(where) : EmptyList());
  AddStep(std::move(s));
}

void TNotifier::ForgetWatchesBelow(const QByteArray& path, bool includeSelf) {
  std::vector<int> gone;
  for (auto& [wd, w] : FWatches)
    if (IsBelow(w.Path, path) || (includeSelf && w.Path == path)) gone.push_back(wd);
  for (int wd : gone) {
    for (auto& [id, r] : FRegs) r->Wds.erase(wd);
    FWatches.erase(wd);
    RemoveWatch(wd);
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

bool TNotifier::WaitForWatches(int timeoutMs) {
  const auto deadline = TClock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
  for (;;) {
    TakeResults();
    if (!WatchesPending()) return true;
    std::unique_lock lock(S->Mutex);
    if (!S->Published.wait_until(lock, deadline, [&] { return S->Handed != FTaken; })) {
      lock.unlock();
      TakeResults();
      return !WatchesPending();
    }
  }
}

// ---------------------------------------------------------------------------------------
// Registration

ULONG TNotifier::Register(HWND wnd, int sources, LONG events, UINT msg, int count, const SHChangeNotifyEntry* entries) {
  TakeResults();
  if (!IsWindow(wnd) || count < 0 || (count > 0 && !entries)) return 0;
  auto r = std::make_unique<TRegistration>();
  auto job = std::make_shared<TWatchJob>();
  r->Id = FNextId++;
  r->Wnd = wnd;
  r->Sources = sources;
  r->Events = events;
  r->Msg = msg;
  r->Budget = FolderBudget;
  job->Resolve = true;
  job->Budget = r->Budget;
  for (int i = 0; i < count; ++i) {
    TEntry e;
    const LPCITEMIDLIST pidl = entries[i].pidl;
    e.Recursive = entries[i].fRecursive != FALSE;
    if (pidl && ILReadCb(pidl) != 0) {
      e.Pidl.reset(ILClone(pidl));
      if (!e.Pidl) return 0;
    }
    // Only what the list itself says is read here; its paths are the worker's to find.
    TIdView v;
    const bool single = e.Pidl && ILReadCb(ILGetNext(e.Pidl.get())) == 0;
    if (!e.Pidl || (single && ReadShellId(e.Pidl.get(), itRoot, v) && v.Flags == rkComputer)) r->Drives = true;
    TPlace place;
    if (e.Pidl) {
      place.Pidl.reset(ILClone(e.Pidl.get()));
      if (!place.Pidl) return 0;
    }
    place.Recursive = e.Recursive;
    job->Places.push_back(std::move(place));
    r->Entries.push_back(std::move(e));
  }
  TRegistration& reg = *r;
  FRegs.emplace(reg.Id, std::move(r));
  StartWatchJob(reg, std::move(job));
  if ((reg.Sources & SHCNRF_InterruptLevel) && reg.Drives) EnsureMountWatch();
  Submit();
  return reg.Id;
}

bool TNotifier::Deregister(ULONG id) {
  TakeResults();
  auto it = FRegs.find(id);
  if (it == FRegs.end()) return false;
  TRegistration& r = *it->second;
  // Its jobs stop at the next folder; what they hand over is given back when taken.
  for (const std::shared_ptr<TWatchJob>& job : FWatchJobs)
    if (job->RegId == id) job->Cancelled = true;
  FWatchQueue.erase(id);
  const std::vector<int> wds(r.Wds.begin(), r.Wds.end());
  for (int wd : wds) DropWatch(r, wd);
  FRegs.erase(it);
  Submit();
  return true;
}

// ---------------------------------------------------------------------------------------
// Delivery

void TNotifier::AddStep(TStep step) {
  if (!FOpen) FOpen = std::make_shared<TBatch>();
  if (NeedsLookup(step)) FOpen->NeedsLookup = true;
  if (step.Kind == TStep::skAnnounce) FOpen->WaitsForRegs = std::max(FOpen->WaitsForRegs, step.RegsBefore);
  FOpen->Steps.push_back(std::move(step));
}

void TNotifier::Submit() {
  StartQueuedWatches();
  if (FOpen) {
    std::shared_ptr<TBatch> b = std::move(FOpen);
    FOpen.reset();
    b->Made = TClock::now();
    FBatches.push_back(b);
    if (b->NeedsLookup) {
      EnsureQt();
      Pool().Queue([shared = S, b] {
        try {
          LookUp(*b);
        } catch (...) {
          // Out of memory: delivered as if it had not answered.
          b->Skip = true;
        }
        std::lock_guard lock(shared->Mutex);
        b->Finished = true;
        Wake(*shared);
      });
    } else {
      std::lock_guard lock(S->Mutex);
      b->Finished = true;
    }
  }
  ApplyBatches();
  ArmTimer();
}

bool TNotifier::ResolvedBefore(ULONG id) const {
  for (const auto& [regId, r] : FRegs) {
    if (regId >= id) break;
    if (!r->Resolved) return false;
  }
  return true;
}

void TNotifier::ApplyBatches() {
  const TClock::time_point now = TClock::now();
  while (!FBatches.empty()) {
    std::shared_ptr<TBatch> b = FBatches.front();
    bool answered;
    {
      std::lock_guard lock(S->Mutex);
      answered = b->Finished;
    }
    const bool late = now - b->Made >= kPatience;
    if (!late && !(answered && ResolvedBefore(b->WaitsForRegs))) return;
    // Out of patience, a batch goes with what is known without the file system; the
    // worker's answer, when it comes, is not read.
    if (!answered) b->Skip = true;
    const bool looked = answered && !b->Skip;
    FBatches.pop_front();
    for (TStep& s : b->Steps) ApplyStep(s, looked);
  }
}

void TNotifier::ArmTimer() {
  if (!FTimer) return;
  TClock::time_point next = TClock::time_point::max();
  if (!FBatches.empty()) next = FBatches.front()->Made + kPatience;
  if (!FHeld.empty()) next = std::min(next, FHeld.front().Since + kHoldFor);
  if (next == TClock::time_point::max()) {
    FTimer->stop();
    return;
  }
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - TClock::now()).count();
  FTimer->start(static_cast<int>(std::clamp<long long>(ms, 1, 60000)));
}

// A list as the recipe says, from what the worker built or, without it, from what is
// known here.
TPidlPtr BuildList(TListRecipe& r, TPidlPtr& built, bool looked) {
  switch (r.Kind) {
    case lkReady: return TPidlPtr(r.Pidl ? ILClone(r.Pidl.get()) : nullptr);
    case lkBelow:
      if (looked) return std::move(built);
      return TPidlPtr(AppendIds(r.Pidl.get(), View(r.Path).substr(size_t(r.Rel)), r.IdType,
                                GuessedFlags(LastName(r.Path), r.IsDir)));
    case lkParsed: return looked ? std::move(built) : nullptr;
    default: return nullptr;
  }
}

void TNotifier::ApplyStep(TStep& s, bool looked) {
  switch (s.Kind) {
    case TStep::skPost: {
      auto it = FRegs.find(s.RegId);
      if (it == FRegs.end()) return;
      TPidlPtr pidl1 = BuildList(s.Lists[0], s.Built[0], looked);
      TPidlPtr pidl2 = BuildList(s.Lists[1], s.Built[1], looked);
      if (pidl1) Post(*it->second, s.Event, std::move(pidl1), std::move(pidl2));
      return;
    }
    case TStep::skSelfMoved: {
      // A registered folder that was renamed is reported as renamed, with its new name,
      // to the registrations whose own folder it is; otherwise it is gone for them.
      const bool found = looked && !s.Found.isEmpty();
      for (auto& [id, base] : s.Owners) {
        auto it = FRegs.find(id);
        if (it == FRegs.end()) continue;
        TRegistration& r = *it->second;
        if (found && (r.Events & SHCNE_RENAMEFOLDER)) {
          bool self = false;
          const TRoot* root = RootFor(r, s.Found, self);
          TPidlPtr to(root ? ListIn(*root, s.Found, efFolder) : (s.FoundList ? ILClone(s.FoundList.get()) : nullptr));
          Post(r, SHCNE_RENAMEFOLDER, TPidlPtr(ILClone(base.get())), std::move(to));
        } else if (r.Events & SHCNE_RMDIR) {
          Post(r, SHCNE_RMDIR, TPidlPtr(ILClone(base.get())), nullptr);
        }
      }
      return;
    }
    case TStep::skAnnounce: ApplyAnnouncement(s, looked); return;
    case TStep::skDrives: ApplyDrives(s, looked); return;
  }
}

void TNotifier::ApplyDrives(TStep& s, bool looked) {
  // Not answered: the next change of the table is compared with what was known before.
  if (!looked) return;
  if (!FDrivesKnown) {
    FDrives = std::move(s.Drives);
    FRemovable = std::move(s.Removable);
    FDrivesKnown = true;
    return;
  }
  const std::unordered_set<QByteArray>& removable = s.Removable;
  const auto changes = ShellNotify::DriveChanges(FDrives, s.Drives, [&](const TMountEntry& m) {
    return removable.contains(m.MountPoint) || FRemovable.contains(m.MountPoint);
  });
  FDrives = std::move(s.Drives);
  FRemovable = std::move(s.Removable);
  for (const ShellNotify::TDriveChange& c : changes)
    for (auto& [id, rp] : FRegs) {
      TRegistration& r = *rp;
      if (!r.Drives || !(r.Sources & SHCNRF_InterruptLevel) || !(r.Events & c.Event)) continue;
      TPidlPtr computer(MakeRootId(rkComputer));
      TPidlPtr drive(MakeShellId(itDrive, 0, View(c.MountPoint)));
      TPidlPtr list(computer && drive ? ILCombine(computer.get(), drive.get()) : nullptr);
      if (list) Post(r, c.Event, std::move(list), nullptr);
    }
}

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

// One change the file system reported, to every registration one of whose roots holds
// either path. A rename that leaves a registration's places names its far end as the
// desktop would parse it. Matched now, in the order of the disk; the lists are made once
// the objects' flags are looked up.
void TNotifier::FileSystemChange(LONG event, const QByteArray& path1, const QByteArray& path2, bool isDir,
                                 bool selfOnly) {
  for (auto& [id, rp] : FRegs) {
    TRegistration& r = *rp;
    if (!(r.Sources & SHCNRF_InterruptLevel) || !(r.Events & event)) continue;
    bool self1 = false, self2 = false;
    const TRoot* root1 = RootFor(r, path1, self1);
    const TRoot* root2 = path2.isEmpty() ? nullptr : RootFor(r, path2, self2);
    if (!root1 && !root2) continue;
    if (selfOnly && !self1) continue;
    TStep s;
    s.RegId = id;
    s.Event = event;
    s.Lists[0] = root1 ? RecipeIn(*root1, path1, isDir) : Parsed(path1, isDir);
    if (!path2.isEmpty()) s.Lists[1] = root2 ? RecipeIn(*root2, path2, isDir) : Parsed(path2, isDir);
    // Once a registered folder itself is deleted or moved away, later news of it (the
    // kernel's own report on the folder's watch) is not repeated.
    if (self1 && (event & (SHCNE_RMDIR | SHCNE_RENAMEFOLDER))) const_cast<TRoot*>(root1)->Gone = true;
    AddStep(std::move(s));
  }
}

// ---------------------------------------------------------------------------------------
// Reading the kernel's events

void TNotifier::ReadEvents() {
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
      if (!DispatchEvent(*e)) Hold(*e);
    }
  }
  if (!FMoves.empty() && FMoveTimer) FMoveTimer->start(10);
  Submit();
}

bool TNotifier::DispatchEvent(const inotify_event& e) {
  QByteArray dir;
  if (e.wd >= 0) {
    auto w = FWatches.find(e.wd);
    if (w == FWatches.end()) return false;
    if (e.mask & IN_IGNORED) {
      // The kernel dropped the watch (folder deleted, file system unmounted).
      for (auto& [id, r] : FRegs) r->Wds.erase(e.wd);
      FWatches.erase(w);
      return true;
    }
    dir = w->second.Path;
    if (dir.isEmpty()) return true;
  }
  HandleEvent(e, dir);
  return true;
}

// The kernel reports on a watch as soon as a worker has added it, which may be before the
// watch is booked here: such events are kept, and handled in their order once it is. An
// event of a watch that no worker holds is one that was removed, and goes.
void TNotifier::Hold(const inotify_event& e) {
  {
    std::lock_guard lock(S->Mutex);
    if (!S->Unbooked.contains(e.wd) && S->Adding == 0) return;
  }
  if (FHeld.size() >= kMostHeld) {
    FHeld.clear();
    Overflow();
    return;
  }
  FHeld.push_back({QByteArray(reinterpret_cast<const char*>(&e), qsizetype(sizeof(inotify_event) + e.len)),
                   TClock::now()});
}

void TNotifier::ReplayHeld() {
  if (FHeld.empty()) return;
  std::deque<THeld> held;
  held.swap(FHeld);
  const TClock::time_point now = TClock::now();
  std::vector<bool> mayCome(held.size());
  {
    std::lock_guard lock(S->Mutex);
    for (size_t i = 0; i < held.size(); ++i) {
      const auto* e = reinterpret_cast<const inotify_event*>(held[i].Raw.constData());
      mayCome[i] = S->Unbooked.contains(e->wd) || (S->Adding > 0 && now - held[i].Since < kHoldFor);
    }
  }
  for (size_t i = 0; i < held.size(); ++i) {
    alignas(inotify_event) char copy[sizeof(inotify_event) + NAME_MAX + 1 + alignof(inotify_event)];
    const qsizetype size = std::min<qsizetype>(held[i].Raw.size(), qsizetype(sizeof copy));
    std::memcpy(copy, held[i].Raw.constData(), size_t(size));
    const auto* e = reinterpret_cast<const inotify_event*>(copy);
    if (FWatches.contains(e->wd))
      DispatchEvent(*e);
    else if (mayCome[i])
      FHeld.push_back(std::move(held[i]));
  }
  if (!FMoves.empty() && FMoveTimer && !FMoveTimer->isActive()) FMoveTimer->start(10);
}

// Changes were lost: every registration that listens to the file system hears that its
// folder changed, and recursive ones pick up subfolders they did not see made.
void TNotifier::Overflow() {
  FlushMoves();
  for (auto& [id, rp] : FRegs) {
    TRegistration& r = *rp;
    if (!(r.Sources & SHCNRF_InterruptLevel)) continue;
    const LPCITEMIDLIST where = r.Entries.empty() ? nullptr : r.Entries.front().Pidl.get();
    TStep s;
    s.RegId = id;
    s.Event = SHCNE_UPDATEDIR;
    s.Lists[0] = Ready(where ? ILClone(where) : EmptyList());
    AddStep(std::move(s));
    for (TRoot& root : r.Roots)
      if (root.Recursive && !root.Gone) QueueWatch(r, root.Path, true);
  }
}

void TNotifier::HandleEvent(const inotify_event& e, const QByteArray& dir) {
  if (e.mask & IN_Q_OVERFLOW) {
    Overflow();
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
    if (e.mask & IN_MOVE_SELF) {
      // Where it went is looked for in its old parent on a worker; the registrations whose
      // own folder it is are told once that is known, and it is gone for them from now on.
      TStep s;
      s.Kind = TStep::skSelfMoved;
      s.Dir = dir;
      for (auto& [id, rp] : FRegs) {
        TRegistration& r = *rp;
        if (!(r.Sources & SHCNRF_InterruptLevel)) continue;
        for (const TRoot& root : r.Roots)
          if (root.Path == dir && !root.Gone && root.Ino) s.Ids.emplace_back(root.Dev, root.Ino);
        bool self = false;
        const TRoot* root = RootFor(r, dir, self);
        if (!root || !self || !(r.Events & (SHCNE_RENAMEFOLDER | SHCNE_RMDIR))) continue;
        s.Owners.emplace_back(id, TPidlPtr(ILClone(root->Base.get())));
        const_cast<TRoot*>(root)->Gone = true;
      }
      if (!s.Owners.empty()) AddStep(std::move(s));
      // A folder renamed inside a recursive registration's places was followed to its new
      // name; any other moved folder is out of reach and its watches go.
      const bool followed = std::any_of(FRegs.begin(), FRegs.end(), [&](const auto& r) {
        return std::any_of(r.second->Roots.begin(), r.second->Roots.end(),
                           [&](const TRoot& root) { return root.Recursive && IsBelow(dir, root.Path); });
      });
      if (!followed) ForgetWatchesBelow(dir, true);
    } else {
      FileSystemChange(SHCNE_RMDIR, dir, {}, true, true);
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
            if (from.isEmpty() || !IsBelow(from, root.Path)) QueueWatch(*r, path, false);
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
            QueueWatch(*r, path, false);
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
  if (FMoves.empty()) return;
  std::map<uint32_t, TPendingMove> moves;
  moves.swap(FMoves);
  for (auto& [cookie, m] : moves) {
    FileSystemChange(m.IsDir ? SHCNE_RMDIR : SHCNE_DELETE, m.Path, {}, m.IsDir);
    if (m.IsDir) ForgetWatchesBelow(m.Path, true);
  }
}

void TNotifier::MountsChanged() {
  // Every mount point is asked whether it is there, on a worker.
  TStep s;
  s.Kind = TStep::skDrives;
  AddStep(std::move(s));
  Submit();
}

// ---------------------------------------------------------------------------------------
// Announcements

// Whether an announced item concerns a registered place.
bool EntryHolds(const TEntry& e, const TPidlPtr& pidl, const QByteArray& path) {
  if (!e.Pidl) return true;  // the desktop: the whole namespace
  if (!e.Path.isEmpty() && !path.isEmpty())
    return path == e.Path || ParentOf(path) == e.Path || (e.Recursive && IsBelow(path, e.Path));
  int depth = 0;
  return pidl && ListStartsWith(pidl.get(), e.Pidl.get(), depth) && (depth <= 1 || e.Recursive);
}

void TNotifier::Announce(LONG event, UINT flags, const void* item1, const void* item2) {
  TakeResults();
  TStep s;
  s.Kind = TStep::skAnnounce;
  s.Event = event;
  s.Type = flags & SHCNF_TYPE;
  s.RegsBefore = FNextId;
  s.NoItems = !item1 && !item2;
  const void* given[2] = {item1, item2};
  for (int i = 0; i < 2; ++i) {
    TAnnounced& item = s.Items[i];
    if (!given[i]) continue;
    switch (s.Type) {
      case SHCNF_IDLIST: item.Pidl.reset(ILClone(static_cast<LPCITEMIDLIST>(given[i]))); break;
      case SHCNF_PATHW: item.Path = TextToPathBytes(QString::fromUtf16(static_cast<const char16_t*>(given[i]))); break;
      case SHCNF_PATHA: item.Path = QByteArray(static_cast<const char*>(given[i])); break;
      case SHCNF_DWORD:
        item.HasValue = true;
        item.Value = static_cast<DWORD>(reinterpret_cast<uintptr_t>(given[i]));
        break;
      default: break;
    }
    if (!item.Path.startsWith('/')) item.Path.clear();
    while (item.Path.size() > 1 && item.Path.endsWith('/')) item.Path.chop(1);
  }
  AddStep(std::move(s));
  Submit();
}

// The announcement's items, with their paths as looked up (or, without an answer, as
// given), matched against the registrations that were in force when it was made.
void TNotifier::ApplyAnnouncement(TStep& s, bool looked) {
  const LONG kind = s.Event & ~SHCNE_INTERRUPT;
  const bool isDir = kind & kFolderEvents;
  const int source = s.Event & SHCNE_INTERRUPT ? SHCNRF_InterruptLevel : SHCNRF_ShellLevel;
  QByteArray paths[2];
  for (int i = 0; i < 2; ++i) paths[i] = looked ? s.Items[i].Resolved : s.Items[i].Path;
  for (auto& [id, rp] : FRegs) {
    if (id >= s.RegsBefore) break;
    TRegistration& r = *rp;
    if (!(r.Sources & source) || !(r.Events & kind)) continue;
    bool match = (kind & kGlobalEvents) || (kind & kDriveEvents && r.Drives) || s.Type == SHCNF_DWORD || s.NoItems;
    for (const TEntry& e : r.Entries)
      match = match || EntryHolds(e, s.Items[0].Pidl, paths[0]) || EntryHolds(e, s.Items[1].Pidl, paths[1]);
    if (!match) continue;
    auto listOf = [&](int i) -> PItemIDList {
      const TAnnounced& item = s.Items[i];
      if (item.Pidl) return ILClone(item.Pidl.get());
      if (item.HasValue) return DwordList(item.Value);
      if (paths[i].isEmpty()) return nullptr;
      bool self = false;
      if (const TRoot* root = RootFor(r, paths[i], self))
        return ListIn(*root, paths[i], looked ? item.Flags : GuessedFlags(LastName(paths[i]), isDir));
      return looked && item.ParsedList ? ILClone(item.ParsedList.get()) : nullptr;
    };
    Post(r, kind, TPidlPtr(listOf(0)), TPidlPtr(listOf(1)));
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

TWatchBelowMeanwhile::TWatchBelowMeanwhile() = default;
TWatchBelowMeanwhile::~TWatchBelowMeanwhile() = default;

bool WaitForWatches(int timeoutMs) { return Notifier().WaitForWatches(timeoutMs); }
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
