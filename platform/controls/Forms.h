// The control library's application object and screen, as far as the library's own
// application object needs them: the title, the executable, the main window, message
// processing and the standard exception display.
#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <vector>

#include "platform/runtime/Classes.h"
#include "platform/system/Messages.h"

class QWidget;

class EInvalidOperation : public Exception { using Exception::Exception; };
class EOutOfResources : public Exception { using Exception::Exception; };

// (Sender, the exception) - the exception is the one being handled.
using TExceptionEvent = std::function<void(TObject* Sender, const std::exception& E)>;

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

  void ProcessMessages();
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
  QString FTitle;
  HWND FHandle = nullptr;
  HWND FMainFormHandle = nullptr;
  bool FTerminated = false;
  TExceptionEvent FOnException;
};

// What every form is to the rest of the library: a component with a window. The control
// library's forms derive from it.
class TCustomForm : public TComponent {
 public:
  using TComponent::TComponent;
  virtual HWND GetHandle() const = 0;
};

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
