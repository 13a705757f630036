/*
 * Tests a Win32-style message layer that runs on the Qt event loop. AllocateHWnd binds a callback
 * to a handle. PostMessageW queues a message that is delivered only when the loop runs, through
 * ProcessPendingMessages or processEvents, while SendMessageW calls the callback at once and
 * returns its Result. The tests also cover timers that post WM_TIMER, stale and self-freed
 * handles, and an exception handler that keeps the loop going after a callback throws.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/system/Messages.h"

namespace {

// Records (Msg, WParam) pairs in delivery order, so the test can check both what arrived and in
// what order.
struct TLog {
  std::vector<std::pair<UINT, WPARAM>> Messages;
};

// Runs the event loop until `done` or a generous deadline.
template <class F>
bool PumpUntil(F done, int maxMs = 5000) {
  // Each pass waits up to 20 ms for events instead of spinning. The final done() is checked again
  // so that a condition met on the last pass still counts as success.
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < maxMs) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  return done();
}

TEST(Messages, PostedMessagesArriveInOrderFromTheEventLoop) {
  TLog log;
  // The callback captures log by reference, so the window must be freed before log goes out of
  // scope.
  HWND wnd = AllocateHWnd([&](TMessage& m) { log.Messages.emplace_back(m.Msg, m.WParam); });
  ASSERT_TRUE(IsWindow(wnd));
  EXPECT_TRUE(PostMessageW(wnd, WM_USER + 1, 10, 0));
  EXPECT_TRUE(PostMessageW(wnd, WM_USER + 2, 20, 0));
  EXPECT_TRUE(log.Messages.empty());  // nothing is delivered before the loop runs
  ProcessPendingMessages();
  ASSERT_EQ(log.Messages.size(), 2u);
  EXPECT_EQ(log.Messages[0], std::make_pair(WM_USER + 1, WPARAM{10}));
  EXPECT_EQ(log.Messages[1], std::make_pair(WM_USER + 2, WPARAM{20}));
  DeallocateHWnd(wnd);
}

TEST(Messages, SendMessageCallsAtOnceAndReturnsTheResult) {
  // The callback writes WParam + LParam into Result, so sending 40 and 2 must return 42.
  HWND wnd = AllocateHWnd([](TMessage& m) { m.Result = static_cast<LRESULT>(m.WParam + m.LParam); });
  EXPECT_EQ(SendMessageW(wnd, WM_USER, 40, 2), 42);
  DeallocateHWnd(wnd);
  EXPECT_FALSE(IsWindow(wnd));
  // Once the window is freed, a send to the stale handle returns 0 and a post is refused.
  EXPECT_EQ(SendMessageW(wnd, WM_USER, 40, 2), 0);
  EXPECT_FALSE(PostMessageW(wnd, WM_USER, 0, 0));
}

TEST(Messages, MessagesQueuedForAFreedWindowAreDropped) {
  int calls = 0;
  HWND wnd = AllocateHWnd([&](TMessage&) { ++calls; });
  // The message is queued while the window is alive, and the window is freed before the loop runs.
  PostMessageW(wnd, WM_USER, 0, 0);
  DeallocateHWnd(wnd);
  // A new window never inherits the old handle, so the stale message cannot reach it.
  int otherCalls = 0;
  HWND other = AllocateHWnd([&](TMessage&) { ++otherCalls; });
  EXPECT_NE(other, wnd);
  // The stale message must reach neither the freed window nor the new one.
  ProcessPendingMessages();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(otherCalls, 0);
  DeallocateHWnd(other);
}

TEST(Messages, AWindowMayFreeItselfWhileHandlingAMessage) {
  HWND wnd = nullptr;
  int calls = 0;
  // The first message frees the window, so the second queued post must be discarded and calls
  // stays at 1.
  wnd = AllocateHWnd([&](TMessage&) {
    ++calls;
    DeallocateHWnd(wnd);
  });
  PostMessageW(wnd, WM_USER, 0, 0);
  PostMessageW(wnd, WM_USER, 0, 0);
  ProcessPendingMessages();
  EXPECT_EQ(calls, 1);
}

TEST(Messages, TimersDeliverWmTimerUntilKilled) {
  int ticks = 0;
  HWND wnd = AllocateHWnd([&](TMessage& m) {
    if (m.Msg == WM_TIMER && m.WParam == 7) ++ticks;
  });
  // When a window is given, SetTimer returns the caller's id unchanged.
  EXPECT_EQ(SetTimer(wnd, 7, 5, nullptr), 7u);
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }));
  EXPECT_TRUE(KillTimer(wnd, 7));
  const int after = ticks;
  // After KillTimer no further ticks arrive, and killing the same id again returns false.
  ProcessPendingMessages();
  EXPECT_EQ(ticks, after);
  EXPECT_FALSE(KillTimer(wnd, 7));
  DeallocateHWnd(wnd);
}

TEST(Messages, ATimerKilledFromItsOwnTickFiresOnce) {
  int ticks = 0;
  HWND wnd = nullptr;
  wnd = AllocateHWnd([&](TMessage& m) {
    if (m.Msg != WM_TIMER) return;
    ++ticks;
    // The timer kills itself using the id carried in WParam.
    KillTimer(wnd, m.WParam);
  });
  SetTimer(wnd, 1, 1, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 1; }));
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 50) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(ticks, 1);
  DeallocateHWnd(wnd);
}

TEST(Messages, SetTimerAgainRestartsTheSameTimer) {
  int ticks = 0;
  HWND wnd = AllocateHWnd([&](TMessage& m) {
    if (m.Msg == WM_TIMER) ++ticks;
  });
  SetTimer(wnd, 3, 60000, nullptr);
  // If this created a second timer or kept the old interval, no tick would arrive before the 5 s
  // deadline.
  SetTimer(wnd, 3, 1, nullptr);  // replaces the minute-long interval
  EXPECT_TRUE(PumpUntil([&] { return ticks >= 1; }));
  DeallocateHWnd(wnd);  // kills its timers too
  const int after = ticks;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 30) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(ticks, after);
}

// These are globals because the callback is a plain function pointer and cannot capture local
// state.
int procTicks = 0;
UINT_PTR procId = 0;
void CALLBACK_Timer(HWND wnd, UINT msg, UINT_PTR id, DWORD) {
  // Windowless timers call back with a null wnd, so only ticks for that id are counted.
  if (msg == WM_TIMER && !wnd && id == procId) ++procTicks;
}

TEST(Messages, TimerProcWithoutWindowGetsANewIdentifier) {
  // With a null window the requested id 0 is ignored and a fresh nonzero id comes back.
  procId = SetTimer(nullptr, 0, 1, &CALLBACK_Timer);
  ASSERT_NE(procId, 0u);
  EXPECT_TRUE(PumpUntil([] { return procTicks >= 2; }));
  EXPECT_TRUE(KillTimer(nullptr, procId));
  UINT_PTR second = SetTimer(nullptr, 0, 1000, &CALLBACK_Timer);
  EXPECT_NE(second, procId);
  KillTimer(nullptr, second);
}

TEST(Messages, WidgetHandlesNameTheirWidget) {
  HWND hidden = AllocateHWnd([](TMessage&) {});
  // A handle from AllocateHWnd has no widget, and a null handle maps to null as well.
  EXPECT_EQ(WidgetOfHWnd(hidden), nullptr);
  DeallocateHWnd(hidden);
  EXPECT_EQ(WidgetOfHWnd(nullptr), nullptr);
}

}  // namespace

TEST(MessageExceptions, AMethodThatThrowsFromTheEventLoopReachesTheHandler) {
  int handled = 0;
  // The handler runs while the exception is active; the bare throw rethrows it so its type and
  // message can be checked.
  SetMessageExceptionHandler([&] {
    try {
      throw;
    } catch (const std::runtime_error& e) {
      if (std::string(e.what()) == "posted") ++handled;
    }
  });
  int after = 0;
  HWND wnd = AllocateHWnd([&](TMessage& m) {
    if (m.Msg == WM_USER + 7) throw std::runtime_error("posted");
    if (m.Msg == WM_USER + 8) ++after;
  });
  // The throw on WM_USER + 7 must not stop the loop, so WM_USER + 8 still arrives and sets after.
  PostMessageW(wnd, WM_USER + 7, 0, 0);
  PostMessageW(wnd, WM_USER + 8, 0, 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return after == 1; }, 2000));
  EXPECT_EQ(handled, 1);
  DeallocateHWnd(wnd);
  // The handler captures locals by reference, so it is cleared before they go out of scope.
  SetMessageExceptionHandler(nullptr);
}
