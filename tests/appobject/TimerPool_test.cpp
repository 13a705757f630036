/*
 * Tests a pool of timer entries that share one platform timer, plus the application's own timer
 * slots. Most tests call Tick directly, so each step is deterministic, and pump the event loop
 * only where the platform timer itself is checked. The rules exercised are that an entry's
 * interval must be a positive multiple of the pool's minimum interval, that its hit value is the
 * interval divided by that minimum, and that application timers take identifiers from a fixed
 * range.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <memory>

#include "foundation/ORVClass.h"

namespace {

// Processes events in slices of up to 20 ms until done holds or maxMs passes, then returns done's
// last value so a caller can tell success from timeout; with a predicate that is always false it
// is a plain wait.
template <class F>
bool PumpUntil(F done, int maxMs = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < maxMs) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  return done();
}

// Turns a thrown Exception into its message so tests can compare texts; if nothing is thrown the
// marker string comes back, and other exception types propagate.
QString MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return QStringLiteral("<no exception>");
}

TEST(TimerPool, IntervalsMustBePositiveMultiplesOfMinInterval) {
  TORVTimerPool pool(nullptr, 50);
  EXPECT_EQ(pool.GetMinInterval(), 50);
  EXPECT_EQ(pool.AddTimer(1, 100, nullptr), 0);
  // 100 ms over a 50 ms minimum gives a hit value of 2.
  EXPECT_EQ(pool.GetTimer(1)->GetHitValue(), 2);
  // Each bad interval is added under its own identifier (85, 10 and 35), so the refusal can only
  // come from the interval and not from a clash with entry 1.
  for (uint16_t bad : {75, 0, 25})
    EXPECT_EQ(MessageOf([&] { pool.AddTimer(static_cast<uint16_t>(10 + bad), bad, nullptr); }),
              QStringLiteral("Interval not compatible with MinInterval property!"))
        << bad;
  EXPECT_EQ(pool.GetCount(), 1);
  // A duplicate identifier adds nothing.
  EXPECT_THROW(pool.AddTimer(1, 50, nullptr), EListError);
  EXPECT_EQ(pool.GetCount(), 1);
  EXPECT_EQ(pool.IndexOf(7), -1);
  EXPECT_EQ(pool.GetTimer(7), nullptr);
}

// The default minimum is 1000 ms, and it changes only while the pool is loading.
TEST(TimerPool, MinIntervalIsFixedAtRunTime) {
  TORVTimerPool pool(nullptr);
  EXPECT_EQ(pool.GetMinInterval(), 1000);
  pool.SetMinInterval(100);
  EXPECT_EQ(pool.GetMinInterval(), 1000);
  pool.SetLoading(true);
  pool.SetMinInterval(100);
  pool.SetLoading(false);
  EXPECT_EQ(pool.GetMinInterval(), 100);
}

TEST(TimerPool, ItemSettersKeepTheirRules) {
  TORVTimerPool pool(nullptr, 50);
  pool.AddTimer(1, 100, nullptr);
  TORVTimerItem* item = pool.GetTimer(1);
  item->SetInterval(130);  // not a multiple of 50: ignored
  EXPECT_EQ(item->GetInterval(), 100);
  EXPECT_EQ(item->GetHitValue(), 2);
  item->SetInterval(0);  // 0 becomes MinInterval
  EXPECT_EQ(item->GetInterval(), 50);
  EXPECT_EQ(item->GetHitValue(), 1);
  // A negative call count is stored as -1, whatever its size.
  item->SetCallCount(-7);
  EXPECT_EQ(item->GetCallCount(), -1);
  // Zero calls left disables the entry.
  item->SetCallCount(0);
  EXPECT_FALSE(item->GetEnabled());
  item->SetEnabled(true);  // no calls left: refused
  EXPECT_FALSE(item->GetEnabled());
  // An item built without a pool to belong to throws on construction.
  EXPECT_EQ(MessageOf([&] { TORVTimerItem orphan(nullptr, nullptr, 3); }),
            QStringLiteral("TORVTimerItem: Invalid Owner or List"));
}

// Six ticks trace as follows: entry 1 has hit value 1 and three calls, so it fires on ticks 1 to 3
// and is then disabled; entry 2 has hit value 2; entry 3 has hit value 3 and no callback, so the
// pool's own event fires on ticks 3 and 6.
TEST(TimerPool, EntriesFireEveryHitValueTicksAndCallCountEndsThem) {
  TORVTimerPool pool(nullptr, 50);
  int fastCalls = 0, slowCalls = 0;
  std::vector<std::pair<uint16_t, int32_t>> poolEvents;
  pool.SetOnTimer([&](TObject*, uint16_t ident, int32_t counter) { poolEvents.emplace_back(ident, counter); });
  pool.AddTimerExt(1, 50, 3, true, [&](TObject* sender) {
    EXPECT_EQ(sender, &pool);
    ++fastCalls;
  });
  pool.AddTimer(2, 100, [&](TObject*) { ++slowCalls; });
  pool.AddTimer(3, 150, nullptr);  // goes to the pool's event
  for (int i = 0; i < 6; ++i) pool.Tick();
  EXPECT_EQ(fastCalls, 3);  // then disabled
  EXPECT_FALSE(pool.GetTimer(1)->GetEnabled());
  // The tick counter starts at 1 when the platform timer starts: entry 2 fires on the
  // 2nd, 4th and 6th tick.
  EXPECT_EQ(slowCalls, 3);
  ASSERT_EQ(poolEvents.size(), 2u);
  // The counter is the entry's own count of calls, 1 and then 2, not the tick number.
  EXPECT_EQ(poolEvents[0], std::make_pair(uint16_t{3}, 1));
  EXPECT_EQ(poolEvents[1], std::make_pair(uint16_t{3}, 2));
  // Entries 2 and 3 are still enabled.
  EXPECT_EQ(pool.GetActiveTimers(), 2);
}

// The exception thrown by the first call reaches the application's handler with the pool as
// sender, and the later ticks still call the entry.
TEST(TimerPool, GoesOnTickingAfterACallbackRaised) {
  TORVTimerPool pool(nullptr, 50);
  std::vector<QString> handled;
  Application()->SetOnException([&](TObject* sender, const std::exception& e) {
    EXPECT_EQ(sender, &pool);
    handled.push_back(static_cast<const Exception&>(e).Message());
  });
  int calls = 0;
  pool.AddTimer(1, 50, [&](TObject*) {
    if (++calls == 1) throw Exception(QStringLiteral("first call fails"));
  });
  pool.Tick();
  pool.Tick();
  pool.Tick();
  // The handler is removed before the vector it writes to goes out of scope.
  Application()->SetOnException(nullptr);
  EXPECT_EQ(handled, std::vector<QString>{QStringLiteral("first call fails")});
  EXPECT_EQ(calls, 3);
}

// The nested Tick runs while the callback is active, so it must not call the entry again;
// otherwise calls would already be 2 after the first tick.
TEST(TimerPool, ATickArrivingWhileACallbackRunsIsIgnored) {
  TORVTimerPool pool(nullptr, 50);
  int calls = 0;
  pool.AddTimer(1, 50, [&](TObject*) {
    ++calls;
    pool.Tick();  // as if the callback had processed pending messages
  });
  pool.Tick();
  EXPECT_EQ(calls, 1);
  pool.Tick();
  EXPECT_EQ(calls, 2);
}

// During one tick entry 1 removes entry 2 and then itself, so entry 2 is never called, neither
// later in that tick nor on the next one.
TEST(TimerPool, ACallbackMayRemoveItsOwnEntryAndOthers) {
  TORVTimerPool pool(nullptr, 50);
  int first = 0, second = 0;
  pool.AddTimer(1, 50, [&](TObject*) {
    ++first;
    pool.RemoveTimer(2);
    pool.RemoveTimer(1);
  });
  pool.AddTimer(2, 50, [&](TObject*) { ++second; });
  pool.Tick();
  pool.Tick();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(pool.GetCount(), 0);
  EXPECT_FALSE(pool.GetActive());  // the last removal stops the platform timer
}

TEST(TimerPool, RunsOnThePlatformTimer) {
  TORVTimerPool pool(nullptr, 50);
  int calls = 0;
  pool.AddTimer(1, 50, [&](TObject*) { ++calls; });
  EXPECT_TRUE(pool.GetActive());
  // The platform timer alone has to drive the entry here, since the test makes no Tick call.
  EXPECT_TRUE(PumpUntil([&] { return calls >= 2; }));
  pool.ClearTimers();
  EXPECT_FALSE(pool.GetActive());
  const int after = calls;
  // A 150 ms wait, three 50 ms periods, in which no further call may arrive.
  PumpUntil([] { return false; }, 150);
  EXPECT_EQ(calls, after);
}

// Identifiers run from 0xFD01 to 0xFDFA; a freed identifier is handed out again, and removing an
// identifier outside that range (0xFD00, 0x0001, 0xFDFB, 0xFFFF) changes nothing.
TEST(ApplicationTimers, IdentifiersComeFromFD01ToFDFA) {
  TORVApplication app(nullptr);
  EXPECT_EQ(app.AddTimer(50, nullptr), 0xFD01);
  EXPECT_EQ(app.AddTimer(100, nullptr), 0xFD02);
  ASSERT_NE(app.GetTimer(0xFD02), nullptr);
  EXPECT_EQ(app.GetTimer(0xFD02)->GetHitValue(), 2);
  app.RemoveTimer(0xFD01);
  EXPECT_EQ(app.GetTimer(0xFD01), nullptr);
  EXPECT_EQ(app.AddTimer(50, nullptr), 0xFD01);
  for (uint16_t ignored : {0xFD00, 0x0001, 0xFDFB, 0xFFFF}) app.RemoveTimer(ignored);
  EXPECT_EQ(app.GetTimers()->GetCount(), 2);
  // A refused interval takes no slot.
  EXPECT_THROW(app.AddTimer(75, nullptr), Exception);
  // 0xFD01 and 0xFD02 are in use, so the next free identifier is 0xFD03.
  EXPECT_EQ(app.AddTimer(50, nullptr), 0xFD03);
}

// 0xFDFA - 0xFD01 + 1 = 250 slots; once they are full, adding fails with EOutOfResources, and
// freeing 0xFD80 makes exactly that identifier the next one given out.
TEST(ApplicationTimers, The251stTimerIsRefused) {
  TORVApplication app(nullptr);
  uint16_t last = 0;
  for (int i = 0; i < 250; ++i) last = app.AddTimerExt(50, -1, false, nullptr);
  EXPECT_EQ(last, 0xFDFA);
  EXPECT_THROW(app.AddTimer(50, nullptr), EOutOfResources);
  EXPECT_EQ(app.GetTimers()->GetCount(), 250);
  app.RemoveTimer(0xFD80);
  EXPECT_EQ(app.AddTimer(50, nullptr), 0xFD80);
}

}  // namespace
