// How long the window stalls while folders are read. A folder component with a shell list
// (report style) and a shell tree bound to it, shown, enters a folder; next to it, in the
// same run and on the same folders, QFileSystemModel in a QTreeView does the same. Each case
// reports, for both:
// - in_ms: from the call that enters the folder (ChDir; setRootPath and setRootIndex) until
//   the folder's rows are in (the list's item count, the model's row count under the root
//   index reach the folder's entry count; polled while the GUI thread processes events);
// - stall_ms: the longest gap between two ticks of a 5 ms timer on the GUI thread, from
//   the entering call (the time it blocks included) until 200 ms after the rows are in.
//   An idle GUI thread shows about 5 ms. stall_at_ms says when the longest gap began
//   (0: in the entering call itself).
// and, on the FUSE test file system, the listings (opendir) and stat requests (lookups and
// getattrs) that reached it from the library (listings, stats) and from the model
// (qfsm_listings, qfsm_stats).
//
// Cases, on THoldFs (tests/support/HoldFs.h, served from this process) unless said:
//   SlowListing    a folder of 2,000 files whose listing takes 3 s
//   SlowStat       a folder of 200 files, each lookup and getattr of an entry 20 ms
//   BesideSlow     a folder of 200 files beside a folder whose listing takes 3 s (the tree
//                  may ask whether the sibling has children)
//   BesideHung     a folder of 200 files beside a folder whose listing hangs until 15 s
//                  have passed or the case is over
//   Hung           a folder of 100 files whose listing hangs for 15 s (released by a timer
//                  on the GUI thread)
//   Local100000    a local folder of 100,000 empty files
//   Local1000000   a local folder of 1,000,000 empty files, only with ORV_BENCH_MILLION=1
//                  or --million (it takes minutes); ORV_BENCH_ONLY_LIBRARY=1 leaves
//                  QFileSystemModel out of the local cases
//   NewFile100000  in the shown local folder of 100,000 files, another program makes a
//                  file and then removes it: in_ms is from making it until its row is in
//                  (and from removing it until its row is gone, in gone_ms), stall_ms the
//                  longest gap over both; NewFile1000000 likewise, only with --million
// The local folders are made once in $TMPDIR (or /tmp) as orv-reading-files-N and kept
// for the next run; one there that does not hold exactly N entries is filled up (and the
// case skipped if it still does not).
//
// A case that cannot mount FUSE (no /dev/fuse, no permission) is skipped with the reason.
// A side whose rows do not come in within the case's time limit reports in_ms = -1 and says
// so in the label. Runs on Qt's offscreen platform with HOME and XDG_* in a scratch folder.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemModel>
#include <QObject>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/BenchFolder.h"
#include "platform/shell/ShellReader.h"
#include "shell/ORVShFolder.h"
#include "tests/support/HoldFs.h"
#include "views/ORVShList.h"
#include "views/ORVShTree.h"
#include "views/ORVStartup.h"

namespace {

constexpr int kTickMs = 5;
constexpr int kAfterInMs = 200;
constexpr int kHungMs = 15000;
// What a hung folder waits for at most when the timer meant to release it cannot run
// (the GUI thread blocked in it): the case ends instead of hanging.
constexpr int kBackstopMs = kHungMs + 15000;
constexpr int kFuseTimeoutMs = 120000;

TBenchFolder*& Scratch() {
  static TBenchFolder* scratch = nullptr;
  return scratch;
}
QString ScratchPath() { return QString::fromStdString(Scratch()->Path()); }
// The small local folder both sides show before each case.
QString StartPath() { return ScratchPath() + QStringLiteral("/start"); }

// A fresh empty folder for one mount.
QString NewMountPoint() {
  static int counter = 0;
  const QString path = ScratchPath() + QStringLiteral("/mnt-%1").arg(++counter);
  QDir().mkpath(path);
  return path;
}

// Lists a folder and stats every entry, so that both sides find the kernel's caches as warm.
void Warm(const std::string& path) {
  DIR* d = opendir(path.c_str());
  if (!d) return;
  struct stat st{};
  while (const dirent* e = readdir(d)) fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW);
  closedir(d);
}

