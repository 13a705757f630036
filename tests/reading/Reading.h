// What the tests of slow folders share.
#pragma once

#include <QTest>
#include <QTimer>

#include "platform/shell/ShellReader.h"

// Whether an event posted to the GUI thread now runs while the test waits in the event loop:
// the window is not stuck in the file system.
inline bool EventLoopRuns() {
  bool ran = false;
  QTimer::singleShot(0, [&] { ran = true; });
  return QTest::qWaitFor([&] { return ran; }, 5000);
}

// How long the GUI thread waits for a folder before it goes on, for as long as this lives
// (the test program's own is long, so that other tests see every folder at once).
class TReadingBudget {
 public:
  explicit TReadingBudget(int ms) : FSaved(ShellReader::Budget()) { ShellReader::SetBudget(ms); }
  ~TReadingBudget() { ShellReader::SetBudget(FSaved); }
  TReadingBudget(const TReadingBudget&) = delete;
  TReadingBudget& operator=(const TReadingBudget&) = delete;

 private:
  int FSaved;
};
