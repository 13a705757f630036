// The shell list bound in report style to a folder component that changes into a folder of
// 100,000 entries, until the row count is set and the first screen painted, sorted by name,
// by size and by date; the first click on Size and on Date Modified, which reads the sizes
// or dates, and sorting again once they are read; a file created in the folder until its row
// shows; a refresh and a sort with no row and with every row selected; a question of the
// edit commands and the start of a drag with every row selected. Next to it,
// QFileSystemModel in a QTreeView loading the same folder to its full row count. Runs on
// Qt's offscreen platform.
//
// The folder is made under /tmp at start-up, or taken from ORV_BENCH_FOLDER, which must hold
// exactly 100,000 entries (bench/compare.sh hands over the one it makes for every program it
// compares; it is left as it was found).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "bench/BenchFolder.h"
#include "bench/BenchMemory.h"
#include "bench/KeepingView.h"
#include "platform/shell/DragDrop.h"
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
std::string& BigPathStd() {
  static std::string path;
  return path;
}
std::unique_ptr<TBenchFolder>& Small() {
  static std::unique_ptr<TBenchFolder> folder;
  return folder;
}

bool MakeBenchDirs() {
  Small() = std::make_unique<TBenchFolder>("orv-shelllist-start");
  if (!Small()->Ok()) return false;
  if (const char* given = std::getenv("ORV_BENCH_FOLDER"); given && *given) {
    BigPathStd() = given;
    return CountEntries(given) == kEntries;
  }
  Big() = std::make_unique<TBenchFolder>("orv-shelllist-bench");
  if (!Big()->Ok()) return false;
  BigPathStd() = Big()->Path();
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
  // The new entries are written out before anything is timed: otherwise the kernel writes
  // them back while the first cases run, and they pay for it.
  syncfs(dfd);
  close(dfd);
  return true;
}

QString BigPath() { return QString::fromStdString(BigPathStd()); }
QString SmallPath() { return QString::fromStdString(Small()->Path()); }

