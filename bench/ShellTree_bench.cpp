// The shell tree expanding a folder of 10,000 subfolders until the children show, with the
// memory each node takes (its shell item included); next to it QFileSystemModel in a
// QTreeView expanding the same folder, and `ls -f` on it with one sort of the names.
// FindNode with expansion of a folder eight levels deep, and a burst of 1,000 creations in
// an expanded folder, which must cause exactly one branch refresh. Runs on Qt's offscreen
// platform.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchFolder.h"
#include "bench/KeepingView.h"
#include "shell/ORVShFolder.h"
#include "shell/ORVShPIDL.h"
#include "views/ORVShTree.h"
#include "views/ORVStartup.h"

namespace {

constexpr int kSubfolders = 10000;
constexpr int kDepth = 8;
constexpr int kSiblings = 40;

std::unique_ptr<TBenchFolder>& Root() {
  static std::unique_ptr<TBenchFolder> folder;
  return folder;
}
std::string RootPath() { return Root()->Path(); }
std::string BigPath() { return RootPath() + "/big"; }
std::string DeepPath() {
  std::string p = RootPath() + "/deep";
  for (int i = 1; i <= kDepth; ++i) p += "/level" + std::to_string(i);
  return p;
}
QString Q(const std::string& s) { return QString::fromStdString(s); }

bool MakeBenchDirs() {
  Root() = std::make_unique<TBenchFolder>("orv-shelltree-bench");
  if (!Root()->Ok()) return false;
  if (mkdir(BigPath().c_str(), 0755) != 0) return false;
  char name[64];
  for (int i = 0; i < kSubfolders; ++i) {
    std::snprintf(name, sizeof name, "/Folder %05d", (i * 7919) % kSubfolders);
    if (mkdir((BigPath() + name).c_str(), 0755) != 0) return false;
  }
  // Eight levels, each with siblings around the way down.
  std::string p = RootPath() + "/deep";
  if (mkdir(p.c_str(), 0755) != 0) return false;
  for (int level = 1; level <= kDepth; ++level) {
    for (int s = 0; s < kSiblings; ++s) mkdir((p + "/side" + std::to_string(s)).c_str(), 0755);
    p += "/level" + std::to_string(level);
    if (mkdir(p.c_str(), 0755) != 0) return false;
  }
  return mkdir((RootPath() + "/burst").c_str(), 0755) == 0;
}

size_t HeapInUse() {
  const struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

// A folder component in the benchmark's root folder and a shell tree bound to it, shown.
struct TBoundTree {
  TBoundTree() {
    Folder.SetObserveChanges(false);
    Folder.ChDir(Q(RootPath()));
    Folder.WaitForReads();  // until the folder is in
    Tree.GetWidget()->resize(400, 700);
    Tree.GetWidget()->show();
    Tree.HandleNeeded();
    Tree.SetFolder(&Folder);
    QApplication::processEvents();
  }
  ~TBoundTree() { Tree.SetFolder(nullptr); }
  TORVShellTreeNode* Node(const std::string& path) {
    TPidlOwner pidl(PathToPidl(Q(path)));
    return Tree.FindNode(pidl.Get(), true);
  }
  TORVShellFolder Folder{nullptr};
  TORVShellTree Tree{nullptr};
};

void BM_ShellTreeExpand10000(benchmark::State& state) {
  TBoundTree b;
  TORVShellTreeNode* big = b.Node(BigPath());
  if (!big || big->GetShellItem()->GetPath() != Q(BigPath())) {
    state.SkipWithError("the folder has no node");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    big->Collapse(false);
    b.Tree.GetWidget()->repaint();
    const size_t before = HeapInUse();
    state.ResumeTiming();
    big->Expand(false);
    b.Tree.GetWidget()->repaint();
    state.PauseTiming();
    if (big->GetCount() != kSubfolders) state.SkipWithError("child count is wrong");
    state.counters["nodes"] = big->GetCount();
    state.counters["bytes_per_node"] =
        static_cast<double>(HeapInUse() - before) / static_cast<double>(std::max(1, big->GetCount()));
    state.ResumeTiming();
  }
}

// The floor under the tree: the controller's enumeration of the folder into a view that
// only keeps the items; the memory the shell items themselves take.
void BM_BareEnumerate10000(benchmark::State& state) {
  TORVShellFolder folder(nullptr);
  folder.SetObserveChanges(false);
  TPidlOwner dir(PathToPidl(Q(BigPath())));
  for (auto _ : state) {
    state.PauseTiming();
    auto view = std::make_unique<TKeepingView>();
    const size_t before = HeapInUse();
    state.ResumeTiming();
    folder.Enumerate(dir.Get(), view.get(), {eoFolders});
    state.PauseTiming();
    state.counters["items"] = view->Items.GetCount();
    state.counters["bytes_per_item"] =
        static_cast<double>(HeapInUse() - before) / static_cast<double>(std::max(1, view->Items.GetCount()));
    view.reset();
    state.ResumeTiming();
  }
}

void BM_QFileSystemModelExpand10000(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto view = std::make_unique<QTreeView>();
    auto model = std::make_unique<QFileSystemModel>();
    model->setFilter(QDir::Dirs | QDir::NoDotAndDotDot);
    view->resize(400, 700);
    view->setModel(model.get());
    view->show();
    const QModelIndex root = model->setRootPath(Q(RootPath()));
    view->setRootIndex(root);
    QElapsedTimer wait;
    wait.start();
    while (model->rowCount(root) < 3 && wait.elapsed() < 20000) QApplication::processEvents(QEventLoop::AllEvents, 5);
    const QModelIndex big = model->index(Q(BigPath()));
    state.ResumeTiming();
    view->expand(big);
    QElapsedTimer t;
    t.start();
    while (model->rowCount(big) < kSubfolders && t.elapsed() < 120000) {
      if (model->canFetchMore(big)) model->fetchMore(big);
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    view->repaint();
    state.PauseTiming();
    state.counters["nodes"] = model->rowCount(big);
    view.reset();
    model.reset();
    state.ResumeTiming();
  }
}

// The floor: the names as `ls -f` lists them (unsorted, straight from the directory) and
// one sort of them.
void BM_LsUnsortedAndOneSort(benchmark::State& state) {
  const std::string command = "ls -f '" + BigPath() + "'";
  for (auto _ : state) {
    std::vector<std::string> names;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
      state.SkipWithError("ls did not start");
      return;
    }
    char line[512];
    while (std::fgets(line, sizeof line, p)) names.emplace_back(line);
    pclose(p);
    std::sort(names.begin(), names.end());
    benchmark::DoNotOptimize(names.data());
    state.counters["names"] = static_cast<double>(names.size());
  }
}

void BM_ShellTreeFindNodeEightLevels(benchmark::State& state) {
  TBoundTree b;
  TPidlOwner pidl(PathToPidl(Q(DeepPath())));
  for (auto _ : state) {
    state.PauseTiming();
    b.Tree.BuildRoot();
    state.ResumeTiming();
    TORVShellTreeNode* n = b.Tree.FindNode(pidl.Get(), true);
    state.PauseTiming();
    if (!n || !PidlsEqual(n->GetAbsoluteID(), pidl.Get())) state.SkipWithError("the node was not found");
    state.ResumeTiming();
  }
}

// Counts the branch refreshes.
class TCountingTree : public TORVShellTree {
 public:
  using TORVShellTree::TORVShellTree;
  int Refreshes = 0;
  void RefreshBranches(const std::vector<TTreeNode*>& aNodes) override {
    ++Refreshes;
    TORVShellTree::RefreshBranches(aNodes);
  }
};

// 1,000 files made in an expanded, watched folder, until the tree has read it again and
// a further 1.5 s have shown no second refresh. Time includes the 1000 ms quiet period.
void BM_ShellTreeBurstOf1000Creations(benchmark::State& state) {
  TORVShellFolder folder(nullptr);
  TCountingTree tree(nullptr);
  folder.SetObserveChanges(true);
  folder.ChDir(Q(RootPath() + "/burst"));
  folder.WaitForReads();  // until the folder is in
  tree.GetWidget()->resize(400, 700);
  tree.GetWidget()->show();
  tree.HandleNeeded();
  tree.SetShowNonFolders(true);
  tree.SetFolder(&folder);
  int round = 0;
  for (auto _ : state) {
    TPidlOwner pidl(PathToPidl(Q(RootPath() + "/burst")));
    TORVShellTreeNode* node = tree.FindNode(pidl.Get(), true);
    node->Expand(false);
    QApplication::processEvents();
    tree.Refreshes = 0;
    const int32_t want = node->GetCount() + 1000;
    for (int i = 0; i < 1000; ++i) {
      const std::string path = RootPath() + "/burst/r" + std::to_string(round) + "-" + std::to_string(i);
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd >= 0) close(fd);
    }
    ++round;
    QElapsedTimer t;
    t.start();
    while (tree.Refreshes == 0 && t.elapsed() < 20000) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    state.PauseTiming();
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 1500) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    node = tree.FindNode(pidl.Get(), false);
    state.counters["refreshes"] = tree.Refreshes;
    if (tree.Refreshes != 1) state.SkipWithError("the burst did not cause exactly one refresh");
    if (!node || node->GetCount() != want) state.SkipWithError("the new files are not all shown");
    state.ResumeTiming();
  }
  tree.SetFolder(nullptr);
}

}  // namespace

BENCHMARK(BM_LsUnsortedAndOneSort)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BareEnumerate10000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ShellTreeExpand10000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_QFileSystemModelExpand10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ShellTreeFindNodeEightLevels)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ShellTreeBurstOf1000Creations)->Unit(benchmark::kMillisecond)->Iterations(2);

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
  Root().reset();
  return 0;
}
