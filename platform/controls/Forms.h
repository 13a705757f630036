// The control library's application object and screen, as far as the library's own
// application object needs them: the title, the executable, the main window, message
// processing and the standard exception display.
#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "platform/controls/Controls.h"
#include "platform/runtime/Classes.h"
#include "platform/system/Messages.h"

class QWidget;

class EInvalidOperation : public Exception { using Exception::Exception; };
class EOutOfResources : public Exception { using Exception::Exception; };

// (Sender, the exception) - the exception is the one being handled.
using TExceptionEvent = std::function<void(TObject* Sender, const std::exception& E)>;

class TCustomForm;

class TApplication : public TComponent {
 public:
  explicit TApplication(TComponent* AOwner);
  ~TApplication() override;

  // The title: set explicitly, else the executable's base name without extension.
  QString GetTitle() const;
  void SetTitle(const QString& Value);
  // The running executable's full path.
  QString GetExeName() const;
  // The application window: a hidden receiver that stands for the program as a whole.
  HWND GetHandle() const { return FHandle; }
  // The main form's window, 0 until one is set.
  HWND GetMainFormHandle() const { return FMainFormHandle; }
  void SetMainFormHandle(HWND Value) { FMainFormHandle = Value; }
  // The main form: the first form made through CreateForm. Closing it ends Run, whatever
  // other windows are still open; nullptr until then and once it is freed.
  TCustomForm* GetMainForm() const { return FMainForm; }
  // Makes a form of class T owned by the application object and sets Reference to it; the
  // first form made so becomes the main form.
  template <class T>
  void CreateForm(T*& Reference);

  void ProcessMessages();
  // Runs the event loop until Terminate; at once when it was terminated already. The loop's
  // exit code.
  int Run();
  // Asks the event loop to end; a program without a loop notes the request only.
  void Terminate();
  bool GetTerminated() const { return FTerminated; }

  // Called from a catch block: OnException when assigned, otherwise ShowException.
  void HandleException(TObject* Sender);
  // The standard display: a message box when widgets are shown, else standard error.
  void ShowException(const std::exception& E);
  const TExceptionEvent& GetOnException() const { return FOnException; }
  void SetOnException(TExceptionEvent Value) { FOnException = std::move(Value); }

 private:
  friend class TForm;
  // A form made through CreateForm; the first becomes the main form.
  void FormCreated(TCustomForm* Form);
  // A form going away: the main form is forgotten with it.
  void FormDestroyed(TCustomForm* Form);

  QString FTitle;
  HWND FHandle = nullptr;
  HWND FMainFormHandle = nullptr;
  TCustomForm* FMainForm = nullptr;
  bool FTerminated = false;
  TExceptionEvent FOnException;
};

// What every form is to the rest of the library: a control with a window. The control
// library's forms derive from it.
class TCustomForm : public TControl {
 public:
  using TControl::TControl;
  virtual HWND GetHandle() const = 0;
};