// A folder component with a report-style list bound to it, shown offscreen.
struct TBoundList {
  TBoundList() {
    Folder.ChDir(SmallPath());
    Folder.WaitForReads();  // until the folder is in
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

// Entering the big folder from an empty one until the first screen is painted, with the
// list sorted by name (the default), by size or by date: a list keeps its sort column from
// folder to folder, so a list sorted by size or date reads every size or date on the way in.
// bytes_per_row is the heap the list, its items and its view hold per row once painted.
void EnterBigFolder(benchmark::State& state, TORVShellItemDetailsColumn column) {
  TBoundList b;
  b.List.SortColumn(column, sdAscending);
  const int32_t sortedBy = b.List.GetSortColumnIndex();
  if (column != cdName && sortedBy == 0) {
    state.SkipWithError("the list has no such column");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    b.Folder.ChDir(SmallPath());
    b.Folder.WaitForReads();  // until the folder is in
    b.Paint();
    const size_t before = HeapInUse();
    state.ResumeTiming();
    b.Folder.ChDir(BigPath());
    b.Folder.WaitForReads();  // until the folder is in
    b.Paint();
    state.PauseTiming();
    if (b.List.GetItemsCount() != kEntries) state.SkipWithError("row count is wrong");
    if (b.List.GetSortColumnIndex() != sortedBy) state.SkipWithError("the list lost its sort column");
    state.counters["rows"] = b.List.GetItemsCount();
    state.counters["bytes_per_row"] =
        static_cast<double>(HeapInUse() - before) / static_cast<double>(std::max(1, b.List.GetItemsCount()));
    state.ResumeTiming();
  }
}
void BM_ShellListChDir(benchmark::State& state) { EnterBigFolder(state, cdName); }
void BM_ShellListChDirSortedBySize(benchmark::State& state) { EnterBigFolder(state, cdSize); }
void BM_ShellListChDirSortedByDate(benchmark::State& state) { EnterBigFolder(state, cdWriteDateTime); }

// The first click on a column header in a folder just entered (sorted by name): the first
// read of every size or date, the sort, the row mapping and the repaint. Each click is made
// on a list and folder component made afresh (untimed) that has entered the big folder by
// name, so no size or date has been read before the timing starts; a list that kept the
// clicked column would read them in the untimed folder change instead. again_ms is a
// second click on the same column (after one on Name, untimed), which reads nothing: the
// difference is the read.
void ColumnClick(benchmark::State& state, TORVShellItemDetailsColumn column) {
  double againTotal = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto b = std::make_unique<TBoundList>();
    b->Folder.ChDir(BigPath());
    b->Folder.WaitForReads();  // until the folder is in
    b->Paint();
    if (b->List.GetSortColumnIndex() != 0) state.SkipWithError("a fresh list is not sorted by name");
    state.ResumeTiming();
    b->List.SortColumn(column, sdAscending);
    b->Paint();
    state.PauseTiming();
    b->List.SortColumn(cdName, sdAscending);
    b->Paint();
    const auto t0 = std::chrono::steady_clock::now();
    b->List.SortColumn(column, sdAscending);
    b->Paint();
    againTotal += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    b.reset();
    state.ResumeTiming();
  }
  state.counters["again_ms"] = againTotal / static_cast<double>(std::max<int64_t>(1, state.iterations()));
}
void BM_ShellListClickSize(benchmark::State& state) { ColumnClick(state, cdSize); }
void BM_ShellListClickDateModified(benchmark::State& state) { ColumnClick(state, cdWriteDateTime); }

// Sorting again once every size and date has been read: a click on Name, Size or Date
// Modified from the order of another column (Size for Name, Name for the others), with
// nothing selected. Sorting again by size or date should cost about what a sort by name costs.
void SortAgain(benchmark::State& state, TORVShellItemDetailsColumn column) {
  TBoundList b;
  b.Folder.ChDir(BigPath());
  b.Folder.WaitForReads();  // until the folder is in
  b.List.SortColumn(cdSize, sdAscending);  // every size and date is read here, untimed
  b.List.SortColumn(cdWriteDateTime, sdAscending);
  const TORVShellItemDetailsColumn from = column == cdName ? cdSize : cdName;
  for (auto _ : state) {
    state.PauseTiming();
    b.List.SortColumn(from, sdAscending);
    b.Paint();
    state.ResumeTiming();
    b.List.SortColumn(column, sdAscending);
    b.Paint();
  }
}
void BM_ShellListSortAgainByName(benchmark::State& state) { SortAgain(state, cdName); }
void BM_ShellListSortAgainBySize(benchmark::State& state) { SortAgain(state, cdSize); }
void BM_ShellListSortAgainByDate(benchmark::State& state) { SortAgain(state, cdWriteDateTime); }

// A file created in the shown folder, until its row is there: notification, the 500 ms
// quiet period and the refresh.
void BM_ShellListNewFileShown(benchmark::State& state) {
  TBoundList b;
  b.Folder.SetObserveChanges(true);
  b.Folder.ChDir(BigPath());
  b.Folder.WaitForReads();  // until the folder is in
  b.Paint();
  int n = 0;
  for (auto _ : state) {
    const int32_t want = b.List.GetItemsCount() + 1;
    const std::string path = BigPathStd() + "/new-file-" + std::to_string(n++) + ".txt";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
    QElapsedTimer t;
    t.start();
    while (b.List.GetItemsCount() != want && t.elapsed() < 20000)
      QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    b.Paint();
    if (b.List.GetItemsCount() != want) state.SkipWithError("the new file did not show");
  }
  b.Folder.SetObserveChanges(false);
  for (int i = 0; i < n; ++i) unlink((BigPathStd() + "/new-file-" + std::to_string(i) + ".txt").c_str());
}

// A refresh of the 100,000 rows (the folder read again, checks, selection and focus kept)
// with no row selected (argument 0) and with every row selected (1): the selection costs
// one pass over the rows, not one pass per selected row.
void BM_ShellListRefreshSelected(benchmark::State& state) {
  TBoundList b;
  b.Folder.ChDir(BigPath());
  b.Folder.WaitForReads();  // until the folder is in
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
  b.Folder.WaitForReads();  // until the folder is in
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

// The questions of the edit commands and the start of a drag, with all 100,000 rows
// selected: CanCopy (argument 0), which asks every selected item, and BeginDrag (1), which
// collects the items' lists and effects for the data object (the drag loop itself answers
// at once). Each is one pass over the selection, not one pass per selected row.
void BM_ShellListSelectedCommands(benchmark::State& state) {
  TBoundList b;
  b.Folder.ChDir(BigPath());
  b.Folder.WaitForReads();  // until the folder is in
  b.Paint();
  QApplication::setActiveWindow(b.List.GetWidget());
  b.List.SetFocus();
  QApplication::processEvents();
  if (!b.List.Focused()) {
    state.SkipWithError("the list has no focus");
    return;
  }
  b.List.SelectAll();
  DWORD offered = 0;
  SetDragLoopHook([&](IDataObject*, DWORD okEffects, DWORD*) {
    offered = okEffects;
    return DRAGDROP_S_CANCEL;
  });
  for (auto _ : state) {
    if (state.range(0) == 0) {
      if (!b.List.CanCopy()) state.SkipWithError("the rows cannot be copied");
    } else {
      offered = 0;
      b.List.BeginDrag(b.List.GetItem(0));
      if (!(offered & DROPEFFECT_COPY)) state.SkipWithError("the drag did not start");
    }
  }
  SetDragLoopHook(nullptr);
  if (b.List.GetSelCount() != kEntries) state.SkipWithError("the selection was not kept");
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

// QFileSystemModel in a QTreeView loading the big folder to its full row count and painting.
// Like the list's bytes_per_row, the heap is counted from a view already shown and painted
// on an empty folder to the view painted with every row.
void BM_QFileSystemModelLoad(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto view = std::make_unique<QTreeView>();
    auto model = std::make_unique<QFileSystemModel>();
    view->resize(1000, 700);
    view->setModel(model.get());
    view->setRootIndex(model->setRootPath(SmallPath()));
    view->show();
    QApplication::processEvents();
    view->repaint();
    const size_t before = HeapInUse();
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
BENCHMARK(BM_ShellListChDirSortedBySize)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ShellListChDirSortedByDate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ShellListClickSize)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ShellListClickDateModified)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ShellListSortAgainByName)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ShellListSortAgainBySize)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ShellListSortAgainByDate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ShellListNewFileShown)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ShellListRefreshSelected)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(0)->Arg(1);
BENCHMARK(BM_ShellListSortSelected)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(0)->Arg(1);
BENCHMARK(BM_ShellListSelectedCommands)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(0)->Arg(1);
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
