// A change storm while a shell list shows the folder: files created, renamed (every second)
// and deleted (every third) as fast as the machine allows, with the event loop not running
// meanwhile, so that the kernel's event queue overflows. Measured from the storm's end
// until the list shows exactly what is on disk (the time reported), with the folder reads
// the list asked for (`refreshes`), the storm's own length, and memory: the peak of the
// heap sampled while the list caught up and the process's peak resident size (VmHWM), each
// above what they were before the storm.
//   BM_StormFlat/N      N files in the shown folder
//   BM_StormTree/F/N    F subfolders of N files each under the shown folder, watched
//                       recursively as well
// Runs on Qt's offscreen platform.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QWidget>
#include <set>
#include <string>

#include "platform/shell/ShellNotify.h"
#include "bench/BenchFolder.h"
#include "bench/BenchMemory.h"
#include "shell/ORVShFolder.h"
#include "shell/ORVShNtf.h"
#include "views/ORVShList.h"
#include "views/ORVStartup.h"

namespace {

class TCountingFolder : public TORVShellFolder {
 public:
  using TORVShellFolder::TORVShellFolder;
  void Enumerate(LPCITEMIDLIST aPIDL, TObject* aView, TORVShellEnumOptions aEnumOptions) override {
    ++Reads;
    TORVShellFolder::Enumerate(aPIDL, aView, aEnumOptions);
  }
  int Reads = 0;
};

// The process's peak resident size in bytes.
size_t PeakRss() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  size_t kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %zu kB", &kb) == 1) break;
  std::fclose(f);
  return kb * 1024;
}

// Lowers the peak resident size to the present one, so that VmHWM measures from here.
void ResetPeakRss() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return;
  std::fputs("5", f);
  std::fclose(f);
}

std::set<std::string> OnDisk(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (const dirent* e = readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
  closedir(d);
  return names;
}

std::set<std::string> Shown(TORVShellList& list) {
  std::set<std::string> names;
  const TORVShellItemsList& items = list.GetItemsCache();
  for (int32_t i = 0; i < items.GetCount(); ++i)
    names.insert(QFileInfo(items.GetItem(i)->GetPathName()).fileName().toStdString());
  return names;
}

void Storm(const std::string& dir, int count) {
  const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  for (int i = 0; i < count; ++i) {
    const int fd = openat(dfd, ("s" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
  }
  for (int i = 0; i < count; i += 2)
    renameat(dfd, ("s" + std::to_string(i)).c_str(), dfd, ("r" + std::to_string(i)).c_str());
  for (int i = 0; i < count; i += 3) unlinkat(dfd, ((i % 2 ? "s" : "r") + std::to_string(i)).c_str(), 0);
  close(dfd);
}

void Run(benchmark::State& state, int folders, int files) {
  for (auto _ : state) {
    state.PauseTiming();
    TBenchFolder scratch("orv-storm-bench");
    TCountingFolder folder(nullptr);
    folder.SetObserveChanges(true);
    TORVShellList list(nullptr);
    list.SetViewStyle(vsReport);
    list.GetWidget()->resize(800, 600);
    list.GetWidget()->show();
    list.HandleNeeded();
    list.SetFolder(&folder);
    folder.ChDir(QString::fromStdString(scratch.Path()));
    folder.WaitForReads();  // until the folder is in
    TORVShellNotify tree(nullptr);
    if (folders > 0) {
      tree.SetWatchSubFolders(true);
      tree.SetWatchFolder(QString::fromStdString(scratch.Path()));
      tree.SetActive(true);
    }
    // Every folder is watched before the storm.
    ShellNotify::WaitForWatches(60000);
    QApplication::processEvents();
    const int readsBefore = folder.Reads;
    const size_t heapBefore = HeapInUse();
    ResetPeakRss();
    const size_t rssBefore = PeakRss();

    QElapsedTimer storm;
    storm.start();
    if (folders == 0) {
      Storm(scratch.Path(), files);
    } else {
      for (int f = 0; f < folders; ++f) {
        const std::string sub = scratch.Path() + "/d" + std::to_string(f);
        mkdir(sub.c_str(), 0755);
        Storm(sub, files);
      }
      for (int f = 0; f < folders; f += 4)
        rename((scratch.Path() + "/d" + std::to_string(f)).c_str(), (scratch.Path() + "/m" + std::to_string(f)).c_str());
    }
    const double stormMs = double(storm.elapsed());
    const std::set<std::string> disk = OnDisk(scratch.Path());
    state.ResumeTiming();

    // Until the list is exact and no refresh is pending.
    size_t heapPeak = heapBefore;
    QElapsedTimer settle;
    settle.start();
    bool exact = false;
    while (settle.elapsed() < 300000) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      heapPeak = std::max(heapPeak, HeapInUse());
      if (!list.RefreshPending() && list.GetItemsCache().GetCount() == int32_t(disk.size()) && Shown(list) == disk) {
        exact = true;
        break;
      }
    }

    const double exactMs = double(settle.elapsed());
    state.PauseTiming();
    if (!exact) state.SkipWithError("the list never matched the disk");
    // Nothing more comes once it is quiet.
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 1500) QApplication::processEvents(QEventLoop::AllEvents, 50);
    state.counters["refreshes"] = folder.Reads - readsBefore;
    state.counters["exact_ms"] = exactMs;
    state.counters["storm_ms"] = stormMs;
    state.counters["on_disk"] = double(disk.size());
    state.counters["heap_peak_MiB"] = double(heapPeak - heapBefore) / (1 << 20);
    state.counters["rss_peak_MiB"] = double(PeakRss() - rssBefore) / (1 << 20);
    list.SetFolder(nullptr);
    state.ResumeTiming();
  }
}

void BM_StormFlat(benchmark::State& state) { Run(state, 0, int(state.range(0))); }
void BM_StormTree(benchmark::State& state) { Run(state, int(state.range(0)), int(state.range(1))); }

}  // namespace

BENCHMARK(BM_StormFlat)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StormTree)->Args({100, 100})->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  TORVStartup library;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