enum TFormBorderStyle : uint8_t { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
template <>
inline const TEnumInfo& EnumInfo<TFormBorderStyle>() {
  static const TEnumInfo info{"TFormBorderStyle",
                              {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"}};
  return info;
}

using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;
enum TCloseAction : uint8_t { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

// A top-level window built from its stored description: the description's controls and
// components, owned by the form, with their properties; OnCreate runs once it is read.
class TForm : public TCustomForm {
 public:
  explicit TForm(TComponent* AOwner);
  ~TForm() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  QWidget* GetWidget() const override;
  HWND GetHandle() const override;

  // Reads the window's description (a file among the program's resources, or a path) and
  // then runs OnCreate. A damaged description raises EReadError naming the file and line.
  void ReadDescription(const QString& ResourceName);
  // Shows the window (and brings it forward when it is shown already).
  void ShowForm();
  // Asks OnCloseQuery, then closes the window as OnClose decides (hidden by default);
  // closing the application's main form also ends the application's run. False when the
  // window stayed open.
  bool Close();
  bool CloseQuery();
  // Shows the window modally, centred on its owner form when it has one, until a button
  // with a modal result is pressed, ModalResult is set or the window is closed (which
  // answers mrCancel). The window is hidden again when it returns.
  int32_t ShowModal();
  bool IsModal() const { return FModalLoop != nullptr; }
  int32_t GetModalResult() const { return FModalResult; }
  void SetModalResult(int32_t Value);
  // A dialog border cannot be resized; the others can.
  TFormBorderStyle GetBorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle Value);
  // The smallest size the user can give the window (0: no limit).
  void SetMinimumSize(int32_t Width, int32_t Height);

  int32_t GetPixelsPerInch() const { return FPixelsPerInch; }
  void SetPixelsPerInch(int32_t Value) { FPixelsPerInch = Value; }
  const TNotifyEvent& GetOnCreate() const { return FOnCreate; }
  void SetOnCreate(TNotifyEvent Value) { FOnCreate = std::move(Value); }
  const TNotifyEvent& GetOnShow() const { return FOnShow; }
  void SetOnShow(TNotifyEvent Value) { FOnShow = std::move(Value); }
  const TNotifyEvent& GetOnDestroy() const { return FOnDestroy; }
  void SetOnDestroy(TNotifyEvent Value) { FOnDestroy = std::move(Value); }
  const TCloseQueryEvent& GetOnCloseQuery() const { return FOnCloseQuery; }
  void SetOnCloseQuery(TCloseQueryEvent Value) { FOnCloseQuery = std::move(Value); }
  const TCloseEvent& GetOnClose() const { return FOnClose; }
  void SetOnClose(TCloseEvent Value) { FOnClose = std::move(Value); }

 protected:
  void ApplyCaption() override;
  virtual void DoCreate();
  virtual void DoShow();
  virtual void DoClose(TCloseAction& Action);
  // Enter or Escape reached the window (no control took it): Handled = true stops the
  // usual answer, which presses the default or the cancel button.
  virtual void DialogKey(int Key, Qt::KeyboardModifiers Modifiers, bool& Handled) {}

 private:
  class TWindow;
  friend class TWindow;
  TWindow* FWindow;  // owned by the control
  mutable HWND FHandle = nullptr;
  int32_t FPixelsPerInch = 96;
  bool FClosing = false;
  int32_t FModalResult = 0;
  class QEventLoop* FModalLoop = nullptr;
  TFormBorderStyle FBorderStyle = bsSizeable;
  TNotifyEvent FOnCreate, FOnShow, FOnDestroy;
  TCloseQueryEvent FOnCloseQuery;
  TCloseEvent FOnClose;
};

template <class T>
void TApplication::CreateForm(T*& Reference) {
  Reference = new T(this);
  FormCreated(Reference);
}

// A modal message box with one OK button (nothing is shown on the offscreen platform; the
// text goes to standard error), and one with an icon and buttons that answers the button
// pressed. Tests answer through SetMessageDlgHook.
enum TMsgDlgType : uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : uint8_t { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp };
using TMsgDlgButtons = TSet<TMsgDlgBtn, 16>;
constexpr int32_t mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7;
void ShowMessage(const QString& Msg);
int32_t MessageDlg(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int32_t HelpCtx);
// Answers every message box instead of a person: the hook gets the text and answers the
// result (ShowMessage's answer is ignored). Null restores the real boxes.
using TMessageDlgHook = std::function<int32_t(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons)>;
void SetMessageDlgHook(TMessageDlgHook Hook);

// The process's application object, made on first use.
TApplication* Application();

// The top-level windows that have a window handle, which the library treats as its forms,
// and the child controls of a window.
namespace Screen {
std::vector<HWND> Forms();
// Direct child controls with a handle, in their order (controls without one are looked
// through).
std::vector<HWND> ChildControls(HWND Parent);
bool IsVisible(HWND Wnd);
}  // namespace Screen
