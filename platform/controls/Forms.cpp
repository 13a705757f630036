/*
 * Runs the program's application object, its top-level forms and its message boxes on Qt widgets.
 * Application() hands out one TApplication for the process, and CreateForm reports each new form
 * to it through FormCreated; the first such form becomes the main form, and closing that form ends
 * Run through Terminate. Each TForm owns a TWindow widget that sends the window system's close,
 * show and key events back into the form's Close, DoShow and dialog-key logic. ShowModal runs a
 * nested QEventLoop, which SetModalResult or Close ends. ShowException, ShowMessage and MessageDlg
 * fall back to standard error when no visible widget platform exists, and a MessageDlg hook, once
 * set, answers before either.
 */
#include "platform/controls/Forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QScreen>
#include <QShowEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QWidget>
#include <cstdio>

#include "platform/controls/StdCtrls.h"
#include "platform/runtime/Filer.h"

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {
  // The application window only has to exist as a receiver: its handler answers 0 to every message
  // it is sent.
  FHandle = AllocateHWnd([](TMessage& m) { m.Result = 0; });
}

TApplication::~TApplication() { DeallocateHWnd(FHandle); }

QString TApplication::GetTitle() const {
  if (!FTitle.isEmpty()) return FTitle;
  // Without a set title the executable's name up to its last dot is used, so /opt/app/viewer.bin
  // gives "viewer".
  return QFileInfo(GetExeName()).completeBaseName();
}

void TApplication::SetTitle(const QString& Value) { FTitle = Value; }

QString TApplication::GetExeName() const {
  // Read from the kernel rather than argv so that it holds without a QCoreApplication.
  const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  if (!exe.isEmpty()) return exe;
  // An empty canonical path means the link could not be resolved, and Qt's own answer is used
  // instead.
  return QCoreApplication::applicationFilePath();
}

void TApplication::ProcessMessages() { ProcessPendingMessages(); }

int TApplication::Run() {
  // A Terminate that came before Run, or a process without a QCoreApplication, returns 0 at once
  // and enters no loop.
  if (FTerminated || !QCoreApplication::instance()) return 0;
  return QCoreApplication::exec();
}

void TApplication::Terminate() {
  // The flag is kept even without a loop, so a later Run returns at once.
  FTerminated = true;
  if (QCoreApplication::instance()) QCoreApplication::quit();
}

void TApplication::FormCreated(TCustomForm* Form) {
  // Only the first form reported is kept: later forms and a null form leave the main form as it
  // is.
  if (FMainForm || !Form) return;
  FMainForm = Form;
  FMainFormHandle = Form->GetHandle();
}

void TApplication::FormDestroyed(TCustomForm* Form) {
  // Any other form going away leaves the main form alone; clearing both pointers stops GetMainForm
  // from naming the freed form.
  if (!Form || Form != FMainForm) return;
  FMainForm = nullptr;
  FMainFormHandle = nullptr;
}

void TApplication::HandleException(TObject* Sender) {
  // Outside a catch block there is no current exception, and nothing is reported.
  const std::exception_ptr current = std::current_exception();
  if (!current) return;
  try {
    // Rethrowing the stored exception is how its type is recovered for the two handlers below.
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    if (FOnException)
      FOnException(Sender, e);
    else
      ShowException(e);
  } catch (...) {
    // Anything not derived from std::exception is wrapped in an Exception with a fixed text, so
    // OnException is handed a std::exception in both branches.
    const Exception unknown(QStringLiteral("Unknown exception"));
    if (FOnException)
      FOnException(Sender, unknown);
    else
      ShowException(unknown);
  }
}

void TApplication::ShowException(const std::exception& E) {
  QString text;
  // The library's Exception carries its text in Message(); any other exception gives what(), read
  // as UTF-8.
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
  // Without a QApplication there are no widgets, so the list is empty.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return result;
  // Top-level widgets that have no handle are left out.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (HWND h = HWndOfWidget(w)) result.push_back(h);
  return result;
}

