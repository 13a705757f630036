// What listing a folder through the namespace costs over reading the directory directly:
// a folder of 100,000 entries, each child asked for its display name and whether it is a
// folder, as a list view does while it fills.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/BenchFolder.h"
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/shell/ShellApi.h"
#include "platform/shell/ShellIds.h"

namespace {

// Every index that is a multiple of kFolderEvery becomes a folder, so 5,000 folders and 95,000
// empty files; NamespaceLoop checks both counts.
constexpr int kEntries = 100000;
constexpr int kFolderEvery = 20;  // one folder among twenty entries

// Kept in a static so main can create it after benchmark::Initialize and delete it with
// RemoveBenchDir on every exit path.
std::unique_ptr<TBenchFolder>& Folder() {
  static std::unique_ptr<TBenchFolder> folder;
  return folder;
}

const std::string& BenchDir() { return Folder()->Path(); }

// Creates the scratch folder and fills it through a directory descriptor with mkdirat and openat;
// six-digit zero-padded names stay distinct up to kEntries. Any failure returns false and leaves
// what exists for RemoveBenchDir to delete.
bool MakeBenchDir() {
  Folder() = std::make_unique<TBenchFolder>("orv-enum-bench");
  if (!Folder()->Ok()) return false;
  const std::string& tmpl = BenchDir();
  const int dfd = open(tmpl.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return false;
  char name[64];
  for (int i = 0; i < kEntries; ++i) {
    if (i % kFolderEvery == 0) {
      std::snprintf(name, sizeof name, "folder %06d", i);
      if (mkdirat(dfd, name, 0755) != 0) return false;
    } else {
      std::snprintf(name, sizeof name, "document-%06d.txt", i);
      const int fd = openat(dfd, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0) return false;
      close(fd);
    }
  }
  close(dfd);
  return true;
}

// Resetting the pointer runs TBenchFolder's destructor, which removes the folder and everything in
// it.
void RemoveBenchDir() { Folder().reset(); }

// The baseline: the directory as the C library reads it, names not even looked at.
bool BareLoop() {
  DIR* d = opendir(BenchDir().c_str());
  if (!d) return false;
  size_t n = 0;
  while (const dirent* e = readdir(d)) {
    benchmark::DoNotOptimize(e->d_name[0]);
    ++n;
  }
  closedir(d);
  // kEntries + 2 because readdir also returns "." and "..".
  return n == kEntries + 2;
}

// Parses the folder's path from the desktop into an item ID list and binds that list to an
// IShellFolder; the path's UTF-16 text is passed as the wide string. A failed parse returns an
// empty pointer, which callers test.
ComPtr<IShellFolder> BenchFolder() {
  ComPtr<IShellFolder> desktop;
  SHGetDesktopFolder(desktop.Put());
  const QString path = QString::fromUtf8(BenchDir().c_str());
  PItemIDList raw = nullptr;
  ComPtr<IShellFolder> folder;
  if (FAILED(desktop->ParseDisplayName(nullptr, nullptr, reinterpret_cast<LPCWSTR>(path.utf16()), nullptr, &raw,
                                       nullptr)))
    return folder;
  TPidlPtr pidl(raw);
  desktop->BindToObject(pidl.get(), nullptr, IID_IShellFolder, folder.PutVoid());
  return folder;
}

// What a list view does while it fills: every child, its name as text and its kind.
bool NamespaceLoop(IShellFolder* folder) {
  // Lists folders, non-folders and hidden items one at a time, asking each for its display name
  // and attributes; the name string is freed with CoTaskMemFree and the item ID with ILFree. True
  // only when exactly kEntries items came back, kEntries / kFolderEvery of them folders.
  ComPtr<IEnumIDList> e;
  if (FAILED(folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN, e.Put())))
    return false;
  size_t n = 0, folders = 0;
  PItemIDList id = nullptr;
  ULONG got = 0;
  while (e->Next(1, &id, &got) == S_OK) {
    STRRET sr;
    folder->GetDisplayNameOf(id, SHGDN_NORMAL, &sr);
    const QString name = QString::fromUtf16(sr.pOleStr);
    CoTaskMemFree(sr.pOleStr);
    benchmark::DoNotOptimize(name.data());
    // attrs goes in as the attributes asked for, only SFGAO_FOLDER, and comes back holding those
    // that apply.
    ULONG attrs = SFGAO_FOLDER;
    LPCITEMIDLIST child = id;
    folder->GetAttributesOf(1, &child, &attrs);
    folders += (attrs & SFGAO_FOLDER) != 0;
    ILFree(id);
    ++n;
  }
  return n == kEntries && folders == kEntries / kFolderEvery;
}

// A wrong count marks the run as failed; items processed counts kEntries per iteration.
void BM_BareReaddir(benchmark::State& state) {
  for (auto _ : state)
    if (!BareLoop()) state.SkipWithError("unexpected entry count");
  state.SetItemsProcessed(state.iterations() * kEntries);
}

// The folder is bound once before timing, so each iteration times only the listing.
void BM_EnumObjects(benchmark::State& state) {
  ComPtr<IShellFolder> folder = BenchFolder();
  if (!folder) {
    state.SkipWithError("cannot bind to the folder");
    return;
  }
  for (auto _ : state)
    if (!NamespaceLoop(folder.Get())) state.SkipWithError("unexpected entry count");
  state.SetItemsProcessed(state.iterations() * kEntries);
}

// Both loops in turn within each iteration, so that the machine's load at the moment
// weighs on both alike; the ratio is reported as a counter.
void BM_Interleaved(benchmark::State& state) {
  ComPtr<IShellFolder> folder = BenchFolder();
  if (!folder) {
    state.SkipWithError("cannot bind to the folder");
    return;
  }
  // Milliseconds summed over iterations and divided by their count; ratio stays 0 when the bare
  // time is 0.
  double bare = 0, ns = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok1 = BareLoop();
    const auto t1 = std::chrono::steady_clock::now();
    const bool ok2 = NamespaceLoop(folder.Get());
    const auto t2 = std::chrono::steady_clock::now();
    if (!ok1 || !ok2) state.SkipWithError("unexpected entry count");
    bare += std::chrono::duration<double, std::milli>(t1 - t0).count();
    ns += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  const double n = double(state.iterations());
  state.counters["bare_ms"] = bare / n;
  state.counters["namespace_ms"] = ns / n;
  state.counters["ratio"] = bare > 0 ? ns / bare : 0;
}

BENCHMARK(BM_BareReaddir)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EnumObjects)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Interleaved)->Unit(benchmark::kMillisecond)->MinTime(4.0);

