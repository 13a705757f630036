// How folders are read (see ShellReader.h for the rules). In this file, from the bottom up:
// the worker pool, the hand-over to the GUI thread and its budget, a folder's read, the
// listings kept and when they are dropped, changes applied child by child, and the
// has-children probes.
#include "platform/shell/ShellReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <unordered_map>

#include "platform/shell/ShellNamespace.h"

namespace ShellReader {

namespace {

using TClock = std::chrono::steady_clock;

std::atomic<int> sBudgetMs{100};
std::atomic<int> sNotAnsweringMs{10000};

std::atomic<uint64_t> sListings{0}, sLookups{0}, sProbes{0};
// Work started and not yet handed over to the GUI thread.
std::atomic<size_t> sPending{0};

bool IsDesktop(LPCITEMIDLIST pidl) { return ILGetSize(pidl) <= sizeof(USHORT); }

QByteArray KeyOf(LPCITEMIDLIST pidl) {
  return QByteArray(reinterpret_cast<const char*>(pidl), qsizetype(ILGetSize(pidl)));
}

// ---------------------------------------------------------------------------------------
// Workers. Threads are made as jobs come and none is idle, so a job never waits behind one
// stuck in the kernel; an idle thread ends after a while. The pool's state outlives the
// program's end for threads still stuck then: nothing waits for them.

class TPool {
 public:
  void Queue(std::function<void()> job) {
    std::unique_lock lock(FMutex);
    if (FClosing) return;
    FJobs.push_back(std::move(job));
    if (FIdle > 0) {
      FWake.notify_one();
      return;
    }
    try {
      std::thread([this] { Serve(); }).detach();
      ++FThreads;
    } catch (const std::system_error&) {
      // No thread to be had: a thread that finishes its job takes this one. With none at
      // all, the job runs here, rather than never.
      if (FThreads == 0) {
        auto run = std::move(FJobs.back());
        FJobs.pop_back();
        lock.unlock();
        run();
      }
    }
  }

 private:
  void Serve() {
    std::unique_lock lock(FMutex);
    for (;;) {
      while (FJobs.empty()) {
        ++FIdle;
        const bool woken = FWake.wait_for(lock, std::chrono::seconds(30), [this] { return !FJobs.empty(); });
        --FIdle;
        if (!woken) {
          --FThreads;
          return;
        }
      }
      auto job = std::move(FJobs.front());
      FJobs.pop_front();
      ++FBusy;
      lock.unlock();
      job();
      job = nullptr;  // what the job holds goes before the thread waits again
      lock.lock();
      if (--FBusy == 0) FIdleAll.notify_all();
    }
  }

 public:
  // The program ends: no job starts any more, and the jobs running are given a moment to
  // end before the program's objects go, so that none of them uses one that is gone. A job
  // stuck in the kernel is not waited for beyond that moment.
  void Close(std::chrono::milliseconds grace) {
    std::unique_lock lock(FMutex);
    FClosing = true;
    FJobs.clear();
    FIdleAll.wait_for(lock, grace, [this] { return FBusy == 0; });
  }
  bool Closing() {
    std::lock_guard lock(FMutex);
    return FClosing;
  }

  std::mutex FMutex;
  std::condition_variable FWake;
  std::condition_variable FIdleAll;
  std::deque<std::function<void()>> FJobs;
  int FIdle = 0;
  int FThreads = 0;
  int FBusy = 0;
  bool FClosing = false;
};

TPool& Pool() {
  // Never destroyed: a thread stuck in the kernel at the end of the program still uses it.
  static TPool* pool = [] {
    auto* p = new TPool;
    // A child made by fork has none of the parent's workers (and may find the lock held
    // by one of them): it starts with a pool of its own, empty.
    // The old state is left as it is, not destroyed: its condition variables still
    // count the parent's waiters, which would never come to be woken here.
    pthread_atfork(nullptr, nullptr, [] {
      new (&Pool()) TPool;
      sPending = 0;
    });
    return p;
  }();
  return *pool;
}

// ---------------------------------------------------------------------------------------
// The GUI thread: hand-over and budget.

bool HaveGui() { return QCoreApplication::instance() != nullptr; }

bool OnGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

class TGui {
 public:
  // Runs `f` on the GUI thread at its next turn. Dropped when there is no GUI thread (any
  // more).
  void Post(std::function<void()> f) {
    std::lock_guard lock(FMutex);
    QObject* receiver = Receiver();
    if (!receiver) return;
    QMetaObject::invokeMethod(receiver, std::move(f), Qt::QueuedConnection);
  }

  // What the GUI thread may still wait before its next turn, in nanoseconds.
  int64_t Remaining() {
    if (!FResetQueued) {
      FResetQueued = true;
      FUsed = 0;
      Post([this] {
        FUsed = 0;
        FResetQueued = false;
      });
    }
    return std::max<int64_t>(0, int64_t(sBudgetMs.load()) * 1000000 - FUsed);
  }
  void Spend(int64_t ns) { FUsed += ns; }
  void Renew() {
    Remaining();  // a renewal at the next turn is queued
    FUsed = 0;
  }
  // A wait that may turn the event loop inside it (and so start the budget afresh): what
  // it waited is charged all the same, and the budget starts afresh at the next real turn.
  void Nested(const std::function<void(int)>& wait) {
    const int64_t left = Remaining();
    const int64_t used = FUsed;
    const auto start = TClock::now();
    wait(int(left / 1000000));
    FUsed = used + std::chrono::duration_cast<std::chrono::nanoseconds>(TClock::now() - start).count();
    if (!FResetQueued) {
      FResetQueued = true;
      Post([this] {
        FUsed = 0;
        FResetQueued = false;
      });
    }
  }

 private:
  QObject* Receiver() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return nullptr;
    if (!FReceiver || FApp != app) {
      // One receiver per application object, made for the application's thread; it goes
      // with the application.
      auto* receiver = new QObject;
      receiver->moveToThread(app->thread());
      receiver->setParent(app);
      FReceiver = receiver;
      FApp = app;
      static bool closeRegistered = false;
      if (!std::exchange(closeRegistered, true)) qAddPostRoutine([] { Pool().Close(std::chrono::milliseconds(1000)); });
    }
    return FReceiver.data();
  }