namespace {
void CollectChildren(QWidget* parent, std::vector<HWND>& out) {
  for (QObject* o : parent->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    // Separate windows parented here are not child controls and are skipped together with their
    // subtree.
    if (!w || w->isWindow()) continue;
    // A widget with a handle is reported and not entered; one without is looked through, so its
    // descendants with handles count as direct children of Parent.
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

// ---------------------------------------------------------------------------------------
// Forms

class TForm::TWindow : public QWidget {
 public:
  explicit TWindow(TForm* Form) : FForm(Form) {}

 protected:
  void closeEvent(QCloseEvent* e) override {
    // The window system's close button goes through the same questions as Close.
    if (FForm->FClosing) return;
    bool closed = false;
    RunHandler(FForm, [&] { closed = FForm->Close(); });
    // Ignoring the event keeps the window open when OnCloseQuery or OnClose refused.
    if (!closed) e->ignore();
  }
  void showEvent(QShowEvent* e) override {
    QWidget::showEvent(e);
    RunHandler(FForm, [&] { FForm->DoShow(); });
  }
  // Enter presses the default button, Escape the cancel button (or cancels a modal run).
  void keyPressEvent(QKeyEvent* e) override {
    const int key = e->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape) return QWidget::keyPressEvent(e);
    bool handled = false;
    RunHandler(FForm, [&] { FForm->DialogKey(key, e->modifiers(), handled); });
    if (handled) return e->accept();
    const bool escape = key == Qt::Key_Escape;
    // The buttons the form owns, as its description made them.
    for (int32_t i = 0; i < FForm->GetComponentCount(); ++i) {
      auto* b = dynamic_cast<TButton*>(FForm->GetComponent(i));
      // The first button in component order that is visible, enabled and marked Cancel (for
      // Escape) or Default (for Enter) takes the key.
      if (b && b->GetWidget()->isVisible() && b->GetWidget()->isEnabled() && (escape ? b->GetCancel() : b->GetDefault())) {
        b->PerformClick();
        return e->accept();
      }
    }
    // With no cancel button Escape still ends a modal run with mrCancel; outside a modal run it
    // goes on to Qt.
    if (escape && FForm->IsModal()) {
      FForm->SetModalResult(mrCancel);
      return e->accept();
    }
    QWidget::keyPressEvent(e);
  }


 private:
  TForm* FForm;
};

TForm::TForm(TComponent* AOwner) : TCustomForm(AOwner), FWindow(new TWindow(this)) {
  TakeWidget(FWindow);
  // The form owns the widget, so Qt's close must only hide it and never delete it.
  FWindow->setAttribute(Qt::WA_DeleteOnClose, false);
  // A new form starts hidden; ShowForm or ShowModal makes it visible.
  SetVisible(false);
  AttachWidget();
}

TForm::~TForm() {
  // The application forgets this form first, so it is no longer given out as the main form while
  // it is being torn down.
  Application()->FormDestroyed(this);
  if (FOnDestroy) RunHandler(this, [&] { FOnDestroy(this); });
  // From here on no handler of the window runs: its controls' last events are dropped.
  Destroying();
  // The controls go first, while the window they sit in still exists.
  DestroyComponents();
  if (FHandle) DeallocateHWnd(FHandle);
}

const TClassInfo& TForm::StaticClassInfo() {
  using C = TForm;
  static const TClassInfo info = TClassBuilder<C, TCustomForm>("TForm")
                                     .Property("ClientWidth", &C::GetClientWidth, &C::SetClientWidth)
                                     .Stored(false)
                                     .Property("ClientHeight", &C::GetClientHeight, &C::SetClientHeight)
                                     .Stored(false)
                                     .Property("PixelsPerInch", &C::GetPixelsPerInch, &C::SetPixelsPerInch, 96)
                                     .Property("BorderStyle", &C::GetBorderStyle, &C::SetBorderStyle, bsSizeable)
                                     .Property("OnCreate", &C::GetOnCreate, &C::SetOnCreate)
                                     .Property("OnShow", &C::GetOnShow, &C::SetOnShow)
                                     .Property("OnDestroy", &C::GetOnDestroy, &C::SetOnDestroy)
                                     .Property("OnCloseQuery", &C::GetOnCloseQuery, &C::SetOnCloseQuery)
                                     .Property("OnClose", &C::GetOnClose, &C::SetOnClose);
  return info;
}

QWidget* TForm::GetWidget() const { return FWindow; }

HWND TForm::GetHandle() const {
  // Allocated on first request, which is why FHandle is mutable; its handler answers 0 to every
  // message.
  if (!FHandle) FHandle = AllocateWidgetHWnd(FWindow, [](TMessage& m) { m.Result = 0; });
  return FHandle;
}

void TForm::ReadDescription(const QString& ResourceName) {
  // A path to an existing file is used as it stands; any other name is looked up among the
  // resources.
  const QString path = QFileInfo::exists(ResourceName) ? ResourceName : FindResourceFile(ResourceName);
  if (path.isEmpty()) throw EReadError(QStringLiteral("Resource %1 not found").arg(ResourceName));
  try {
    ReadRootFromFile(this, path);
  } catch (const EReadError& e) {
    // The reader's error is raised again with the file's path in front, as "<path>: <message>".
    throw EReadError(QStringLiteral("%1: %2").arg(path, e.Message()));
  }
  // OnCreate runs only after a complete read, so its handler sees every control of the
  // description.
  DoCreate();
}

void TForm::ApplyCaption() { FWindow->setWindowTitle(GetCaption()); }

void TForm::ShowForm() {
  SetVisible(true);
  FWindow->show();
  FWindow->raise();
  FWindow->activateWindow();
}

int32_t TForm::ShowModal() {
  // A form can run only one modal loop at a time.
  if (FModalLoop) throw EInvalidOperation(QStringLiteral("The window is shown modally already."));
  // The result starts empty on each run, so a value left over from the last run does not end this
  // one at once.
  FModalResult = mrNone;
  FWindow->setWindowModality(Qt::ApplicationModal);
  // Centred on the owner form when it has one on screen, else on the active window, else
  // on the screen.
  QWidget* over = nullptr;
  // Walks up the owner chain and takes the first owner that is a visible TForm.
  for (TComponent* o = GetOwner(); o && !over; o = o->GetOwner())
    if (auto* owner = dynamic_cast<TForm*>(o); owner && owner->GetWidget()->isVisible()) over = owner->GetWidget();
  if (!over && QApplication::activeWindow() && QApplication::activeWindow() != FWindow) over = QApplication::activeWindow();
  const QRect area = over ? over->frameGeometry() : (FWindow->screen() ? FWindow->screen()->availableGeometry() : QRect());
  // Worked example: an area centred at (500, 400) and a 200 by 100 window put the window's
  // top-left corner at (400, 350). An invalid area leaves the position alone.
  if (area.isValid()) FWindow->move(area.center() - QPoint(FWindow->width() / 2, FWindow->height() / 2));
  QEventLoop loop;
  FModalLoop = &loop;
  // The guard's destructor undoes the modal state on every exit, an exception thrown inside the
  // loop included.
  struct TEnd {
    TForm* Form;
    ~TEnd() {
      Form->FModalLoop = nullptr;
      Form->FWindow->hide();
      Form->SetVisible(false);
      Form->FWindow->setWindowModality(Qt::NonModal);
    }
  } end{this};
  ShowForm();
  // The loop is skipped when the result was already set while showing (by OnShow, say) or the
  // window did not become visible.
  if (FModalResult == mrNone && FWindow->isVisible()) loop.exec();
  // Ending without a result, as a closed window does, answers mrCancel.
  if (FModalResult == mrNone) FModalResult = mrCancel;
  return FModalResult;
}

void TForm::SetModalResult(int32_t Value) {
  FModalResult = Value;
  // Setting mrNone only stores it; any other value ends a running modal loop.
  if (Value != mrNone && FModalLoop) FModalLoop->quit();
}

void TForm::SetBorderStyle(TFormBorderStyle Value) {
  FBorderStyle = Value;
  if (Value == bsDialog || Value == bsSingle || Value == bsToolWindow) {
    // The fixed styles freeze the window at its current size, so the size has to be set before the
    // style.
    FWindow->setFixedSize(FWindow->size());
  } else {
    // The resizable styles lift every limit, a minimum set through SetMinimumSize included.
    FWindow->setMinimumSize(0, 0);
    FWindow->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
}

void TForm::SetMinimumSize(int32_t Width, int32_t Height) { FWindow->setMinimumSize(std::max(Width, 0), std::max(Height, 0)); }

bool TForm::CloseQuery() {
  bool canClose = true;
  // The answer starts true, so a form without OnCloseQuery can always close.
  if (FOnCloseQuery) FOnCloseQuery(this, canClose);
  return canClose;
}

bool TForm::Close() {
  if (!CloseQuery()) return false;
  // caHide is the default; caFree is handled like caHide here, because only caNone and caMinimize
  // are told apart below.
  TCloseAction action = caHide;
  DoClose(action);
  if (action == caNone) return false;
  // FClosing lets the closeEvent raised by FWindow->close() pass straight through; TDone clears it
  // again on every return.
  FClosing = true;
  struct TDone {
    bool& Flag;
    ~TDone() { Flag = false; }
  } done{FClosing};
  // The program ends with its main window, however OnClose wanted it closed, and not with
  // its last one: an open log or find window does not keep it running.
  const bool mainForm = Application()->GetMainForm() == this;
  // Close never only minimizes the main form: with caMinimize it is still hidden and the
  // application ends.
  if (action == caMinimize && !mainForm) {
    FWindow->showMinimized();
    return true;
  }
  SetVisible(false);
  FWindow->close();
  // Closing a modal form that has no result yet ends its loop with mrCancel.
  if (FModalLoop && FModalResult == mrNone) SetModalResult(mrCancel);
  if (mainForm) Application()->Terminate();
  return true;
}

void TForm::DoCreate() {
  if (FOnCreate) FOnCreate(this);
}

void TForm::DoShow() {
  if (FOnShow) FOnShow(this);
}

void TForm::DoClose(TCloseAction& Action) {
  if (FOnClose) FOnClose(this, Action);
}

// ---------------------------------------------------------------------------------------
// Message boxes

namespace {

TMessageDlgHook& DlgHook() {
  static TMessageDlgHook hook;
  return hook;
}

bool CanShowBoxes() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  // Boxes need a QApplication and a platform on which a window can be seen and answered.
  return app && QGuiApplication::platformName() != QLatin1String("offscreen") &&
         QGuiApplication::platformName() != QLatin1String("minimal");
}

}  // namespace

void SetMessageDlgHook(TMessageDlgHook Hook) { DlgHook() = std::move(Hook); }

void ShowMessage(const QString& Msg) {
  if (DlgHook()) {
    // The hook's answer is ignored, since this box has only OK.
    DlgHook()(Msg, mtCustom, TMsgDlgButtons{mbOK});
    return;
  }
  if (!CanShowBoxes()) {
    std::fprintf(stderr, "%s\n", Msg.toUtf8().constData());
    return;
  }
  QMessageBox::information(nullptr, Application()->GetTitle(), Msg);
}

// The help context is accepted but not used.
int32_t MessageDlg(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int32_t) {
  if (DlgHook()) return DlgHook()(Msg, DlgType, Buttons);
  if (!CanShowBoxes()) {
    // Nobody can answer: the safe answer, as a closed box gives.
    std::fprintf(stderr, "%s\n", Msg.toUtf8().constData());
    // Worked example: Yes and No without Cancel answer mrNo, OK alone answers mrOk, and any set
    // with Cancel answers mrCancel.
    return Buttons.Contains(mbCancel) ? mrCancel : (Buttons.Contains(mbNo) ? mrNo : mrOk);
  }
  QMessageBox box;
  box.setWindowTitle(Application()->GetTitle());
  box.setText(Msg);
  switch (DlgType) {
    case mtWarning: box.setIcon(QMessageBox::Warning); break;
    case mtError: box.setIcon(QMessageBox::Critical); break;
    case mtInformation: box.setIcon(QMessageBox::Information); break;
    case mtConfirmation: box.setIcon(QMessageBox::Question); break;
    case mtCustom: break;
  }
  struct TMap {
    TMsgDlgBtn Btn;
    QMessageBox::StandardButton Std;
    int32_t Result;
  };
  // mbAll, mbNoToAll, mbYesToAll and mbHelp have no entry, so they show no button.
  static const TMap map[] = {{mbYes, QMessageBox::Yes, mrYes},         {mbNo, QMessageBox::No, mrNo},
                             {mbOK, QMessageBox::Ok, mrOk},            {mbCancel, QMessageBox::Cancel, mrCancel},
                             {mbAbort, QMessageBox::Abort, mrAbort},   {mbRetry, QMessageBox::Retry, mrRetry},
                             {mbIgnore, QMessageBox::Ignore, mrIgnore}};
  QMessageBox::StandardButtons buttons;
  for (const TMap& m : map)
    if (Buttons.Contains(m.Btn)) buttons |= m.Std;
  // A set with none of the mapped buttons still gets an OK button, so the box can be answered.
  box.setStandardButtons(buttons ? buttons : QMessageBox::Ok);
  const int pressed = box.exec();
  for (const TMap& m : map)
    if (pressed == m.Std) return m.Result;
  // A return value the table does not list answers mrCancel when Cancel was offered, else mrNone.
  return Buttons.Contains(mbCancel) ? mrCancel : mrNone;
}
