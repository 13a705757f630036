// The reference for the shell list: QFileSystemModel in a QTreeView, shown on Qt's offscreen
// platform, loading one folder to its full row count and painting, then optionally sorting
// by a column (name, size, type or date) and painting again. Prints one line of JSON:
//   {"rows": N, "load_ms": T, "bytes_per_row": B, "sort_ms": S}
// Usage: qfsm_reference FOLDER [--rows N] [--sort COLUMN]
//
// bytes_per_row is counted like the shell list benchmark's: from the view already shown
// and painted on an empty folder to the view painted with every row.
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QTreeView>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/BenchMemory.h"

namespace {

int ColumnOf(const char* name) {
  if (std::strcmp(name, "name") == 0) return 0;
  if (std::strcmp(name, "size") == 0) return 1;
  if (std::strcmp(name, "type") == 0) return 2;
  if (std::strcmp(name, "date") == 0) return 3;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  // QFileSystemModel's sort by date converts every time to local time; with TZ unset glibc
  // looks at /etc/localtime for each conversion, which makes that sort many times slower
  // than with TZ set. The reference runs with TZ=UTC, its faster case.
  setenv("TZ", "UTC", 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [--rows N] [--sort name|size|type|date]\n", argv[0]);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  int want = -1, sortColumn = -1;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rows") == 0) want = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--sort") == 0) sortColumn = ColumnOf(argv[i + 1]);
  }
  QTemporaryDir empty;
  if (!empty.isValid()) return 1;

  QTreeView view;
  QFileSystemModel model;
  view.resize(1000, 700);
  view.setModel(&model);
  view.setRootIndex(model.setRootPath(empty.path()));
  view.show();
  QApplication::processEvents();
  view.repaint();
  const size_t before = HeapInUse();

  QElapsedTimer t;
  t.start();
  const QModelIndex root = model.setRootPath(folder);
  view.setRootIndex(root);
  // Without --rows, the load is over when the row count has not grown for a second.
  int last = -1;
  qint64 stillSince = 0;
  while (t.elapsed() < 120000) {
    if (model.canFetchMore(root)) model.fetchMore(root);
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    const int rows = model.rowCount(root);
    if (want > 0 && rows >= want) break;
    if (rows != last) {
      last = rows;
      stillSince = t.elapsed();
    } else if (want <= 0 && rows > 0 && t.elapsed() - stillSince > 1000) {
      break;
    }
  }
  view.repaint();
  const double loadMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
  const int rows = model.rowCount(root);
  const double perRow = static_cast<double>(HeapInUse() - before) / static_cast<double>(rows > 0 ? rows : 1);

  double sortMs = -1;
  if (sortColumn >= 0) {
    QElapsedTimer s;
    s.start();
    view.sortByColumn(sortColumn, Qt::AscendingOrder);
    view.repaint();
    sortMs = static_cast<double>(s.nsecsElapsed()) / 1e6;
  }
  std::printf("{\"rows\": %d, \"load_ms\": %.3f, \"bytes_per_row\": %.1f, \"sort_ms\": %.3f}\n", rows, loadMs, perRow,
              sortMs);
  return want > 0 && rows < want ? 1 : 0;
}
