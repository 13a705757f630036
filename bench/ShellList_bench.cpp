// The shell list bound in report style to a folder component that changes into a folder of
// 100,000 entries, until the row count is set and the first screen painted; column clicks
// on Size and Date Modified; a file created in the folder until its row shows; a refresh
// and a sort with no row and with every row selected. Next to it,
// QFileSystemModel in a QTreeView loading the same folder to its full row count. Runs on
// Qt's offscreen platform.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QTreeView>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/BenchFolder.h"
#include "bench/KeepingView.h"
#include "shell/ORVShFolder.h"
#include "shell/ORVShPIDL.h"
#include "views/ORVShList.h"
#include "views/ORVStartup.h"

namespace {

constexpr int kEntries = 100000;

std::unique_ptr<TBenchFolder>& Big() {
  static std::unique_ptr<TBenchFolder> folder;
  return folder;
}
std::unique_ptr<TBenchFolder>& Small() {
  static std::unique_ptr<TBenchFolder> folder;
  return folder;
}

bool MakeBenchDirs() {
  Big() = std::make_unique<TBenchFolder>("orv-shelllist-bench");
  Small() = std::make_unique<TBenchFolder>("orv-shelllist-start");
  if (!Big()->Ok() || !Small()->Ok()) return false;
  const int dfd = open(Big()->Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return false;
  char name[64];
  for (int i = 0; i < kEntries; ++i) {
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

size_t HeapInUse() {
  const struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

QString BigPath() { return QString::fromStdString(Big()->Path()); }
QString SmallPath() { return QString::fromStdString(Small()->Path()); }

// A folder component with a report-style list bound to it, shown offscreen.
struct TBoundList {
  TBoundList() {
    Folder.ChDir(SmallPath());
    List.SetDefaultColumns(true);
    List.SetViewStyle(vsReport);
    List.GetWidget()->resize(1000, 700);
    List.GetWidget()->show();
    List.HandleNeeded();
    List.SetFolder(&Folder);
    QApplication::processEvents();
  }
  ~TBoundList() { List.SetFolder(nullptr); }
  void Paint() { List.GetWidget()->repaint(); }
  TORVShellFolder Folder{nullptr};
  TORVShellList List{nullptr};
};

void BM_ShellListChDir(benchmark::State& state) {
  TBoundList b;
  for (auto _ : state) {
    state.PauseTiming();
    b.Folder.ChDir(SmallPath());
    b.Paint();
    const size_t before = HeapInUse();
    state.ResumeTiming();
    b.Folder.ChDir(BigPath());
    b.Paint();
    state.PauseTiming();
    if (b.List.GetItemsCount() != kEntries) state.SkipWithError("row count is wrong");
    state.counters["rows"] = b.List.GetItemsCount();
    state.counters["bytes_per_row"] =
        static_cast<double>(HeapInUse() - before) / static_cast<double>(std::max(1, b.List.GetItemsCount()));
    state.ResumeTiming();
  }
}

// One click on a column header: the sort, the row mapping and the repaint. The folder is
// entered afresh (untimed) for each click, so every click also pays the first read of the
// sizes or dates, as a user's first click does.
void ColumnClick(benchmark::State& state, TORVShellItemDetailsColumn column) {
  TBoundList b;
  for (auto _ : state) {
    state.PauseTiming();
    b.Folder.ChDir(SmallPath());
    b.Folder.ChDir(BigPath());
    b.Paint();
    state.ResumeTiming();
    b.List.SortColumn(column, sdAscending);
    b.Paint();
  }
}
void BM_ShellListClickSize(benchmark::State& state) { ColumnClick(state, cdSize); }
void BM_ShellListClickDateModified(benchmark::State& state) { ColumnClick(state, cdWriteDateTime); }

// A file created in the shown folder, until its row is there: notification, the 500 ms
// quiet period and the refresh.
void BM_ShellListNewFileShown(benchmark::State& state) {
  TBoundList b;
  b.Folder.SetObserveChanges(true);
  b.Folder.ChDir(BigPath());
  b.Paint();
  int n = 0;
  for (auto _ : state) {
    const int32_t want = b.List.GetItemsCount() + 1;
    const std::string path = Big()->Path() + "/new-file-" + std::to_string(n++) + ".txt";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
    QElapsedTimer t;
    t.start();
    while (b.List.GetItemsCount() != want && t.elapsed() < 20000)
      QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    b.Paint();
    if (b.List.GetItemsCount() != want) state.SkipWithError("the new file did not show");
  }
}

// A refresh of the 100,000 rows (the folder read again, checks, selection and focus kept)
// with no row selected (argument 0) and with every row selected (1): the selection costs
// one pass over the rows, not one pass per selected row.
void BM_ShellListRefreshSelected(benchmark::State& state) {
  TBoundList b;
  b.Folder.ChDir(BigPath());
  b.Paint();
  for (auto _ : state) {
    state.PauseTiming();
    if (state.range(0))
      b.List.SelectAll();
    else
      b.List.SetSelected(nullptr);
    state.ResumeTiming();
    b.List.RefreshData();
    b.Paint();
    state.PauseTiming();
    if (b.List.GetSelCount() != (state.range(0) ? kEntries : 0)) state.SkipWithError("the selection was not kept");
    state.ResumeTiming();
  }
}

// A sort by size of the 100,000 rows (from the order by name) with no row selected (0) and
// with every row selected (1).
void BM_ShellListSortSelected(benchmark::State& state) {
  TBoundList b;
  b.Folder.ChDir(BigPath());
  b.List.SortColumn(cdSize, sdAscending);  // the sizes are read once, outside the timing
  b.Paint();
  for (auto _ : state) {
    state.PauseTiming();
    b.List.SortColumn(cdName, sdAscending);
    if (state.range(0))
      b.List.SelectAll();
    else
      b.List.SetSelected(nullptr);
    b.Paint();
    state.ResumeTiming();
    b.List.SortColumn(cdSize, sdAscending);
    b.Paint();
    state.PauseTiming();
    if (b.List.GetSelCount() != (state.range(0) ? kEntries : 0)) state.SkipWithError("the selection was not kept");
    state.ResumeTiming();
  }
}

// The bare floor under the list: the controller's enumeration into a view that only keeps
// the items, and the sort by name.
void BM_BareEnumerateAndSortByName(benchmark::State& state) {
  TORVShellFolder folder(nullptr);
  TPidlOwner dir(PathToPidl(BigPath()));
  for (auto _ : state) {
    state.PauseTiming();
    auto view = std::make_unique<TKeepingView>();
    state.ResumeTiming();
    folder.Enumerate(dir.Get(), view.get(), {eoFolders, eoNonFolders});
    view->Items.SortByName();
    state.PauseTiming();
    state.counters["items"] = view->Items.GetCount();
    view.reset();
    state.ResumeTiming();
  }
}

void BM_QFileSystemModelLoad(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const size_t before = HeapInUse();
    auto view = std::make_unique<QTreeView>();
    auto model = std::make_unique<QFileSystemModel>();
    view->resize(1000, 700);
    view->setModel(model.get());
    view->show();
    state.ResumeTiming();
    const QModelIndex root = model->setRootPath(BigPath());
    view->setRootIndex(root);
    QElapsedTimer t;
    t.start();
    while (model->rowCount(root) < kEntries && t.elapsed() < 120000) {
      if (model->canFetchMore(root)) model->fetchMore(root);
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    view->repaint();
    state.PauseTiming();
    state.counters["rows"] = model->rowCount(root);
    state.counters["bytes_per_row"] =
        static_cast<double>(HeapInUse() - before) / static_cast<double>(std::max(1, model->rowCount(root)));
    view.reset();
    model.reset();
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_BareEnumerateAndSortByName)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ShellListChDir)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ShellListClickSize)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ShellListClickDateModified)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ShellListNewFileShown)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ShellListRefreshSelected)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(0)->Arg(1);
BENCHMARK(BM_ShellListSortSelected)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(0)->Arg(1);
BENCHMARK(BM_QFileSystemModelLoad)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  TORVStartup library;
  if (!MakeBenchDirs()) {
    std::fprintf(stderr, "cannot make the benchmark folders\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Big().reset();
  Small().reset();
  return 0;
}
