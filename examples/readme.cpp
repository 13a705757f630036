// Starts the library and shows a shell list on a folder (the home folder without one).
#include <QApplication>
#include <QDir>
#include <QWidget>

#include "shell/ORVShFolder.h"
#include "views/ORVShList.h"
#include "views/ORVStartup.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  TORVStartup library;  // every module of the library starts here and ends with it

  TORVShellFolder folder(nullptr);
  folder.ChDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::homePath());

  TORVShellList list(nullptr);
  list.SetViewStyle(vsReport);
  list.SetFolder(&folder);
  list.GetWidget()->resize(800, 500);
  list.GetWidget()->show();

  const int rc = app.exec();
  list.SetFolder(nullptr);
  return rc;
}
