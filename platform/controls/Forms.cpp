#include "platform/controls/Forms.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QWidget>
#include <cstdio>

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {
  FHandle = AllocateHWnd([](TMessage& m) { m.Result = 0; });
}

TApplication::~TApplication() { DeallocateHWnd(FHandle); }

QString TApplication::GetTitle() const {
  if (!FTitle.isEmpty()) return FTitle;
  return QFileInfo(GetExeName()).completeBaseName();
}

void TApplication::SetTitle(const QString& Value) { FTitle = Value; }

QString TApplication::GetExeName() const {
  // Read from the kernel rather than argv so that it holds without a QCoreApplication.
  const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  if (!exe.isEmpty()) return exe;
  return QCoreApplication::applicationFilePath();
}

void TApplication::ProcessMessages() { ProcessPendingMessages(); }

void TApplication::Terminate() {
  FTerminated = true;
  if (QCoreApplication::instance()) QCoreApplication::quit();
}

void TApplication::HandleException(TObject* Sender) {
  const std::exception_ptr current = std::current_exception();
  if (!current) return;
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    if (FOnException)
      FOnException(Sender, e);
    else
      ShowException(e);
  } catch (...) {
    const Exception unknown(QStringLiteral("Unknown exception"));
    if (FOnException)
      FOnException(Sender, unknown);
    else
      ShowException(unknown);
  }
}

void TApplication::ShowException(const std::exception& E) {
  QString text;
  if (const auto* ex = dynamic_cast<const Exception*>(&E))
    text = ex->Message();
  else
    text = QString::fromUtf8(E.what());
  // No dialog on the offscreen platform or without widgets: nobody could close it.
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (app && QGuiApplication::platformName() != QLatin1String("offscreen") &&
      QGuiApplication::platformName() != QLatin1String("minimal")) {
    QMessageBox::critical(nullptr, GetTitle(), text);
    return;
  }
  std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}

TApplication* Application() {
  // Lives to the end of the process: components may report to it from other destructors.
  static auto* app = new TApplication(nullptr);
  return app;
}

namespace Screen {

std::vector<HWND> Forms() {
  std::vector<HWND> result;
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return result;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (HWND h = HWndOfWidget(w)) result.push_back(h);
  return result;
}

namespace {
void CollectChildren(QWidget* parent, std::vector<HWND>& out) {
  for (QObject* o : parent->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || w->isWindow()) continue;
    if (HWND h = HWndOfWidget(w))
      out.push_back(h);
    else
      CollectChildren(w, out);
  }
}
}  // namespace

std::vector<HWND> ChildControls(HWND Parent) {
  std::vector<HWND> result;
  if (QWidget* w = WidgetOfHWnd(Parent)) CollectChildren(w, result);
  return result;
}

bool IsVisible(HWND Wnd) {
  QWidget* w = WidgetOfHWnd(Wnd);
  return w && w->isVisible();
}

}  // namespace Screen
