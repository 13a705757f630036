// A window with a folder component and a shell list bound to it, in report style, on the
// folder given as the first argument (the home folder without one). With "--grab FILE" the
// window is painted into FILE once it has shown its rows (two of them selected), and the
// program ends; "--grab-after MS" grabs after MS milliseconds and selects nothing itself.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

#include "platform/controls/Forms.h"
#include "shell/ORVShFolder.h"
#include "views/ORVShList.h"
#include "views/ORVStartup.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  TORVStartup library;
  QStringList args = app.arguments();
  args.removeFirst();
  QString grab;
  const int g = static_cast<int>(args.indexOf(QStringLiteral("--grab")));
  if (g >= 0 && g + 1 < args.size()) {
    grab = args.at(g + 1);
    args.remove(g, 2);
  }
  // "--grab-after MS": the grab waits that long and leaves the selection to the user.
  int grabAfter = -1;
  const int a = static_cast<int>(args.indexOf(QStringLiteral("--grab-after")));
  if (a >= 0 && a + 1 < args.size()) {
    grabAfter = args.at(a + 1).toInt();
    args.remove(a, 2);
  }
  const QString path = args.isEmpty() ? QDir::homePath() : QDir(args.first()).absolutePath();

  QWidget window;
  window.setWindowTitle(QStringLiteral("Shell list - ") + path);
  window.resize(900, 560);
  auto* layout = new QVBoxLayout(&window);
  auto* status = new QLabel(&window);

  TORVShellFolder folder(nullptr);
  try {
    folder.ChDir(path);
  } catch (const std::exception& e) {
    // A folder that is missing or cannot be read: the message says which and why.
    Application()->ShowException(e);
    return 1;
  }
  TORVShellList list(nullptr);
  list.SetDefaultColumns(true);
  list.SetViewStyle(vsReport);
  list.SetShowCheckBoxes(true);
  list.SetThemeMode(ttmPlatform);
  list.SetOnSelectionInfo([status](TObject*, int32_t count, int64_t size) {
    status->setText(QStringLiteral("%1 selected, %2 bytes").arg(count).arg(size));
  });
  list.SetParentWidget(&window);
  layout->addWidget(list.GetWidget());
  layout->addWidget(status);
  list.SetFolder(&folder);
  folder.SetObserveChanges(true);
  window.show();

  if (!grab.isEmpty()) {
    QTimer::singleShot(grabAfter >= 0 ? grabAfter : 700, [&] {
      if (grabAfter < 0 && list.GetItemsCount() > 0) {
        list.SetRowSelected(0, true);
        if (list.GetItemsCount() > 2) list.SetRowSelected(2, true);
      }
      QTimer::singleShot(200, [&] {
        const bool ok = window.grab().save(grab);
        std::printf("%d rows, %d columns; %s %s\n", list.GetItemsCount(), list.GetColumns()->GetCount(),
                    ok ? "saved" : "could not save", qPrintable(grab));
        app.quit();
      });
    });
  }
  const int rc = app.exec();
  list.SetFolder(nullptr);
  return rc;
}