// ${TMPDIR:-/tmp}/orv-reading-files-N holding exactly `count` empty files, made when it
// does not; empty when it cannot be made.
std::string LocalFolder(int count) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/orv-reading-files-" + std::to_string(count);
  if (CountEntries(path) == count) return path;
  std::fprintf(stderr, "making %d files in %s ...\n", count, path.c_str());
  mkdir(path.c_str(), 0755);
  const int dfd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return {};
  char name[64];
  for (int i = 0; i < count; ++i) {
    // Names in no order on the disk.
    std::snprintf(name, sizeof name, "file-%07d.txt", static_cast<int>((int64_t(i) * 7919) % count));
    const int fd = openat(dfd, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      close(dfd);
      return {};
    }
    close(fd);
  }
  // Written out before anything is timed.
  syncfs(dfd);
  close(dfd);
  return CountEntries(path) == count ? path : std::string();
}

// The longest gap between ticks of a 5 ms timer on the GUI thread since Start().
class TStallMeter {
 public:
  TStallMeter() {
    FTimer.setTimerType(Qt::PreciseTimer);
    FTimer.setInterval(kTickMs);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
  }
  void Start() {
    FLast = 0;
    FLongest = 0;
    FLongestAt = 0;
    FClock.start();
    FTimer.start();
  }
  double ElapsedMs() const { return static_cast<double>(FClock.nsecsElapsed()) / 1e6; }
  // Ends the measurement; the gap up to now counts.
  double Stop() {
    Tick();
    FTimer.stop();
    return static_cast<double>(FLongest) / 1e6;
  }
  // When the longest gap began, in milliseconds since Start() (0: in the entering call).
  double LongestAtMs() const { return static_cast<double>(FLongestAt) / 1e6; }

 private:
  void Tick() {
    const qint64 now = FClock.nsecsElapsed();
    if (now - FLast > FLongest) {
      FLongest = now - FLast;
      FLongestAt = FLast;
    }
    FLast = now;
  }
  QTimer FTimer;
  QElapsedTimer FClock;
  qint64 FLast = 0;
  qint64 FLongest = 0;
  qint64 FLongestAt = 0;
};

struct TMeasured {
  double InMs = -1;  // -1: not in within the time limit
  double StallMs = 0;
  double StallAtMs = 0;  // when the longest gap began, since the entering call
};

// Calls `enter`, then processes events until `in` holds (or `timeoutMs` passed), and 200 ms
// more.
TMeasured Measure(const std::function<void()>& enter, const std::function<bool()>& in, int timeoutMs) {
  TStallMeter meter;
  TMeasured m;
  meter.Start();
  enter();
  for (;;) {
    if (in()) {
      m.InMs = meter.ElapsedMs();
      break;
    }
    if (meter.ElapsedMs() >= timeoutMs) break;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  const double until = (m.InMs < 0 ? meter.ElapsedMs() : m.InMs) + kAfterInMs;
  while (meter.ElapsedMs() < until) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  m.StallMs = meter.Stop();
  m.StallAtMs = meter.LongestAtMs();
  return m;
}

// Processes events for `ms` milliseconds.
void Settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Releases a held listing after `ms` from a thread of its own, or at Finish().
class TReleaser {
 public:
  TReleaser(THoldFs& fs, QString folder, int ms) : FFs(fs), FFolder(std::move(folder)) {
    FThread = std::thread([this, ms] {
      std::unique_lock lock(FMutex);
      if (!FCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return FStop; })) FFired = true;
      lock.unlock();
      FFs.ReleaseListing(FFolder);
    });
  }
  ~TReleaser() { Finish(); }
  TReleaser(const TReleaser&) = delete;
  TReleaser& operator=(const TReleaser&) = delete;
  // Releases the listing now if the time has not come; whether it had.
  bool Finish() {
    if (FThread.joinable()) {
      {
        std::lock_guard lock(FMutex);
        FStop = true;
      }
      FCv.notify_all();
      FThread.join();
      FFs.ReleaseListing(FFolder);
    }
    return FFired;
  }

 private:
  THoldFs& FFs;
  QString FFolder;
  std::mutex FMutex;
  std::condition_variable FCv;
  bool FStop = false;
  bool FFired = false;
  std::thread FThread;
};

