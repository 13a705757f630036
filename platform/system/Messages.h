// Window handles, messages and timers on the Qt event loop of the UI thread.
//
// A window handle names a message receiver. A hidden window is a receiver without a widget;
// a control's handle is a receiver that also names its widget. Posted messages and timer
// messages are delivered from the event loop in the order they were posted; a message for a
// handle that has been deallocated in the meantime is dropped.
#pragma once

#include <functional>

#include "platform/system/Types.h"

class QWidget;

// Show commands of windows and programs.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOW = 5;
constexpr int SW_SHOWMINNOACTIVE = 7;

struct TMessage {
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
  LRESULT Result;
};

using TWndMethod = std::function<void(TMessage&)>;
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_COPYDATA = 0x004A;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_SETTINGCHANGE = 0x001A;
constexpr UINT WM_THEMECHANGED = 0x031A;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_INITMENUPOPUP = 0x0117;
constexpr UINT WM_DRAWITEM = 0x002B;
constexpr UINT WM_MEASUREITEM = 0x002C;
constexpr UINT WM_MENUCHAR = 0x0120;
// A context menu is asked for: wParam the window, lParam the screen point (x low, y high).
constexpr UINT WM_CONTEXTMENU = 0x007B;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// A hidden window whose messages go to `method`.
HWND AllocateHWnd(TWndMethod method);
// A control's window: messages go to `method`, and the handle names `widget`.
HWND AllocateWidgetHWnd(QWidget* widget, TWndMethod method);
// Posted messages and timer messages run from the event loop, where an exception must not
// unwind: the handler is called inside the catch block instead (the control library makes
// it the application's exception handling); without one the message goes to standard error.
using TMessageExceptionHandler = std::function<void()>;
void SetMessageExceptionHandler(TMessageExceptionHandler Handler);
// Frees the handle and kills its timers; messages still queued for it are dropped.
void DeallocateHWnd(HWND wnd);
BOOL IsWindow(HWND wnd);
QWidget* WidgetOfHWnd(HWND wnd);
// The handle that names `widget`; nullptr when it has none.
HWND HWndOfWidget(const QWidget* widget);

// Queues the message for delivery from the event loop; FALSE for an invalid handle or when
// no event loop exists.
BOOL PostMessageW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Calls the receiver at once and returns its result; 0 for an invalid handle.
LRESULT SendMessageW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Starts or restarts a timer. With a window, WM_TIMER (wParam = id) reaches it every
// `elapse` milliseconds, or `proc` is called when given; without a window a new identifier
// is chosen and `proc` is called. Returns the identifier, 0 on failure.
UINT_PTR SetTimer(HWND wnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND wnd, UINT_PTR id);

// Delivers every message and event that is pending now, then returns.
void ProcessPendingMessages();

// Milliseconds since an arbitrary start, from the monotonic clock.
DWORD GetTickCount();
