/*
 * Tests ILCheckSize, which walks item IDs, each starting with a two-byte length cb whose low byte
 * comes first, up to a zero terminator. It returns the total byte count including the terminator,
 * or 0 for a malformed or truncated buffer. ILCloneChecked copies exactly that many bytes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/shell/PidlCheck.h"

namespace {

// Narrows ints to BYTE so that characters and values such as 0xFF can share one list.
std::vector<BYTE> Bytes(std::initializer_list<int> v) {
  std::vector<BYTE> b;
  for (int x : v) b.push_back(static_cast<BYTE>(x));
  return b;
}

TEST(PidlCheck, AcceptsWellFormedListsAndRejectsTheRest) {
  struct {
    const char* What;
    std::vector<BYTE> Data;
    size_t Expected;
  } cases[] = {
      {"empty list", Bytes({0, 0}), 2},
      {"one id", Bytes({4, 0, 'a', 'b', 0, 0}), 6},
      {"two ids", Bytes({3, 0, 'a', 4, 0, 'b', 'c', 0, 0}), 9},
      {"an id with no content", Bytes({2, 0, 0, 0}), 4},
      {"trailing bytes after the terminator", Bytes({3, 0, 'a', 0, 0, 9, 9}), 5},
      {"nothing at all", {}, 0},
      {"one byte", Bytes({0}), 0},
      {"cb of 1", Bytes({1, 0, 0, 0}), 0},
      {"id runs past the buffer", Bytes({9, 0, 'a', 'b', 0, 0}), 0},
      {"huge cb", Bytes({0xFF, 0xFF, 0, 0}), 0},
      {"no terminator", Bytes({3, 0, 'a'}), 0},
      {"half a terminator", Bytes({3, 0, 'a', 0}), 0},
  };
  // For "two ids" the sizes add up as 3 + 4 + 2 = 9, and trailing bytes after a terminator are
  // ignored (3 + 2 = 5). A cb of 1 is rejected because it is shorter than the cb field itself.
  for (const auto& c : cases) EXPECT_EQ(ILCheckSize(c.Data.data(), c.Data.size()), c.Expected) << c.What;
  EXPECT_EQ(ILCheckSize(nullptr, 100), 0u);
}

TEST(PidlCheck, CloneCopiesOnlyTheList) {
  // The two trailing bytes lie past the terminator, so the copy is 6 bytes long.
  auto data = Bytes({4, 0, 'x', 'y', 0, 0, 0xAA, 0xBB});
  PItemIDList copy = ILCloneChecked(data.data(), data.size());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(ILGetSize(copy), 6u);
  EXPECT_EQ(std::memcmp(copy, data.data(), 6), 0);
  ILFree(copy);
  auto bad = Bytes({4, 0, 'x'});
  EXPECT_EQ(ILCloneChecked(bad.data(), bad.size()), nullptr);
}

}  // namespace