  std::mutex FMutex;
  QPointer<QObject> FReceiver;
  QCoreApplication* FApp = nullptr;
  // Used on the GUI thread only.
  int64_t FUsed = 0;
  bool FResetQueued = false;
};

TGui& Gui() {
  static TGui* gui = new TGui;
  return *gui;
}

// Waits on `cv` until `done` holds: on the GUI thread within what is left of its budget
// (and charged to it), elsewhere for ever.
template <class Done>
bool WaitBudgeted(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Done done) {
  if (done()) return true;
  if (!OnGuiThread()) {
    cv.wait(lock, done);
    return true;
  }
  const int64_t remaining = Gui().Remaining();
  if (remaining <= 0) return false;
  const auto start = TClock::now();
  const bool ok = cv.wait_for(lock, std::chrono::nanoseconds(remaining), done);
  Gui().Spend(std::chrono::duration_cast<std::chrono::nanoseconds>(TClock::now() - start).count());
  return ok;
}

// Why the file-system folder at `path` cannot be listed, in words; empty when it can.
QString FolderProblem(const QByteArray& path, int& error) {
  struct stat st{};
  error = 0;
  if (stat(path.constData(), &st) != 0) {
    error = errno;
  } else if (!S_ISDIR(st.st_mode)) {
    error = ENOTDIR;
    return QStringLiteral("it is a file, not a folder");
  } else {
    return QString();
  }
  switch (error) {
    case ENOENT: return QStringLiteral("there is no such folder");
    case ENOTDIR: return QStringLiteral("a part of the path is a file, not a folder");
    case EACCES:
    case EPERM: return QStringLiteral("permission to read it is denied");
    default: return QString::fromLocal8Bit(strerror(error));
  }
}

QString OpenProblem(int error) {
  switch (error) {
    case EACCES:
    case EPERM: return QStringLiteral("permission to read it is denied");
    case ENOENT: return QStringLiteral("there is no such folder");
    case ENOTDIR: return QStringLiteral("it is a file, not a folder");
    default: return QString::fromLocal8Bit(strerror(error));
  }
}

// The flags of a child as the folder sees it (no probing: folder, hidden).
BYTE FlagsOf(IShellFolder* folder, LPCITEMIDLIST id) {
  ULONG a = SFGAO_FOLDER | SFGAO_HIDDEN;
  LPCITEMIDLIST ids[1] = {id};
  if (FAILED(folder->GetAttributesOf(1, ids, &a))) a = 0;
  BYTE flags = 0;
  if (a & SFGAO_FOLDER) flags |= cfFolder;
  if (a & SFGAO_HIDDEN) flags |= cfHidden;
  return flags;
}

// The find data of file-system children, read together (one statx each).
void ReadData(IShellFolder* folder, std::vector<TChild>& children, size_t from) {
  const size_t n = children.size() - from;
  if (n == 0) return;
  std::vector<LPCITEMIDLIST> ids(n);
  for (size_t i = 0; i < n; ++i) ids[i] = children[from + i].Id.get();
  std::vector<WIN32_FIND_DATAW> data(n);
  std::vector<HRESULT> results(n, E_FAIL);
  if (FAILED(SHGetDataFromIDListsW(folder, UINT(n), ids.data(), data.data(), results.data()))) return;
  sLookups += n;
  for (size_t i = 0; i < n; ++i) {
    if (FAILED(results[i])) continue;
    children[from + i].Data = FromFindData(data[i]);
    children[from + i].Flags |= cfHasData;
  }
}

// Now, by the coarse clock that stamps the times of files and folders.
int64_t CoarseNowNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME_COARSE, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool SameChild(IShellFolder* folder, LPCITEMIDLIST a, LPCITEMIDLIST b) {
  const HRESULT hr = folder->CompareIDs(0, a, b);
  return SUCCEEDED(hr) && short(HRESULT_CODE(hr)) == 0;
}

// The name of a child of the file system (empty for any other, or a position out of range).
std::string_view EntryName(const std::vector<TChild>& children, size_t at) {
  ShellIds::TIdView v;
  if (at < children.size() && children[at].Id && ReadShellId(children[at].Id.get(), ShellIds::itFsEntry, v))
    return v.Data;
  return {};
}

// Positions of children by their names: an open-addressed table of the positions alone (4
// bytes a slot, at most half of them used), the names read from the children themselves
// when compared. Every position in it names a child of the file system that is in place
// when the table is used.
class TNameIndex {
 public:
  void Clear() {
    std::vector<uint32_t>().swap(FSlots);
    FCount = 0;
  }
  void Reserve(size_t count, const std::vector<TChild>& children) {
    if (count * 2 > FSlots.size()) Rehash(std::bit_ceil(std::max<size_t>(count * 2, 16)), children);
  }
  // `name` is at `at` (it was elsewhere, or not in the table).
  void Set(std::string_view name, size_t at, const std::vector<TChild>& children) {
    if (name.empty() || at >= kEmpty) return;
    if ((FCount + 1) * 2 > FSlots.size()) Rehash(std::max<size_t>(16, FSlots.size() * 2), children);
    for (size_t i = Home(name);; i = (i + 1) & (FSlots.size() - 1)) {
      if (FSlots[i] == kEmpty) {
        FSlots[i] = uint32_t(at);
        ++FCount;
        return;
      }
      if (EntryName(children, FSlots[i]) == name) {
        FSlots[i] = uint32_t(at);
        return;
      }
    }
  }
  ptrdiff_t Find(std::string_view name, const std::vector<TChild>& children) const {
    const ptrdiff_t slot = SlotOf(name, children);
    return slot < 0 ? -1 : ptrdiff_t(FSlots[size_t(slot)]);
  }
  void Erase(std::string_view name, const std::vector<TChild>& children) {
    const ptrdiff_t found = SlotOf(name, children);
    if (found < 0) return;
    // The entries after it move back over the hole where their probe would pass it.
    const size_t mask = FSlots.size() - 1;
    size_t hole = size_t(found);
    for (size_t j = (hole + 1) & mask; FSlots[j] != kEmpty; j = (j + 1) & mask) {
      const size_t home = Home(EntryName(children, FSlots[j]));
      const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
      if (stays) continue;
      FSlots[hole] = FSlots[j];
      hole = j;
    }
    FSlots[hole] = kEmpty;
    --FCount;
  }

