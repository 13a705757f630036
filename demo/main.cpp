// The demonstration program: a small file explorer over the shell components, the shell
// dialogs and the shell link, with a log of the views' events.
//
//   orv_shell_demo [FOLDER] [--screenshot FILE]
//
// With a folder the explorer opens there; with --screenshot the main window is painted
// into FILE once its views have filled, and the program ends.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "demo/ORVShellMultiDemo0.h"
#include "demo/ORVShellMultiDemo1.h"
#include "shell/ORVShFolder.h"
#include "views/ORVShList.h"
#include "views/ORVStartup.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("orv_shell_demo"));
  QStringList args = app.arguments();
  args.removeFirst();
  QString screenshot;
  const int s = static_cast<int>(args.indexOf(QStringLiteral("--screenshot")));
  if (s >= 0) {
    if (s + 1 >= args.size()) {
      std::fprintf(stderr, "--screenshot needs a file name\n");
      return 2;
    }
    screenshot = QFileInfo(args.at(s + 1)).absoluteFilePath();
    args.remove(s, 2);
  }

  TORVStartup library;
  RegisterDemoClasses();
  try {
    // The explorer window is the main window: closing it ends the program, also while the
    // events log, a find or a properties window is open.
    Application()->CreateForm(frmORVShellMultiDemo);
    Application()->CreateForm(EventsLogForm);
  } catch (const Exception& e) {
    // A missing or damaged window description: say which file and line, and stop.
    std::fprintf(stderr, "orv_shell_demo: %s\n", e.Message().toUtf8().constData());
    delete frmORVShellMultiDemo;
    frmORVShellMultiDemo = nullptr;
    return 1;
  }
  struct TFree {
    ~TFree() {
      LogSuspended = true;
      delete EventsLogForm;
      EventsLogForm = nullptr;
      delete frmORVShellMultiDemo;
      frmORVShellMultiDemo = nullptr;
    }
  } freeForms;

  // The views follow the folder once their windows exist, so the window shows first.
  frmORVShellMultiDemo->ShowForm();
  if (!args.isEmpty()) {
    RunHandler(frmORVShellMultiDemo, [&] { frmORVShellMultiDemo->ShellFolder()->ChDir(QDir(args.first()).absolutePath()); });
  }

  if (!screenshot.isEmpty()) {
    QTimer::singleShot(1500, [&] {
      QWidget* window = frmORVShellMultiDemo->GetWidget();
      const bool ok = window->grab().save(screenshot);
      std::printf("%s %s\n", ok ? "screenshot saved to" : "could not save", qPrintable(screenshot));
      app.exit(ok ? 0 : 1);
    });
  }
  return Application()->Run();
}
