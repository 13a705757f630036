// The shell combo box rebuilding all its entries after a change of folder made elsewhere,
// with a desktop of few or of many folders and a current folder 40 levels deep (its two
// enumerations, one item per listed folder and per step of the path, the rows). Runs on
// Qt's offscreen platform with HOME in a scratch folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QDir>
#include <QWidget>
#include <memory>
#include <string>

#include "bench/BenchFolder.h"
#include "shell/ORVShFolder.h"
#include "views/ORVShCombo.h"
#include "views/ORVStartup.h"

namespace {

constexpr int kDepth = 40;

TBenchFolder*& Home() {
  static TBenchFolder* home = nullptr;
  return home;
}

QString HomePath() { return QString::fromStdString(Home()->Path()); }

// The desktop holds exactly `count` folders.
void DesktopFolders(int count) {
  QDir desktop(HomePath() + QStringLiteral("/Desktop"));
  desktop.removeRecursively();
  QDir().mkpath(desktop.path());
  for (int i = 0; i < count; ++i) desktop.mkdir(QStringLiteral("folder%1").arg(i, 5, 10, QLatin1Char('0')));
}

void BM_RebuildAfterFolderChange(benchmark::State& state) {
  DesktopFolders(static_cast<int>(state.range(0)));
  QString deep = HomePath() + QStringLiteral("/deep");
  for (int i = 0; i < kDepth; ++i) deep += QStringLiteral("/level%1").arg(i);
  QDir().mkpath(deep);
  const QString parent = deep.left(deep.lastIndexOf(QLatin1Char('/')));

  TORVShellFolder folder(nullptr);
  folder.SetObserveChanges(false);
  TORVShellComboBox combo(nullptr);
  combo.GetWidget()->resize(400, 30);
  combo.GetWidget()->show();
  combo.HandleNeeded();
  folder.ChDir(deep);
  folder.WaitForReads();  // until the folder is in
  combo.SetFolder(&folder);
  bool up = true;
  for (auto _ : state) {
    folder.ChDir(up ? parent : deep);
    folder.WaitForReads();  // until the folder is in
    up = !up;
  }
  state.counters["entries"] = combo.GetItemsEx()->GetCount();
  combo.SetFolder(nullptr);
}
BENCHMARK(BM_RebuildAfterFolderChange)->Arg(10)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  TBenchFolder home("orv-combo-bench");
  if (!home.Ok()) return 1;
  Home() = &home;
  setenv("HOME", home.Path().c_str(), 1);
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DESKTOP_DIR"}) unsetenv(v);
  QApplication app(argc, argv);
  TORVStartup library;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