 private:
  static constexpr size_t kEmpty = UINT32_MAX;
  size_t Home(std::string_view name) const { return std::hash<std::string_view>()(name) & (FSlots.size() - 1); }
  ptrdiff_t SlotOf(std::string_view name, const std::vector<TChild>& children) const {
    if (FSlots.empty() || name.empty()) return -1;
    for (size_t i = Home(name);; i = (i + 1) & (FSlots.size() - 1)) {
      if (FSlots[i] == kEmpty) return -1;
      if (EntryName(children, FSlots[i]) == name) return ptrdiff_t(i);
    }
  }
  void Rehash(size_t size, const std::vector<TChild>& children) {
    std::vector<uint32_t> old(size, static_cast<uint32_t>(kEmpty));
    old.swap(FSlots);
    FCount = 0;
    for (uint32_t at : old)
      if (at != kEmpty) Set(EntryName(children, at), at, children);
  }
  std::vector<uint32_t> FSlots;
  size_t FCount = 0;
};

}  // namespace

int Budget() { return sBudgetMs.load(); }

void RenewBudget() {
  if (OnGuiThread()) Gui().Renew();
}

void WaitWithinBudget(const std::function<void(int)>& wait) {
  if (OnGuiThread())
    Gui().Nested(wait);
  else
    wait(sBudgetMs.load());
}
void SetBudget(int ms) { sBudgetMs = std::max(0, ms); }
int NotAnsweringAfter() { return sNotAnsweringMs.load(); }
void SetNotAnsweringAfter(int ms) { sNotAnsweringMs = std::max(0, ms); }

void ToFindData(const TChildData& data, WIN32_FIND_DATAW& fd) {
  std::memset(&fd, 0, sizeof fd);
  fd.dwFileAttributes = data.Attributes;
  fd.ftCreationTime = data.Creation;
  fd.ftLastAccessTime = data.Access;
  fd.ftLastWriteTime = data.Write;
  fd.nFileSizeHigh = DWORD(data.Size >> 32);
  fd.nFileSizeLow = DWORD(data.Size & 0xFFFFFFFFu);
}

TChildData FromFindData(const WIN32_FIND_DATAW& fd) {
  TChildData d;
  d.Attributes = fd.dwFileAttributes;
  d.Creation = fd.ftCreationTime;
  d.Access = fd.ftLastAccessTime;
  d.Write = fd.ftLastWriteTime;
  d.Size = (uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
  return d;
}

// ---------------------------------------------------------------------------------------
// A folder's listing

std::atomic<uint64_t> sListingSerial{0};

// A copy of a child with an ID of its own (null when there is no memory for it).
TChild CopyOf(const TChild& c) {
  TChild copy;
  copy.Id.reset(ILClone(c.Id.get()));
  copy.Data = c.Data;
  copy.Flags = c.Flags;
  return copy;
}

struct TListing::TImpl {
  mutable std::mutex Mutex;
  std::condition_variable Changed;
  TReadState State = rsReading;
  bool Opened = false;
  HRESULT Error = S_OK;
  QString Problem;
  TClock::time_point Started = TClock::now();
  // When the last read of a folder of the file system began, by the clock the file system
  // stamps its changes with (0: none began yet).
  int64_t ReadStartNs = 0;
  const uint64_t Serial = ++sListingSerial;
  uint64_t Version = 0;
  uint64_t Rebuilds = 0;
  std::vector<TChild> Children;
  // The changes child by child since version JournalFrom, each with the version it made:
  // a reader that stands at JournalFrom or later learns what changed since from here.
  struct TJournalEntry {
    uint64_t Version;
    std::optional<TChild> Was;  // the child as it was before, when there was one
    std::optional<TChild> Now;  // the child now; none: removed
  };
  static constexpr size_t kJournalMax = 4096;
  std::deque<TJournalEntry> Journal;
  uint64_t JournalFrom = 0;
  // Changes of children not yet applied, in the order they came, and whether a worker is
  // applying them; reads again requested meanwhile.
  struct TEvent {
    TPidlPtr Id;
    bool Removed = false;
  };
  std::deque<TEvent> Events;
  bool Draining = false;
  int Updates = 0;
  bool ChangedWhileReading = false;
  bool Rereading = false;
  // Hand-over to the GUI thread: one queued call at a time.
  std::atomic<bool> PostQueued{false};
  // GUI thread only.
  std::vector<std::weak_ptr<std::function<void()>>> Subscribers;
  // Has-children questions waiting for the read to end: the flags and who asked.
  std::vector<std::pair<DWORD, std::function<void(bool)>>> Answers;
  bool HandedOver = false;  // the end of the first read was handed over (sPending)
  // Positions of the children of the file system by name, made when first asked for: the
  // children read since are added to it, and it is made again after children were removed
  // or replaced (Rebuilds), which moves the rest.
  TNameIndex NameIndex;
  size_t Indexed = 0;
  uint64_t IndexRebuilds = ~uint64_t(0);
  bool IndexStale = false;  // a child was replaced by a new copy of it

  // Under Mutex: the children changed in a way that is not told child by child.
  void ChangedWhole() {
    ++Version;
    Journal.clear();
    JournalFrom = Version;
  }
  // Under Mutex: the child that `was` (none: it is new) is now `now` (none: removed). `was`
  // is the listing's own, taken from it.
  void ChangedChild(std::optional<TChild> was, const TChild* now) {
    ++Version;
    TJournalEntry e{Version, std::move(was), std::nullopt};
    if (now) {
      e.Now = CopyOf(*now);
      if (!e.Now->Id) {
        ChangedWhole();  // out of memory: the readers take it all again
        return;
      }
    }
    Journal.push_back(std::move(e));
    if (Journal.size() > kJournalMax) {
      JournalFrom = Journal.front().Version;
      Journal.pop_front();
    }
  }

  // Under Mutex: where the child `id` is, or -1.
  ptrdiff_t PositionOf(IShellFolder* folder, LPCITEMIDLIST id) {
    ShellIds::TIdView v;
    if (ReadShellId(id, ShellIds::itFsEntry, v)) {
      if (const TChild* c = ChildNamed(v.Data)) return c - Children.data();
      // A child of the file system is found by its name; else compared one by one.
      if (!Children.empty() && ReadShellId(Children.front().Id.get(), ShellIds::itFsEntry, v)) return -1;
    }
    for (size_t i = 0; i < Children.size(); ++i)
      if (SameChild(folder, Children[i].Id.get(), id)) return ptrdiff_t(i);
    return -1;
  }

  // Under Mutex: the child `id` is gone (no `now`) or is `now` (new or changed).
  void Apply(IShellFolder* folder, LPCITEMIDLIST id, std::optional<TChild>& now) {
    const ptrdiff_t at = PositionOf(folder, id);
    if (!now) {
      if (at < 0) return;
      // The last child takes the place of the one removed, so that nothing else moves;
      // the index of names follows.
      const size_t i = size_t(at), last = Children.size() - 1;
      const bool indexed = IndexRebuilds == Rebuilds && !IndexStale && Indexed == Children.size();
      if (indexed) {
        NameIndex.Erase(EntryName(Children, i), Children);
        if (i != last) NameIndex.Erase(EntryName(Children, last), Children);
      }
      TChild was = std::move(Children[i]);
      if (i != last) Children[i] = std::move(Children[last]);
      Children.pop_back();
      if (indexed && i != last) NameIndex.Set(EntryName(Children, i), i, Children);
      ++Rebuilds;
      if (indexed) {
        IndexRebuilds = Rebuilds;
        Indexed = Children.size();
      }
      ChangedChild(std::move(was), nullptr);
    } else if (at >= 0) {
      const bool indexed = IndexRebuilds == Rebuilds && !IndexStale && Indexed == Children.size();
      if (indexed) NameIndex.Erase(EntryName(Children, size_t(at)), Children);
      TChild was = std::move(Children[size_t(at)]);
      Children[size_t(at)] = std::move(*now);
      const std::string_view name = indexed ? EntryName(Children, size_t(at)) : std::string_view();
      if (!name.empty())
        NameIndex.Set(name, size_t(at), Children);
      else
        IndexStale = true;
      ChangedChild(std::move(was), &Children[size_t(at)]);
    } else {
      Children.push_back(std::move(*now));
      IndexNewChildren();
      ChangedChild(std::nullopt, &Children.back());
    }
    Changed.notify_all();
  }

  // Under Mutex: once the index of names has been asked for, the reader keeps it up to date
  // as children come, so that the thread that asks next (the GUI thread, for the details of
  // rows) finds it made.
  void IndexNewChildren() {
    if (IndexRebuilds != Rebuilds || IndexStale || Indexed > Children.size()) return;
    for (; Indexed < Children.size(); ++Indexed) NameIndex.Set(EntryName(Children, Indexed), Indexed, Children);
  }

  // Under Mutex.
  const TChild* ChildNamed(std::string_view name) {
    if (IndexRebuilds != Rebuilds || IndexStale || Indexed > Children.size()) {
      NameIndex.Clear();
      Indexed = 0;
      IndexRebuilds = Rebuilds;
      IndexStale = false;
    }
    if (Indexed < Children.size()) {
      NameIndex.Reserve(Children.size(), Children);
      for (; Indexed < Children.size(); ++Indexed) NameIndex.Set(EntryName(Children, Indexed), Indexed, Children);
    }
    const ptrdiff_t at = NameIndex.Find(name, Children);
    return at < 0 ? nullptr : &Children[size_t(at)];
  }
};

TListing::~TListing() = default;

TReadState TListing::State() const {
  std::lock_guard lock(FImpl->Mutex);
  return FImpl->State;
}

HRESULT TListing::Error() const {
  std::lock_guard lock(FImpl->Mutex);
  return FImpl->Error;
}

QString TListing::Problem() const {
  std::lock_guard lock(FImpl->Mutex);
  return FImpl->Problem;
}

bool TListing::Opened() const {
  std::lock_guard lock(FImpl->Mutex);
  return FImpl->Opened;
}

int64_t TListing::ReadingFor() const {
  std::lock_guard lock(FImpl->Mutex);
  if (FImpl->State != rsReading) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - FImpl->Started).count();
}