// This library's window: a folder component in the start folder with a report-style list
// and a tree bound to it, shown.
struct TLibraryWindow {
  TLibraryWindow() {
    Folder.ChDir(StartPath());
    Folder.WaitForReads(30000);
    List.SetDefaultColumns(true);
    List.SetViewStyle(vsReport);
    List.GetWidget()->resize(800, 600);
    List.GetWidget()->show();
    List.HandleNeeded();
    List.SetFolder(&Folder);
    Tree.GetWidget()->resize(300, 600);
    Tree.GetWidget()->show();
    Tree.HandleNeeded();
    Tree.SetFolder(&Folder);
    Folder.WaitForReads(30000);
    ShellReader::WaitForReads(30000);
    Settle(100);
  }
  ~TLibraryWindow() {
    // Back to the local start folder before the views go, so that nothing is kept of a
    // mount that is about to go.
    Folder.ChDir(StartPath());
    Folder.WaitForReads(30000);
    Tree.SetFolder(nullptr);
    List.SetFolder(nullptr);
  }
  TORVShellFolder Folder{nullptr};
  TORVShellList List{nullptr};
  TORVShellTree Tree{nullptr};
};

// Qt's own: QFileSystemModel in a QTreeView showing the start folder.
struct TQtWindow {
  TQtWindow() {
    View.resize(1000, 700);
    View.setModel(&Model);
    const QModelIndex start = Model.setRootPath(StartPath());
    View.setRootIndex(start);
    View.show();
    QElapsedTimer t;
    t.start();
    while (Model.rowCount(start) < 1 && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    Settle(100);
  }
  QFileSystemModel Model;
  QTreeView View;
};

// One side of a case: a window that enters a folder and says when its rows are in.
class TSide {
 public:
  virtual ~TSide() = default;
  virtual void Enter(const QString& path) = 0;
  virtual bool In(int expected) = 0;
  // The rows shown of the folder entered.
  virtual int Rows() = 0;
};

class TLibrarySide : public TSide {
 public:
  void Enter(const QString& path) override { W.Folder.ChDir(path); }
  bool In(int expected) override { return W.List.GetItemsCount() >= expected; }
  int Rows() override { return W.List.GetItemsCount(); }

 private:
  TLibraryWindow W;
};

class TQtSide : public TSide {
 public:
  void Enter(const QString& path) override {
    FRoot = W.Model.setRootPath(path);
    W.View.setRootIndex(FRoot);
  }
  bool In(int expected) override {
    if (!FRoot.isValid()) return false;
    if (W.Model.canFetchMore(FRoot)) W.Model.fetchMore(FRoot);
    return W.Model.rowCount(FRoot) >= expected;
  }
  int Rows() override { return FRoot.isValid() ? W.Model.rowCount(FRoot) : 0; }

