// What a change costs before a view hears of it: the time from creating a file to the
// observer's OnFileCreate, and what registering recursively on a tree of 10,000 folders
// costs. Bare inotify does the same in the same run as the anchor: a poll woken by the
// creation, and one inotify_add_watch per folder.
//
// Latencies are reported as the median (and 90th percentile) over all iterations, in
// counters, since single deliveries are what a user waits for; registration as wall time
// per folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchFolder.h"
#include "platform/shell/ShellNotify.h"
#include "shell/ORVShNtf.h"
#include "shell/ORVShPIDL.h"
#include "views/ORVStartup.h"

namespace {

constexpr int kTopFolders = 100;
constexpr int kSubFolders = 99;  // 100 + 100 * 99 = 10,000 folders below the root
constexpr int kCreations = 2000;

double NowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

void CreateFile(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
}

void ReportLatencies(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p90_us"] = us[us.size() * 9 / 10];
}

struct TComponentFree {
  void operator()(TComponent* c) const { c->Free(); }
};

// ---------------------------------------------------------------------------------------
// Creation to event

void BM_InotifyCreateToRead(benchmark::State& state) {
  TBenchFolder folder("orv-notify-raw");
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (!folder.Ok() || fd < 0 || inotify_add_watch(fd, folder.Path().c_str(), IN_CREATE) < 0) {
    state.SkipWithError("no inotify");
    if (fd >= 0) close(fd);
    return;
  }
  alignas(inotify_event) char buffer[4096];
  std::vector<double> us;
  int n = 0;
  for (auto _ : state) {
    const std::string path = folder.Path() + "/f" + std::to_string(n++);
    const double t0 = NowUs();
    CreateFile(path);
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 5000);
    const ssize_t got = read(fd, buffer, sizeof buffer);
    us.push_back(NowUs() - t0);
    benchmark::DoNotOptimize(got);
  }
  close(fd);
  ReportLatencies(state, us);
}

void BM_CreateToOnFileCreate(benchmark::State& state) {
  TBenchFolder folder("orv-notify");
  if (!folder.Ok()) {
    state.SkipWithError("no folder");
    return;
  }
  std::unique_ptr<TORVShellNotify, TComponentFree> notify(new TORVShellNotify(nullptr));
  bool heard = false;
  notify->SetOnFileCreate([&](TObject*, LPCITEMIDLIST) { heard = true; });
  notify->SetWatchSubFolders(false);
  notify->SetWatchFolder(QString::fromStdString(folder.Path()));
  notify->SetActive(true);
  // The watch is added from a worker: a file made before it is in place goes unheard.
  ShellNotify::WaitForWatches(60000);
  if (!notify->GetRegistered()) {
    state.SkipWithError("not registered");
    return;
  }
  std::vector<double> us;
  int n = 0;
  for (auto _ : state) {
    const std::string path = folder.Path() + "/f" + std::to_string(n++);
    heard = false;
    const double t0 = NowUs();
    CreateFile(path);
    while (!heard) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    us.push_back(NowUs() - t0);
  }
  ReportLatencies(state, us);
}

// ---------------------------------------------------------------------------------------
// Registering on a tree of 10,000 folders

std::unique_ptr<TBenchFolder>& Tree() {
  static std::unique_ptr<TBenchFolder> tree;
  return tree;
}
std::vector<std::string>& TreeFolders() {
  static std::vector<std::string> folders;
  return folders;
}

bool MakeTree() {
  Tree() = std::make_unique<TBenchFolder>("orv-notify-tree");
  if (!Tree()->Ok()) return false;
  auto& folders = TreeFolders();
  folders.push_back(Tree()->Path());
  for (int i = 0; i < kTopFolders; ++i) {
    const std::string top = Tree()->Path() + "/d" + std::to_string(i);
    if (mkdir(top.c_str(), 0755) != 0) return false;
    folders.push_back(top);
    for (int j = 0; j < kSubFolders; ++j) {
      const std::string sub = top + "/s" + std::to_string(j);
      if (mkdir(sub.c_str(), 0755) != 0) return false;
      folders.push_back(sub);
    }
  }
  return true;
}

void BM_InotifyAddWatchPerFolder(benchmark::State& state) {
  const auto& folders = TreeFolders();
  double total = 0;
  for (auto _ : state) {
    const double t0 = NowUs();
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (const std::string& f : folders)
      benchmark::DoNotOptimize(inotify_add_watch(fd, f.c_str(), IN_CREATE | IN_DELETE | IN_MOVE | IN_ATTRIB | IN_MODIFY));
    total += NowUs() - t0;
    state.PauseTiming();
    close(fd);
    state.ResumeTiming();
  }
  state.counters["folders"] = double(folders.size());
  state.counters["us_per_folder"] = total / (double(folders.size()) * double(state.iterations()));
}

void BM_RegisterRecursive(benchmark::State& state) {
  const QString root = QString::fromStdString(Tree()->Path());
  size_t watched = 0;
  double total = 0;
  for (auto _ : state) {
    const double t0 = NowUs();
    std::unique_ptr<TORVShellNotify, TComponentFree> notify(new TORVShellNotify(nullptr));
    notify->SetWatchSubFolders(true);
    notify->SetWatchFolder(root);
    notify->SetActive(true);
    // Until every folder below is watched.
    ShellNotify::WaitForWatches(60000);
    total += NowUs() - t0;
    state.PauseTiming();
    watched = ShellNotify::WatchCount();
    notify.reset();
    // Changes posted to the window that is gone are dropped here, not in the next round.
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["folders"] = double(watched);
  state.counters["us_per_folder"] = total / (double(watched) * double(state.iterations()));
}

}  // namespace

BENCHMARK(BM_InotifyCreateToRead)->Unit(benchmark::kMicrosecond)->Iterations(kCreations);
BENCHMARK(BM_CreateToOnFileCreate)->Unit(benchmark::kMicrosecond)->Iterations(kCreations);
BENCHMARK(BM_InotifyAddWatchPerFolder)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RegisterRecursive)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  TORVStartup library;
  if (!MakeTree()) {
    std::fprintf(stderr, "cannot make the benchmark tree\n");
    Tree().reset();
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Tree().reset();
  return 0;
}