uint64_t TListing::Version() const {
  std::lock_guard lock(FImpl->Mutex);
  return FImpl->Version;
}

size_t TListing::Take(size_t from, DWORD enumFlags, const std::function<void(TPidlPtr, const TChild&)>& take,
                      TTakeState* state, size_t most) const {
  std::lock_guard lock(FImpl->Mutex);
  if (state)
    *state = {FImpl->State, FImpl->Rebuilds, TMark{FImpl->Serial, FImpl->Version}, FImpl->Children.size()};
  const size_t size = FImpl->Children.size();
  if (from >= size) return size;
  const size_t n = from + std::min(most, size - from);
  for (size_t i = from; i < n; ++i) {
    const TChild& c = FImpl->Children[i];
    if (!Passes(c.Flags, enumFlags)) continue;
    TPidlPtr id(ILClone(c.Id.get()));
    if (id) take(std::move(id), c);
  }
  return n;
}

bool TListing::AnyPasses(DWORD enumFlags) const {
  std::lock_guard lock(FImpl->Mutex);
  return std::any_of(FImpl->Children.begin(), FImpl->Children.end(),
                     [&](const TChild& c) { return Passes(c.Flags, enumFlags); });
}

bool TListing::ChangesSince(TMark& mark, DWORD enumFlags,
                            const std::function<void(const TChild&, bool removed)>& change) const {
  // Copied under the lock and told after it, so that `change` may call the listing.
  std::vector<std::pair<TChild, bool>> changes;
  {
    std::lock_guard lock(FImpl->Mutex);
    if (mark.Listing != FImpl->Serial || mark.Version < FImpl->JournalFrom || mark.Version > FImpl->Version ||
        FImpl->State != rsComplete)
      return false;
    // The entries are in the order of their versions.
    auto it = std::upper_bound(FImpl->Journal.begin(), FImpl->Journal.end(), mark.Version,
                               [](uint64_t v, const TImpl::TJournalEntry& e) { return v < e.Version; });
    for (; it != FImpl->Journal.end(); ++it) {
      if (it->Was) {
        changes.emplace_back(CopyOf(*it->Was), true);
        if (!changes.back().first.Id) return false;
      }
      if (it->Now && Passes(it->Now->Flags, enumFlags)) {
        changes.emplace_back(CopyOf(*it->Now), false);
        if (!changes.back().first.Id) return false;
      }
    }
    mark.Version = FImpl->Version;
  }
  for (const auto& [child, removed] : changes) change(child, removed);
  return true;
}

bool TListing::WaitWithinBudget(bool openedOnly) {
  std::unique_lock lock(FImpl->Mutex);
  return WaitBudgeted(lock, FImpl->Changed, [&] {
    if (FImpl->State == rsFailed) return true;
    if (openedOnly) return FImpl->Opened;
    return FImpl->State == rsComplete && FImpl->Updates == 0;
  });
}