 private:
  TQtWindow W;
  QModelIndex FRoot;
};

TMeasured MeasureSide(TSide& side, const QString& path, int expected, int timeoutMs,
                      const std::function<void()>& atEnter = {}) {
  return Measure(
      [&] {
        if (atEnter) atEnter();
        side.Enter(path);
      },
      [&] { return side.In(expected); }, timeoutMs);
}

void Report(benchmark::State& state, const TMeasured& lib, const TMeasured& qt, int timeoutMs) {
  state.counters["in_ms"] = lib.InMs;
  state.counters["stall_ms"] = lib.StallMs;
  state.counters["qfsm_in_ms"] = qt.InMs;
  state.counters["qfsm_stall_ms"] = qt.StallMs;
  state.counters["stall_at_ms"] = lib.StallAtMs;
  state.counters["qfsm_stall_at_ms"] = qt.StallAtMs;
  std::string label;
  if (lib.InMs < 0) label += "library: rows not in after " + std::to_string(timeoutMs / 1000) + " s; ";
  if (qt.InMs < 0) label += "QFileSystemModel: rows not in after " + std::to_string(timeoutMs / 1000) + " s; ";
  if (!label.empty()) state.SetLabel(label.substr(0, label.size() - 2));
}

// ---------------------------------------------------------------------------------------
// Cases on the FUSE test file system

struct TFuseCase {
  std::function<void(THoldFs&)> Make;  // content and delays
  QString Enter;                       // the folder entered, relative to the mount
  int Expected = 0;                    // its entries
  QString Sibling;                     // a slow or hung folder beside it, counted too
  QString Hung;                        // a folder whose listing is held from before entering
  // Whether the hung folder answers 15 s after the entering call (released by a timer on
  // the GUI thread); otherwise it is released 15 s after it or when the side's measurement
  // ends, whichever comes first.
  bool AnswersAfterHang = false;
};

struct TFuseCounts {
  int Listings = 0;
  int Stats = 0;
  int GuiRequests = 0;  // requests the GUI thread made itself, each a stall on a slow share
  int SiblingListings = 0;
  bool BackstopFired = false;
};

// One side on the mount: the window made, counts reset, the hung folder held, the
// measurement, the counts; the hung folder released before the window goes.
TMeasured FuseSide(THoldFs& fs, const TFuseCase& c, std::unique_ptr<TSide> side, TFuseCounts& counts) {
  const QString path = fs.Root() + QLatin1Char('/') + c.Enter;
  TMeasured m;
  {
    QObject context;
    std::unique_ptr<TReleaser> releaser;
    if (!c.Hung.isEmpty()) {
      fs.HoldListing(c.Hung);
      releaser = std::make_unique<TReleaser>(fs, c.Hung, c.AnswersAfterHang ? kBackstopMs : kHungMs);
    }
    fs.ResetCounts();
    fs.WatchThread(gettid());
    m = MeasureSide(*side, path, c.Expected, kFuseTimeoutMs, [&] {
      if (c.AnswersAfterHang)
        QTimer::singleShot(kHungMs, Qt::PreciseTimer, &context, [&fs, &c] { fs.ReleaseListing(c.Hung); });
    });
    counts.Listings = fs.Listings(c.Enter);
    counts.Stats = fs.StatsIn(c.Enter);
    counts.GuiRequests = int(fs.RequestsOfWatchedThreads().size());
    if (std::getenv("ORV_BENCH_SHOW_GUI_REQUESTS"))
      for (const QString& r : fs.RequestsOfWatchedThreads()) std::fprintf(stderr, "gui: %s\n", qPrintable(r));
    counts.SiblingListings = c.Sibling.isEmpty() ? 0 : fs.Listings(c.Sibling);
    // The hung folder answers now if it has not yet.
    counts.BackstopFired = releaser && releaser->Finish() && c.AnswersAfterHang;
  }
  fs.ReleaseAll();
  side.reset();
  ShellReader::WaitForReads(60000);
  return m;
}

void RunFuseCase(benchmark::State& state, const TFuseCase& c) {
  for (auto _ : state) {
    auto fs = std::make_unique<THoldFs>(NewMountPoint());
    if (!fs->Mounted()) {
      state.SkipWithError(fs->Why().toStdString().c_str());
      return;
    }
    c.Make(*fs);
    TFuseCounts lib, qt;
    const TMeasured libM = FuseSide(*fs, c, std::make_unique<TLibrarySide>(), lib);
    const TMeasured qtM = FuseSide(*fs, c, std::make_unique<TQtSide>(), qt);
    Report(state, libM, qtM, kFuseTimeoutMs);
    if (lib.BackstopFired || qt.BackstopFired)
      state.SetLabel(std::string(lib.BackstopFired ? "library" : "QFileSystemModel") +
                     ": the GUI thread could not release the hung folder on time");
    state.counters["rows"] = c.Expected;
    state.counters["listings"] = lib.Listings;
    state.counters["stats"] = lib.Stats;
    state.counters["qfsm_listings"] = qt.Listings;
    state.counters["qfsm_stats"] = qt.Stats;
    state.counters["gui_requests"] = lib.GuiRequests;
    state.counters["qfsm_gui_requests"] = qt.GuiRequests;
    if (!c.Sibling.isEmpty()) {
      state.counters["sibling_listings"] = lib.SiblingListings;
      state.counters["qfsm_sibling_listings"] = qt.SiblingListings;
    }
    fs.reset();
  }
}

void BM_GuiStall_SlowListing(benchmark::State& state) {
  TFuseCase c;
  c.Make = [](THoldFs& fs) {
    fs.AddFiles(QStringLiteral("slow"), 2000);
    fs.SetListingDelay(QStringLiteral("slow"), 3000);
  };
  c.Enter = QStringLiteral("slow");
  c.Expected = 2000;
  RunFuseCase(state, c);
}

void BM_GuiStall_SlowStat(benchmark::State& state) {
  TFuseCase c;
  c.Make = [](THoldFs& fs) {
    fs.AddFiles(QStringLiteral("slowstat"), 200);
    fs.SetStatDelay(QStringLiteral("slowstat"), 20);
  };
  c.Enter = QStringLiteral("slowstat");
  c.Expected = 200;
  RunFuseCase(state, c);
}

// The sibling holds folders, so that whether it has children is worth asking.
void AddSubfolders(THoldFs& fs, const QString& folder) {
  for (int i = 0; i < 5; ++i) fs.AddFolder(folder + QStringLiteral("/sub%1").arg(i));
}

void BM_GuiStall_BesideSlow(benchmark::State& state) {
  TFuseCase c;
  c.Make = [](THoldFs& fs) {
    fs.AddFiles(QStringLiteral("fast"), 200);
    AddSubfolders(fs, QStringLiteral("slow"));
    fs.SetListingDelay(QStringLiteral("slow"), 3000);
  };
  c.Enter = QStringLiteral("fast");
  c.Expected = 200;
  c.Sibling = QStringLiteral("slow");
  RunFuseCase(state, c);
}

void BM_GuiStall_BesideHung(benchmark::State& state) {
  TFuseCase c;
  c.Make = [](THoldFs& fs) {
    fs.AddFiles(QStringLiteral("fast"), 200);
    AddSubfolders(fs, QStringLiteral("hung"));
  };
  c.Enter = QStringLiteral("fast");
  c.Expected = 200;
  c.Sibling = QStringLiteral("hung");
  c.Hung = QStringLiteral("hung");
  RunFuseCase(state, c);
}

void BM_GuiStall_Hung(benchmark::State& state) {
  TFuseCase c;
  c.Make = [](THoldFs& fs) { fs.AddFiles(QStringLiteral("hung"), 100); };
  c.Enter = QStringLiteral("hung");
  c.Expected = 100;
  c.Hung = QStringLiteral("hung");
  c.AnswersAfterHang = true;
  RunFuseCase(state, c);
}

// ---------------------------------------------------------------------------------------
// Local folders

// ORV_BENCH_ONLY_LIBRARY=1 leaves QFileSystemModel out of the local cases (for profiling
// the library alone); its figures then read -1.
bool OnlyLibrary() {
  const char* v = std::getenv("ORV_BENCH_ONLY_LIBRARY");
  return v && *v && std::strcmp(v, "0") != 0;
}

void RunLocalCase(benchmark::State& state, int count, int timeoutMs) {
  const std::string folder = LocalFolder(count);
  if (folder.empty()) {
    state.SkipWithError("cannot make the folder of files");
    return;
  }
  const QString path = QString::fromStdString(folder);
  for (auto _ : state) {
    auto libSide = std::make_unique<TLibrarySide>();
    Warm(folder);
    const TMeasured lib = MeasureSide(*libSide, path, count, timeoutMs);
    libSide.reset();
    ShellReader::WaitForReads(60000);
    TMeasured qt;
    if (!OnlyLibrary()) {
      auto qtSide = std::make_unique<TQtSide>();
      Warm(folder);
      qt = MeasureSide(*qtSide, path, count, timeoutMs);
    }
    Report(state, lib, qt, timeoutMs);
    state.counters["rows"] = count;
  }
}

void BM_GuiStall_Local100000(benchmark::State& state) { RunLocalCase(state, 100000, 300000); }
void BM_GuiStall_Local1000000(benchmark::State& state) { RunLocalCase(state, 1000000, 1800000); }

// Enters the folder, lets it settle, then makes a file in it and removes it again, as
// another program would; how long until the row comes and goes, and the longest stall.
struct TChangeMeasured {
  TMeasured Made;
  double GoneMs = -1;
};
TChangeMeasured MeasureChange(TSide& side, const std::string& folder, int count, int timeoutMs) {
  TChangeMeasured r;
  const TMeasured entered = MeasureSide(side, QString::fromStdString(folder), count, timeoutMs);
  if (entered.InMs < 0) return r;
  Settle(1500);
  const std::string file = folder + "/a new file.txt";
  TStallMeter meter;
  meter.Start();
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
  for (;;) {
    if (side.Rows() > count) {
      r.Made.InMs = meter.ElapsedMs();
      break;
    }
    if (meter.ElapsedMs() >= 30000) break;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  Settle(kAfterInMs);
  const double removed = meter.ElapsedMs();
  unlink(file.c_str());
  for (;;) {
    if (side.Rows() == count) {
      r.GoneMs = meter.ElapsedMs() - removed;
      break;
    }
    if (meter.ElapsedMs() - removed >= 30000) break;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  Settle(kAfterInMs);
  r.Made.StallMs = meter.Stop();
  r.Made.StallAtMs = meter.LongestAtMs();
  unlink(file.c_str());
  return r;
}

void RunChangeCase(benchmark::State& state, int count, int timeoutMs) {
  const std::string folder = LocalFolder(count);
  if (folder.empty()) {
    state.SkipWithError("cannot make the folder of files");
    return;
  }
  for (auto _ : state) {
    auto libSide = std::make_unique<TLibrarySide>();
    const TChangeMeasured lib = MeasureChange(*libSide, folder, count, timeoutMs);
    libSide.reset();
    ShellReader::WaitForReads(60000);
    TChangeMeasured qt;
    if (!OnlyLibrary()) {
      auto qtSide = std::make_unique<TQtSide>();
      qt = MeasureChange(*qtSide, folder, count, timeoutMs);
    }
    Report(state, lib.Made, qt.Made, 30000);
    state.counters["gone_ms"] = lib.GoneMs;
    state.counters["qfsm_gone_ms"] = qt.GoneMs;
    state.counters["rows"] = count;
  }
}

void BM_GuiStall_NewFile100000(benchmark::State& state) { RunChangeCase(state, 100000, 300000); }
void BM_GuiStall_NewFile1000000(benchmark::State& state) { RunChangeCase(state, 1000000, 1800000); }

}  // namespace

BENCHMARK(BM_GuiStall_SlowListing)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuiStall_SlowStat)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuiStall_BesideSlow)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuiStall_BesideHung)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuiStall_Hung)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuiStall_Local100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuiStall_NewFile100000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // --million (or ORV_BENCH_MILLION=1) adds the folder of 1,000,000 files.
  bool million = std::getenv("ORV_BENCH_MILLION") && std::strcmp(std::getenv("ORV_BENCH_MILLION"), "0") != 0 &&
                 *std::getenv("ORV_BENCH_MILLION");
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], "--million") == 0)
      million = true;
    else
      args.push_back(argv[i]);
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);

  // The sandbox comes first: nothing may read the real home before it is in place.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  TBenchFolder scratch("orv-reading-bench");
  if (!scratch.Ok()) return 1;
  Scratch() = &scratch;
  const std::string home = scratch.Path() + "/home";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
  setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home + "/.runtime").c_str(), 1);
  unsetenv("XDG_CONFIG_DIRS");
  unsetenv("XDG_DESKTOP_DIR");
  setenv("XDG_DATA_DIRS", "/usr/local/share:/usr/share", 1);
  for (const char* d : {"/.config", "/.local/share", "/.cache", "/.local/state", "/.runtime", "/Desktop"})
    QDir().mkpath(QString::fromStdString(home + d));
  chmod((home + "/.runtime").c_str(), 0700);
  QDir().mkpath(StartPath());
  QFile start(StartPath() + QStringLiteral("/start.txt"));
  if (!start.open(QIODevice::WriteOnly)) return 1;
  start.close();

  int rc = 0;
  {
    QApplication app(count, args.data());
    TORVStartup library;
    if (million) {
      benchmark::RegisterBenchmark("BM_GuiStall_Local1000000", BM_GuiStall_Local1000000)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark("BM_GuiStall_NewFile1000000", BM_GuiStall_NewFile1000000)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
      rc = 1;
    } else {
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
    }
    ShellReader::WaitForReads(30000);
  }
  return rc;
}
