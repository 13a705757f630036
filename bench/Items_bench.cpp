// What a view pays for a folder of 100,000 entries: enumeration into items, then the sorts
// a user clicks, with `ls -l` on the same folder in the same run as the anchor. Sizes and
// dates are loaded on first read, so the first sort by size or date also pays for them.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchFolder.h"
#include "bench/KeepingView.h"
#include "platform/system/SysUtils.h"
#include "shell/ORVShController.h"
#include "shell/ORVShItem.h"
#include "views/ORVStartup.h"

namespace {

constexpr int kEntries = 100000;

std::unique_ptr<TBenchFolder>& Folder() {
  static std::unique_ptr<TBenchFolder> folder;
  return folder;
}

const std::string& BenchDir() { return Folder()->Path(); }

bool MakeBenchDir() {
  Folder() = std::make_unique<TBenchFolder>("orv-items-bench");
  if (!Folder()->Ok()) return false;
  const std::string& tmpl = BenchDir();
  const int dfd = open(tmpl.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return false;
  char name[64];
  for (int i = 0; i < kEntries; ++i) {
    // Names in an order unlike the sorted one; one folder in twenty; assorted sizes.
    const int k = (i * 7919) % kEntries;
    if (i % 20 == 0) {
      std::snprintf(name, sizeof name, "Folder %06d", k);
      if (mkdirat(dfd, name, 0755) != 0) return false;
    } else {
      std::snprintf(name, sizeof name, "report-%06d.txt", k);
      const int fd = openat(dfd, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0) return false;
      if (ftruncate(fd, (k % 97) * 13) != 0) return false;
      const struct timespec times[2] = {{1600000000 + k * 37, 0}, {1600000000 + k * 37, 0}};
      futimens(fd, times);
      close(fd);
    }
  }
  close(dfd);
  return true;
}

void RemoveBenchDir() { Folder().reset(); }

size_t HeapInUse() {
  const struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

TORVShellController& Controller() {
  static auto* c = new TORVShellController(nullptr);
  return *c;
}

void BM_LsLong(benchmark::State& state) {
  const std::string cmd = "ls -l '" + BenchDir() + "' > /dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("ls failed");
}

void BM_EnumerateAndSortByName(benchmark::State& state) {
  TPidlOwner dir(PathToPidl(QString::fromStdString(BenchDir())));
  for (auto _ : state) {
    // Measuring the heap and freeing the items are not part of what the user waits for.
    state.PauseTiming();
    const size_t before = HeapInUse();
    auto view = std::make_unique<TKeepingView>();
    state.ResumeTiming();
    Controller().Enumerate(dir.Get(), view.get(), {eoFolders, eoNonFolders});
    view->Items.SortByName();
    state.PauseTiming();
    state.counters["bytes_per_item"] =
        static_cast<double>(HeapInUse() - before) / static_cast<double>(view->Items.GetCount());
    state.counters["items"] = view->Items.GetCount();
    view.reset();
    state.ResumeTiming();
  }
}

// The sorts after enumeration; the first sort by size or date loads the find data.
template <void (TORVShellItemsList::*Sort)()>
void BM_SortAfterEnumerate(benchmark::State& state) {
  TPidlOwner dir(PathToPidl(QString::fromStdString(BenchDir())));
  for (auto _ : state) {
    state.PauseTiming();
    auto view = std::make_unique<TKeepingView>();
    Controller().Enumerate(dir.Get(), view.get(), {eoFolders, eoNonFolders});
    state.ResumeTiming();
    (view->Items.*Sort)();
    state.PauseTiming();
    view.reset();
    state.ResumeTiming();
  }
}

// The three dates of each of the folder's entries as find data gives them, in the order
// they are read: written and read at the times the folder was made with (37 seconds apart,
// in a scattered order), created all at once. With `spread` set, the times lie anywhere
// in 25 years instead.
std::vector<FILETIME> ItemFileTimes(bool spread) {
  std::vector<FILETIME> times;
  times.reserve(3 * kEntries);
  uint64_t x = 88172645463325252ULL;
  for (int i = 0; i < kEntries; ++i) {
    const int k = (i * 7919) % kEntries;
    int64_t written = 1600000000 + k * 37;
    if (spread) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      written = 946684800 + static_cast<int64_t>(x % (25ULL * 365 * 86400));
    }
    times.push_back(UnixTimeToFileTime(written, 0));
    times.push_back(UnixTimeToFileTime(1700000000 + i / 1000, 123456789));
    times.push_back(UnixTimeToFileTime(written, 0));
  }
  return times;
}


template <double (*Convert)(const FILETIME&)>
void BM_ItemDates(benchmark::State& state) {
  const std::vector<FILETIME> times = ItemFileTimes(state.range(0) != 0);
  for (auto _ : state) {
    double sum = 0;
    for (const FILETIME& ft : times) sum += Convert(ft);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["dates"] = static_cast<double>(times.size());
}

}  // namespace

// The floor under every first read of sizes and dates: one statx per entry, nothing else.
void BM_StatxLoop(benchmark::State& state) {
  std::vector<std::string> names;
  const int dfd = open(BenchDir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return state.SkipWithError("cannot open the folder");
  if (DIR* dir = fdopendir(dup(dfd))) {
    while (const dirent* e = readdir(dir))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    closedir(dir);
  }
  for (auto _ : state) {
    uint64_t sum = 0;
    for (const std::string& n : names) {
      struct statx sx {};
      if (statx(dfd, n.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) sum += sx.stx_size;
    }
    benchmark::DoNotOptimize(sum);
  }
  close(dfd);
}

// The first read of find data alone, item by item, without a sort.
void BM_LoadFindData(benchmark::State& state) {
  TPidlOwner dir(PathToPidl(QString::fromStdString(BenchDir())));
  for (auto _ : state) {
    state.PauseTiming();
    auto view = std::make_unique<TKeepingView>();
    Controller().Enumerate(dir.Get(), view.get(), {eoFolders, eoNonFolders});
    state.ResumeTiming();
    double sum = 0;
    for (int i = 0; i < view->Items.GetCount(); ++i) sum += view->Items.GetItem(i)->GetModifiedDate();
    benchmark::DoNotOptimize(sum);
    state.PauseTiming();
    view.reset();
    state.ResumeTiming();
  }
}

// 300,000 file times to local date values: the way through the calendar fields, and the one
// items take; argument 1 spreads the times over 25 years.
BENCHMARK_TEMPLATE(BM_ItemDates, LocalDateTimeThroughFields)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_ItemDates, FileTimeToLocalDateTime)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1);
BENCHMARK(BM_LsLong)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StatxLoop)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadFindData)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_EnumerateAndSortByName)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_TEMPLATE(BM_SortAfterEnumerate, &TORVShellItemsList::SortByName)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_TEMPLATE(BM_SortAfterEnumerate, &TORVShellItemsList::SortByFileSize)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_TEMPLATE(BM_SortAfterEnumerate, &TORVShellItemsList::SortByModifiedDate)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  TORVStartup library;
  if (!MakeBenchDir()) {
    std::fprintf(stderr, "cannot make the benchmark folder\n");
    RemoveBenchDir();
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  RemoveBenchDir();
  return 0;
}