bool TListing::Wait(int ms) {
  std::unique_lock lock(FImpl->Mutex);
  auto done = [&] { return FImpl->State == rsFailed || (FImpl->State == rsComplete && FImpl->Updates == 0); };
  if (ms < 0) {
    FImpl->Changed.wait(lock, done);
    return true;
  }
  return FImpl->Changed.wait_for(lock, std::chrono::milliseconds(ms), done);
}

TListing::TSubscription TListing::Subscribe(std::function<void()> changed) {
  auto f = std::make_shared<std::function<void()>>(std::move(changed));
  FImpl->Subscribers.push_back(f);
  return f;
}

// ---------------------------------------------------------------------------------------
// The listings kept, the reads, and changes child by child

class TReader;
TReader& Reader();

class TReader {
 public:
  TListingPtr Open(LPCITEMIDLIST absolute, const ComPtr<IShellFolder>& folder, bool fresh) {
    const QByteArray key = KeyOf(absolute);
    if (!fresh) {
      std::lock_guard lock(FMutex);
      auto it = FKept.find(key);
      if (it != FKept.end())
        if (TListingPtr kept = it->second.lock()) return kept;
    }
    TListingPtr listing(new TListing);
    listing->FImpl = std::make_unique<TListing::TImpl>();
    listing->FFolder.reset(ILClone(absolute));
    listing->FShellFolder = folder;
    ShellPidlToPathBytes(absolute, listing->FPath);
    {
      std::lock_guard lock(FMutex);
      // Entries of listings nobody holds any more are swept as new ones come.
      for (auto it = FKept.begin(); it != FKept.end();) it = it->second.expired() ? FKept.erase(it) : std::next(it);
      FKept[key] = listing;
    }
    StartRead(listing, false);
    return listing;
  }

  TListingPtr Kept(LPCITEMIDLIST absolute) {
    std::lock_guard lock(FMutex);
    auto it = FKept.find(KeyOf(absolute));
    return it == FKept.end() ? nullptr : it->second.lock();
  }

  bool KeptFindData(const QByteArray& dirPath, std::string_view name, WIN32_FIND_DATAW& fd) {
    std::vector<TListingPtr> listings;
    {
      std::lock_guard lock(FMutex);
      for (const auto& [key, weak] : FKept)
        if (TListingPtr l = weak.lock(); l && l->FPath == dirPath) listings.push_back(std::move(l));
    }
    for (const TListingPtr& l : listings) {
      std::lock_guard lock(l->FImpl->Mutex);
      const TChild* c = l->FImpl->ChildNamed(name);
      if (!c || !(c->Flags & cfHasData)) continue;
      ToFindData(c->Data, fd);  // without the names: what the columns show of the child
      return true;
    }
    return false;
  }

