#include "platform/system/Messages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <unordered_map>

namespace {

// A timer may be killed from inside its own timeout, so it is stopped at once and deleted
// by the event loop afterwards.
struct TTimerDeleter {
  void operator()(QTimer* t) const {
    t->stop();
    t->disconnect();
    if (QCoreApplication::instance())
      t->deleteLater();
    else
      delete t;
  }
};
using TTimerPtr = std::unique_ptr<QTimer, TTimerDeleter>;
using TTimerMap = std::map<UINT_PTR, TTimerPtr>;

struct TReceiver {
  TWndMethod Method;
  QPointer<QWidget> Widget;
  TTimerMap Timers;
};

// Handles are never reused, so a stale handle can never reach a newer receiver.
uintptr_t nextHandle = 0x10000;
std::unordered_map<HWND, std::shared_ptr<TReceiver>>& Receivers() {
  // Never destroyed: windows may be freed by other exit handlers after this one would run.
  static auto* receivers = new std::unordered_map<HWND, std::shared_ptr<TReceiver>>;
  return *receivers;
}

std::shared_ptr<TReceiver> Find(HWND wnd) {
  auto it = Receivers().find(wnd);
  return it == Receivers().end() ? nullptr : it->second;
}

const QEvent::Type kPostedMessage = static_cast<QEvent::Type>(QEvent::registerEventType());

class TPostedMessage final : public QEvent {
 public:
  TPostedMessage(HWND wnd, UINT msg, WPARAM w, LPARAM l) : QEvent(kPostedMessage), Wnd(wnd), Msg{msg, w, l, 0} {}
  HWND Wnd;
  TMessage Msg;
};

TMessageExceptionHandler& ExceptionHandler() {
  static TMessageExceptionHandler handler;
  return handler;
}

// Runs a window's method from the event loop: an exception must not unwind through Qt.
template <class F>
void FromEventLoop(F&& Call) {
  try {
    Call();
  } catch (...) {
    if (const TMessageExceptionHandler& handler = ExceptionHandler()) {
      handler();
    } else {
      try {
        throw;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "unknown exception in a message handler\n");
      }
    }
  }
}

class TDispatcher final : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != kPostedMessage) return QObject::event(e);
    auto* pm = static_cast<TPostedMessage*>(e);
    if (auto r = Find(pm->Wnd)) FromEventLoop([&] { r->Method(pm->Msg); });
    return true;
  }
};

TDispatcher* Dispatcher() {
  static QPointer<TDispatcher> dispatcher;
  if (!dispatcher && QCoreApplication::instance()) {
    dispatcher = new TDispatcher;
    dispatcher->moveToThread(QCoreApplication::instance()->thread());
    // Freed with the application object, so that no event outlives its receiver.
    dispatcher->setParent(QCoreApplication::instance());
  }
  return dispatcher;
}

HWND NewHandle(std::shared_ptr<TReceiver> r) {
  HWND h = reinterpret_cast<HWND>(nextHandle);
  nextHandle += 0x10;
  Receivers().emplace(h, std::move(r));
  return h;
}

// Identifiers of timers without a window.
TTimerMap& ThreadTimers() {
  static auto* timers = new TTimerMap;
  return *timers;
}
UINT_PTR nextThreadTimer = 0x7F00;

}  // namespace

HWND AllocateHWnd(TWndMethod method) {
  auto r = std::make_shared<TReceiver>();
  r->Method = std::move(method);
  return NewHandle(std::move(r));
}

HWND AllocateWidgetHWnd(QWidget* widget, TWndMethod method) {
  auto r = std::make_shared<TReceiver>();
  r->Method = std::move(method);
  r->Widget = widget;
  return NewHandle(std::move(r));
}

void DeallocateHWnd(HWND wnd) {
  auto it = Receivers().find(wnd);
  if (it == Receivers().end()) return;
  // The receiver may be running right now (a window freeing itself from its own message);
  // the running call keeps its own reference, so only the timers and the entry go.
  std::shared_ptr<TReceiver> r = std::move(it->second);
  Receivers().erase(it);
  r->Timers.clear();
}

BOOL IsWindow(HWND wnd) { return Find(wnd) ? TRUE : FALSE; }

QWidget* WidgetOfHWnd(HWND wnd) {
  auto r = Find(wnd);
  return r ? r->Widget.data() : nullptr;
}

HWND HWndOfWidget(const QWidget* widget) {
  if (!widget) return nullptr;
  for (const auto& [h, r] : Receivers())
    if (r->Widget.data() == widget) return h;
  return nullptr;
}

BOOL PostMessageW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!Find(wnd)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  TDispatcher* d = Dispatcher();
  if (!d) return FALSE;
  QCoreApplication::postEvent(d, new TPostedMessage(wnd, msg, wParam, lParam));
  return TRUE;
}

LRESULT SendMessageW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto r = Find(wnd);
  if (!r) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  TMessage m{msg, wParam, lParam, 0};
  r->Method(m);
  return m.Result;
}

void SetMessageExceptionHandler(TMessageExceptionHandler Handler) { ExceptionHandler() = std::move(Handler); }

UINT_PTR SetTimer(HWND wnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  if (!QCoreApplication::instance()) return 0;
  TTimerMap* timers;
  if (wnd) {
    auto r = Find(wnd);
    if (!r) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    timers = &r->Timers;
  } else {
    timers = &ThreadTimers();
    if (!id || !timers->contains(id)) id = ++nextThreadTimer;
  }
  auto& slot = (*timers)[id];
  if (!slot) slot = TTimerPtr(new QTimer);
  QTimer* t = slot.get();
  t->disconnect();
  QObject::connect(t, &QTimer::timeout, [wnd, id, proc] {
    FromEventLoop([&] {
      const DWORD tick = GetTickCount();
      if (proc) {
        if (!wnd || IsWindow(wnd)) proc(wnd, WM_TIMER, id, tick);
      } else if (auto r = Find(wnd)) {
        TMessage m{WM_TIMER, id, 0, 0};
        r->Method(m);
      }
    });
  });
  // The platform never fires a timer faster than about every 10 ms; 0 still means "soon".
  t->start(static_cast<int>(elapse > 0x7FFFFFFFu ? 0x7FFFFFFFu : elapse));
  return id;
}

BOOL KillTimer(HWND wnd, UINT_PTR id) {
  TTimerMap* timers = &ThreadTimers();
  std::shared_ptr<TReceiver> keep;
  if (wnd) {
    keep = Find(wnd);
    if (!keep) return FALSE;
    timers = &keep->Timers;
  }
  auto it = timers->find(id);
  if (it == timers->end()) return FALSE;
  timers->erase(it);
  return TRUE;
}

void ProcessPendingMessages() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

DWORD GetTickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<DWORD>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}