// Prints the ratio of the namespace listing to the bare loop after the usual table.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colour only on a terminal; piped output gets the same table without colour codes.
  TRatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred && r.run_type == Run::RT_Iteration) {
        // Only successful per-iteration runs are kept, keyed by their full names; aggregates and
        // failed runs are left out.
        FTimes[r.benchmark_name()] = r.GetAdjustedRealTime();
        FCpu[r.benchmark_name()] = r.GetAdjustedCPUTime();
      }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // The keys carry the "/min_time:2.000" part the library adds for MinTime(2.0), so they must
    // change with those registrations.
    const auto bare = FTimes.find("BM_BareReaddir/min_time:2.000");
    const auto ns = FTimes.find("BM_EnumObjects/min_time:2.000");
    if (bare != FTimes.end() && ns != FTimes.end() && bare->second > 0) {
      // Both names were stored in FCpu alongside FTimes, so these lookups find them; the CPU ratio
      // falls back to 0 when the bare CPU time is 0.
      const double bareCpu = FCpu[bare->first], nsCpu = FCpu[ns->first];
      std::printf("EnumObjects / bare readdir: %.2fx real (%.2f ms vs %.2f ms), %.2fx CPU (%.2f ms vs %.2f ms), "
                  "%d entries\n",
                  ns->second / bare->second, ns->second, bare->second, bareCpu > 0 ? nsCpu / bareCpu : 0.0, nsCpu,
                  bareCpu, kEntries);
    }
  }

 private:
  std::map<std::string, double> FTimes;
  std::map<std::string, double> FCpu;
};

}  // namespace

// Flags are parsed first, then the 100,000 entries are made once for all benchmarks and removed
// afterwards, also when making them fails.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!MakeBenchDir()) {
    std::fprintf(stderr, "cannot make the benchmark folder under /tmp\n");
    RemoveBenchDir();
    return 1;
  }
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  RemoveBenchDir();
  benchmark::Shutdown();
  return 0;
}