  bool KeptSubfolders(const QByteArray& dirPath, std::vector<QByteArray>& names, int ms) {
    if (OnGuiThread()) return false;
    TListingPtr listing;
    {
      std::lock_guard lock(FMutex);
      for (const auto& [key, weak] : FKept)
        if (TListingPtr l = weak.lock(); l && l->FPath == dirPath) {
          listing = std::move(l);
          break;
        }
    }
    if (!listing) return false;
    // Read to the end, and not being read again: a listing being read again may lack
    // subfolders made since.
    TListing::TImpl& l = *listing->FImpl;
    std::unique_lock lock(l.Mutex);
    if (!l.Changed.wait_for(lock, std::chrono::milliseconds(ms), [&] {
          return l.State == rsFailed ||
                 (l.State == rsComplete && !l.Rereading && !l.ChangedWhileReading && l.Updates == 0);
        }))
      return false;
    if (l.State != rsComplete) return false;
    for (const TChild& c : l.Children) {
      if (!(c.Flags & cfHasData) || !(c.Data.Attributes & FILE_ATTRIBUTE_DIRECTORY) ||
          (c.Data.Attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        continue;
      ShellIds::TIdView v;
      if (ReadShellId(c.Id.get(), ShellIds::itFsEntry, v)) names.emplace_back(v.Data.data(), qsizetype(v.Data.size()));
    }
    return true;
  }

  void StartRead(const TListingPtr& listing, bool again) {
    ++sPending;
    std::weak_ptr<TListing> weak = listing;
    ComPtr<IShellFolder> folder = listing->FShellFolder;
    QByteArray path = listing->FPath;
    const bool desktop = IsDesktop(listing->FFolder.get());
    Pool().Queue([weak, folder, path, again, desktop] { Read(weak, folder, path, again, desktop); });
  }

  // A read of the whole folder on a worker. The first read fills the listing as it goes;
  // a read again collects on its own and replaces the children at the end, so that the
  // views keep what they show meanwhile.
  static void Read(const std::weak_ptr<TListing>& weak, ComPtr<IShellFolder> folder, const QByteArray& path,
                   bool again, bool desktop) {
    struct TEnd {
      std::weak_ptr<TListing> Weak;
      ~TEnd() {
        if (TListingPtr l = Weak.lock()) {
          Notify(l, true);
        } else {
          --sPending;
        }
      }
    } end{weak};
    auto fail = [&](HRESULT hr, QString problem) {
      TListingPtr l = weak.lock();
      if (!l) return;
      std::lock_guard lock(l->FImpl->Mutex);
      if (again) {
        // The folder went since it was read: it is empty now.
        l->FImpl->Children.clear();
        ++l->FImpl->Rebuilds;
        l->FImpl->Rereading = false;
      }
      l->FImpl->State = rsFailed;
      l->FImpl->Opened = true;
      l->FImpl->Error = hr;
      l->FImpl->Problem = std::move(problem);
      l->FImpl->ChangedWhole();
      l->FImpl->Changed.notify_all();
    };
    // The desktop lists its virtual folders whatever becomes of its folder on disk.
    if (!path.isEmpty() && !desktop) {
      int error = 0;
      QString problem = FolderProblem(path, error);
      if (!problem.isEmpty()) return fail(HRESULT_FROM_WIN32(Win32ErrorFromErrno(error)), problem);
    }
    ComPtr<IEnumIDList> items;
    ++sListings;
    if (!path.isEmpty()) {
      // From here on the read sees what is in the folder; a change made before its watch was
      // in place is found by the folder's times (see Watched).
      const int64_t start = CoarseNowNs();
      TListingPtr l = weak.lock();
      if (!l) return;
      std::lock_guard lock(l->FImpl->Mutex);
      l->FImpl->ReadStartNs = start;
    }
    HRESULT hr = folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN,
                                     items.Put());
    if (FAILED(hr) || !items) {
      const int error = errno;
      return fail(FAILED(hr) ? hr : E_FAIL, path.isEmpty() ? QString() : OpenProblem(error));
    }
    {
      TListingPtr l = weak.lock();
      if (!l) return;
      std::lock_guard lock(l->FImpl->Mutex);
      l->FImpl->Opened = true;
      l->FImpl->Changed.notify_all();
    }
    std::vector<TChild> collected;
    // Batches start small and grow while they are quick, and shrink again where each entry
    // takes long to look at (a slow share), so that the first rows come soon.
    constexpr ULONG kBatch = 256;
    ULONG batchSize = 16;
    PItemIDList got[kBatch];
    for (;;) {
      ULONG fetched = 0;
      const auto batchStart = TClock::now();
      const ULONG asked = batchSize;
      hr = items->Next(asked, got, &fetched);
      std::vector<TChild> batch;
      batch.reserve(fetched);
      for (ULONG i = 0; i < fetched; ++i) {
        TChild c;
        c.Id.reset(got[i]);
        c.Flags = FlagsOf(folder.Get(), c.Id.get());
        batch.push_back(std::move(c));
      }
      if (!path.isEmpty()) ReadData(folder.Get(), batch, 0);
      const auto took = TClock::now() - batchStart;
      if (took < std::chrono::milliseconds(50))
        batchSize = std::min(kBatch, batchSize * 2);
      else if (took > std::chrono::milliseconds(250))
        batchSize = std::max<ULONG>(4, batchSize / 2);
      TListingPtr l = weak.lock();
      if (!l || Pool().Closing()) return;  // nobody wants it any more
      if (again) {
        std::move(batch.begin(), batch.end(), std::back_inserter(collected));
      } else if (!batch.empty()) {
        std::lock_guard lock(l->FImpl->Mutex);
        std::move(batch.begin(), batch.end(), std::back_inserter(l->FImpl->Children));
        l->FImpl->IndexNewChildren();
        l->FImpl->ChangedWhole();
        l->FImpl->Changed.notify_all();
      }
      if (hr != S_OK || fetched < asked) break;
      if (!again) Notify(l, false);
    }
    TListingPtr l = weak.lock();
    if (!l) return;
    bool readAgain = false;
    {
      std::lock_guard lock(l->FImpl->Mutex);
      if (again) {
        l->FImpl->Children = std::move(collected);
        ++l->FImpl->Rebuilds;
        l->FImpl->Rereading = false;
      }
      l->FImpl->State = rsComplete;
      l->FImpl->Opened = true;
      l->FImpl->ChangedWhole();
      readAgain = std::exchange(l->FImpl->ChangedWhileReading, false);
      if (readAgain) l->FImpl->Rereading = true;
      l->FImpl->Changed.notify_all();
    }
    if (readAgain) Reader().StartRead(l, true);
  }

  // Hands a change of the listing over to its subscribers on the GUI thread; `final` ends a
  // read (counted in sPending).
  static void Notify(const TListingPtr& listing, bool final) {
    if (!final && listing->FImpl->PostQueued.exchange(true)) return;
    if (final) listing->FImpl->PostQueued = true;
    std::weak_ptr<TListing> weak = listing;
    auto deliver = [weak, final] {
      TListingPtr l = weak.lock();
      if (final) --sPending;
      if (!l) return;
      l->FImpl->PostQueued = false;
      // A copy: a subscriber may subscribe or drop subscriptions while it is called.
      std::vector<std::shared_ptr<std::function<void()>>> live;
      auto& subs = l->FImpl->Subscribers;
      subs.erase(std::remove_if(subs.begin(), subs.end(), [](const auto& w) { return w.expired(); }), subs.end());
      for (const auto& w : subs)
        if (auto f = w.lock()) live.push_back(std::move(f));
      for (const auto& f : live)
        if (*f) (*f)();
      if (!l->FImpl->Answers.empty() && l->State() != rsReading) {
        std::vector<std::pair<DWORD, std::function<void(bool)>>> answers;
        answers.swap(l->FImpl->Answers);
        const bool complete = l->State() == rsComplete;
        for (auto& [flags, f] : answers)
          if (f) f(complete && l->AnyPasses(flags));
      }
    };
    if (!HaveGui()) {
      if (final) --sPending;
      return;
    }
    Gui().Post(std::move(deliver));
  }

  void Reread(LPCITEMIDLIST absolute) {
    TListingPtr l = Kept(absolute);
    if (!l) return;
    {
      std::lock_guard lock(l->FImpl->Mutex);
      if (l->FImpl->State == rsReading || l->FImpl->Rereading) {
        l->FImpl->ChangedWhileReading = true;
        return;
      }
      l->FImpl->Rereading = true;
      if (l->FImpl->State == rsFailed) {
        // A folder that could not be read is read from the start, as when first opened.
        l->FImpl->State = rsReading;
        l->FImpl->Opened = false;
        l->FImpl->Started = TClock::now();
        l->FImpl->Rereading = false;
        l->FImpl->Children.clear();
        l->FImpl->ChangedWhole();
        ++l->FImpl->Rebuilds;
        StartRead(l, false);
        return;
      }
    }
    StartRead(l, true);
  }

  // The folder at `dirPath` is watched from now on. Its kept listings whose read began
  // before may have missed what changed until now: a listing is read again when the folder
  // changed (its modification time: an entry came, went or was renamed) since its read began.
  void Watched(const QByteArray& dirPath) {
    std::vector<TListingPtr> kept;
    {
      std::lock_guard lock(FMutex);
      for (const auto& [key, weak] : FKept)
        if (TListingPtr l = weak.lock(); l && l->FPath == dirPath) kept.push_back(std::move(l));
    }
    if (kept.empty()) return;
    struct statx sx{};
    if (statx(AT_FDCWD, dirPath.constData(), AT_NO_AUTOMOUNT, STATX_MTIME, &sx) != 0) return;
    const int64_t changed = int64_t(sx.stx_mtime.tv_sec) * 1000000000 + sx.stx_mtime.tv_nsec;
    for (const TListingPtr& l : kept) {
      {
        std::lock_guard lock(l->FImpl->Mutex);
        if (l->FImpl->ReadStartNs == 0 || changed < l->FImpl->ReadStartNs) continue;
      }
      ForgetAnswers(l->Folder());
      Reread(l->Folder());
    }
  }

  // A child added, changed or removed: the folder's kept listing follows. The events of
  // one folder are applied on a worker one after the other, in the order they came, so that
  // the GUI thread neither looks the child up among many nor waits for its stat.
  void ChildEvent(LPCITEMIDLIST absolute, bool removed) {
    if (!absolute || ILGetSize(absolute) <= sizeof(USHORT)) return;
    TPidlPtr parent(ILClone(absolute));
    if (!parent || !ILRemoveLastID(parent.get())) return;
    ForgetAnswers(parent.get());
    TListingPtr l = Kept(parent.get());
    if (!l) return;
    TPidlPtr id(ILClone(ILFindLastID(absolute)));
    if (!id) return;
    {
      std::lock_guard lock(l->FImpl->Mutex);
      if (l->FImpl->State == rsFailed) return;
      if (l->FImpl->State == rsReading || l->FImpl->Rereading) {
        // The read may or may not have passed the child: read again once it ends.
        l->FImpl->ChangedWhileReading = true;
        return;
      }
      l->FImpl->Events.push_back({std::move(id), removed});
      ++l->FImpl->Updates;
      if (std::exchange(l->FImpl->Draining, true)) return;  // the worker applying them takes it too
    }
    ++sPending;
    std::weak_ptr<TListing> weak = l;
    Pool().Queue([weak, folder = l->FShellFolder, fileSystem = !l->FPath.isEmpty()] {
      ApplyEvents(weak, folder, fileSystem);
    });
  }

  // Applies a listing's events until none is left; a child added or changed is read first
  // (one statx), outside the listing's lock.
  static void ApplyEvents(const std::weak_ptr<TListing>& weak, const ComPtr<IShellFolder>& folder, bool fileSystem) {
    for (;;) {
      TListing::TImpl::TEvent e;
      {
        TListingPtr l = weak.lock();
        if (!l || Pool().Closing()) {
          --sPending;
          return;
        }
        std::lock_guard lock(l->FImpl->Mutex);
        if (l->FImpl->Events.empty()) {
          l->FImpl->Draining = false;
          l->FImpl->Changed.notify_all();
          break;
        }
        e = std::move(l->FImpl->Events.front());
        l->FImpl->Events.pop_front();
      }
      std::optional<TChild> now;
      if (!e.Removed) {
        TChild c;
        c.Id.reset(ILClone(e.Id.get()));
        if (c.Id) {
          c.Flags = FlagsOf(folder.Get(), e.Id.get());
          std::vector<TChild> one(1);
          one[0] = std::move(c);
          // A child gone again before it could be read counts as removed.
          if (fileSystem) ReadData(folder.Get(), one, 0);
          if (!fileSystem || (one[0].Flags & cfHasData)) now = std::move(one[0]);
        }
      }
      TListingPtr l = weak.lock();
      if (!l) {
        --sPending;
        return;
      }
      std::lock_guard lock(l->FImpl->Mutex);
      l->FImpl->Apply(folder.Get(), e.Id.get(), now);
      --l->FImpl->Updates;
    }
    if (TListingPtr l = weak.lock())
      Notify(l, true);
    else
      --sPending;
  }

  // ---- has children

  struct TProbe {
    std::mutex Mutex;
    std::condition_variable Done;
    bool Answered = false;
    bool Answer = false;
    bool Stale = false;                              // under the reader's lock
    std::vector<std::function<void(bool)>> Later;  // GUI thread only
  };

  THasChildren HasChildren(LPCITEMIDLIST absolute, const ComPtr<IShellFolder>& folder, DWORD enumFlags,
                           std::function<void(bool)> later) {
    // A folder being read or kept answers from its listing, without a read of its own.
    if (TListingPtr l = Kept(absolute)) {
      if (l->WaitWithinBudget()) return l->State() == rsComplete && l->AnyPasses(enumFlags) ? hcYes : hcNo;
      // Answered when the read ends, from the listing; forgotten with it.
      if (later) l->FImpl->Answers.emplace_back(enumFlags, std::move(later));
      return hcUnknown;
    }
    const QByteArray key = KeyOf(absolute) + QByteArray::number(qulonglong(enumFlags));
    std::shared_ptr<TProbe> probe;
    {
      std::lock_guard lock(FMutex);
      // An answer serves the views painting their nodes one after another, not for long:
      // a folder nobody watches may change unseen.
      auto known = FAnswers.find(key);
      if (known != FAnswers.end()) {
        if (TClock::now() - known->second.second < std::chrono::seconds(1)) return known->second.first ? hcYes : hcNo;
        FAnswers.erase(known);
      }
      auto it = FProbes.find(key);
      if (it != FProbes.end()) {
        probe = it->second;
      } else {
        probe = std::make_shared<TProbe>();
        FProbes[key] = probe;
        // The desktop's folder on disk says nothing of its virtual folders.
        QByteArray path;
        if (!IsDesktop(absolute)) ShellPidlToPathBytes(absolute, path);
        ++sPending;
        ++sProbes;
        Pool().Queue([this, probe, key, folder, path, enumFlags] {
          const bool answer = Probe(folder.Get(), path, enumFlags);
          {
            std::lock_guard lock(probe->Mutex);
            probe->Answered = true;
            probe->Answer = answer;
            probe->Done.notify_all();
          }
          auto deliver = [this, probe, key, answer] {
            --sPending;
            {
              std::lock_guard lock(FMutex);
              auto it = FProbes.find(key);
              if (it != FProbes.end() && it->second == probe) {
                FProbes.erase(it);
                // An answer that a change made stale meanwhile is not kept.
                if (!probe->Stale) FAnswers[key] = {answer, TClock::now()};
              }
            }
            std::vector<std::function<void(bool)>> later;
            {
              std::lock_guard lock(probe->Mutex);
              later.swap(probe->Later);
            }
            for (auto& f : later)
              if (f) f(answer);
          };
          if (!HaveGui()) {
            --sPending;
            return;
          }
          Gui().Post(std::move(deliver));
        });
      }
    }
    std::unique_lock lock(probe->Mutex);
    if (WaitBudgeted(lock, probe->Done, [&] { return probe->Answered; })) return probe->Answer ? hcYes : hcNo;
    if (later) probe->Later.push_back(std::move(later));
    return hcUnknown;
  }

  // On a worker: whether the folder has a child that passes the flags, read only as far
  // as the first such child.
  static bool Probe(IShellFolder* folder, const QByteArray& path, DWORD enumFlags) {
    if (!path.isEmpty() && !(enumFlags & SHCONTF_NONFOLDERS)) {
      // Where the file system counts a folder's subfolders in its link count, a count of
      // 2 says there are none (btrfs and network file systems say nothing this way).
      struct stat st{};
      struct statfs fs{};
      if (stat(path.constData(), &st) != 0) return false;
      if (statfs(path.constData(), &fs) == 0) {
        switch (static_cast<unsigned long>(fs.f_type)) {
          case 0xEF53:      // ext2, ext3, ext4
          case 0x58465342:  // xfs
          case 0x01021994:  // tmpfs
          case 0xF2F52010:  // f2fs
            if (st.st_nlink == 2) return false;
            break;
          default: break;
        }
      }
    }
    ComPtr<IEnumIDList> items;
    ++sListings;
    if (FAILED(folder->EnumObjects(nullptr, enumFlags, items.Put())) || !items) return false;
    PItemIDList child = nullptr;
    ULONG fetched = 0;
    const HRESULT hr = items->Next(1, &child, &fetched);
    ILFree(child);
    return hr == S_OK && fetched == 1;
  }

  void ForgetAnswers(LPCITEMIDLIST folder) {
    const QByteArray key = KeyOf(folder);
    std::lock_guard lock(FMutex);
    for (auto it = FAnswers.begin(); it != FAnswers.end();)
      it = it->first.startsWith(key) && it->first.size() > key.size() && IsFlagsSuffix(it->first, key.size())
               ? FAnswers.erase(it)
               : std::next(it);
    for (auto& [k, probe] : FProbes)
      if (k.startsWith(key) && IsFlagsSuffix(k, key.size())) probe->Stale = true;
  }

  void ForgetAllAnswers() {
    std::lock_guard lock(FMutex);
    FAnswers.clear();
  }

 private:
  // Whether the key's rest after `at` is only the flags' digits (not a deeper folder).
  static bool IsFlagsSuffix(const QByteArray& k, qsizetype at) {
    for (qsizetype i = at; i < k.size(); ++i)
      if (k[i] < '0' || k[i] > '9') return false;
    return true;
  }

  std::mutex FMutex;
  std::unordered_map<QByteArray, std::weak_ptr<TListing>> FKept;
  std::unordered_map<QByteArray, std::pair<bool, TClock::time_point>> FAnswers;
  std::unordered_map<QByteArray, std::shared_ptr<TProbe>> FProbes;
};

TReader& Reader() {
  static TReader* reader = new TReader;
  return *reader;
}

TListingPtr Open(LPCITEMIDLIST absolute, const ComPtr<IShellFolder>& folder, bool fresh) {
  if (!absolute || !folder) return nullptr;
  if (fresh) Reader().ForgetAnswers(absolute);
  return Reader().Open(absolute, folder, fresh);
}

TListingPtr Kept(LPCITEMIDLIST absolute) { return absolute ? Reader().Kept(absolute) : nullptr; }

bool KeptFindData(const QByteArray& dirPath, std::string_view name, WIN32_FIND_DATAW& fd) {
  return !dirPath.isEmpty() && Reader().KeptFindData(dirPath, name, fd);
}

void Watched(const QByteArray& dirPath) {
  if (!dirPath.isEmpty()) Reader().Watched(dirPath);
}

void Reread(LPCITEMIDLIST absolute) {
  if (!absolute) return;
  Reader().ForgetAnswers(absolute);
  Reader().Reread(absolute);
}

bool KeptSubfolders(const QByteArray& dirPath, std::vector<QByteArray>& names, int ms) {
  return Reader().KeptSubfolders(dirPath, names, ms);
}

void ChildAdded(LPCITEMIDLIST absolute) { Reader().ChildEvent(absolute, false); }
void ChildChanged(LPCITEMIDLIST absolute) { Reader().ChildEvent(absolute, false); }
void ChildRemoved(LPCITEMIDLIST absolute) { Reader().ChildEvent(absolute, true); }

void FolderChanged(LPCITEMIDLIST absolute) { Reread(absolute); }

THasChildren HasChildren(LPCITEMIDLIST absolute, const ComPtr<IShellFolder>& folder, DWORD enumFlags,
                         std::function<void(bool)> later) {
  if (!absolute || !folder) return hcNo;
  return Reader().HasChildren(absolute, folder, enumFlags, std::move(later));
}

void Run(std::function<void()> work, std::function<void()> done) {
  ++sPending;
  Pool().Queue([work = std::move(work), done = std::move(done)]() mutable {
    work();
    if (!HaveGui()) {
      --sPending;
      return;
    }
    Gui().Post([done = std::move(done)] {
      --sPending;
      if (done) done();
    });
  });
}

bool RunWithinBudget(std::function<void()> work, std::function<void()> late) {
  if (!OnGuiThread()) {
    work();
    return true;
  }
  // Nothing is started once the budget is spent: a share that hangs would keep a worker
  // for each such call.
  if (Gui().Remaining() <= 0) return false;
  struct TJob {
    std::mutex Mutex;
    std::condition_variable Done;
    bool Ended = false;
    bool Waited = false;  // the caller stopped waiting: `late` is due
    std::function<void()> Late;
  };
  auto job = std::make_shared<TJob>();
  job->Late = std::move(late);
  Run(
      [job, work = std::move(work)] {
        work();
        std::lock_guard lock(job->Mutex);
        job->Ended = true;
        job->Done.notify_all();
      },
      [job] {
        std::function<void()> late;
        {
          std::lock_guard lock(job->Mutex);
          if (job->Waited) late = std::move(job->Late);
        }
        if (late) late();
      });
  std::unique_lock lock(job->Mutex);
  if (WaitBudgeted(lock, job->Done, [&] { return job->Ended; })) return true;
  job->Waited = true;
  return false;
}

bool WaitForReads(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (sPending.load() > 0) {
    if (ms >= 0 && timer.elapsed() >= ms) return false;
    if (OnGuiThread()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QCoreApplication::sendPostedEvents();
    }
    if (sPending.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

size_t PendingReads() { return sPending.load(); }

TCounts Counts() { return {sListings.load(), sLookups.load(), sProbes.load()}; }

}  // namespace ShellReader
