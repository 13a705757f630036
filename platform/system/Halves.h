// Work shared between the calling thread and a second one.
#pragma once

#include <cstddef>
#include <system_error>
#include <thread>

// Runs work(from, to) over [0, count). When count reaches secondThreadFrom and the machine
// has a second processor, the upper half runs on a thread of its own while the calling
// thread does the lower one; otherwise, or when no thread can be had, all of it runs on the
// calling thread. Returns when all is done: true when the work was split at count / 2.
// The halves must touch different data.
template <class Work>
bool RunInHalves(size_t count, size_t secondThreadFrom, Work&& work) {
  if (count >= 2 && count >= secondThreadFrom && std::thread::hardware_concurrency() > 1) {
    const size_t half = count / 2;
    std::thread second;
    try {
      second = std::thread([&] { work(half, count); });
    } catch (const std::system_error&) {
      // no thread to be had: all on this one
    }
    if (second.joinable()) {
      // Joined however the lower half ends.
      struct TJoin {
        std::thread& Thread;
        ~TJoin() { Thread.join(); }
      } join{second};
      work(size_t{0}, half);
      return true;
    }
  }
  work(size_t{0}, count);
  return false;
}
