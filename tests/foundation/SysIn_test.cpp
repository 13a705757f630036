/*
 * Checks how a kernel release is turned into the platform version index and facts, which fields
 * are read from that release, the current user name and screen depth, and the full case mapping
 * behind SameTextUnicode. The table test calls ClassifyPlatformVersion directly. The other tests
 * force a release string with SetKernelReleaseForTesting and rerun InitializePlatformVersion to
 * check the globals it fills. Each test that forces a string passes nullptr at its end, and the
 * startup test also initializes again, so the forced values are not left in the globals.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "foundation/ORVClass.h"
#include "foundation/ORVSysIn.h"
#include "platform/system/SysInfo.h"

namespace {

TEST(PlatformVersion, ClassificationTable) {
  // Each row gives the inputs and the expected index and facts. With 6.1 the product value picks
  // the index: 9 for 1 and 10 for 3. With 10.0 and product 3 the build splits it: 16 below 17763
  // and 17 from 17763 on. Product 1 gives 15 either way, as does a later version such as 100.100.
  struct {
    uint32_t Major, Minor, Build;
    int Product;
    int Index;
    bool Win7, Win8, Win81, Win10, AtLeast7, AtLeast8, AtLeast10;
  } cases[] = {
      {6, 1, 0, 1, 9, true, false, false, false, true, false, false},
      {6, 1, 0, 3, 10, true, false, false, false, true, false, false},
      {6, 2, 0, 1, 11, false, true, false, false, true, true, false},
      {6, 2, 0, 2, 12, false, true, false, false, true, true, false},
      {6, 3, 0, 1, 13, false, false, true, false, true, true, false},
      {6, 3, 0, 3, 14, false, false, true, false, true, true, false},
      {10, 0, 17763, 3, 17, false, false, false, true, true, true, true},
      {10, 0, 17762, 3, 16, false, false, false, true, true, true, true},
      {10, 0, 17763, 1, 15, false, false, false, true, true, true, true},
      {10, 0, 17762, 1, 15, false, false, false, true, true, true, true},
      {100, 100, 0, 1, 15, false, false, false, true, true, true, true},
      // Outside the table: no index, no "is" fact, the "at least" facts still hold.
      {6, 0, 0, 1, -1, false, false, false, false, false, false, false},
      {6, 4, 0, 1, -1, false, false, false, false, true, true, false},
      {5, 15, 0, 1, -1, false, false, false, false, false, false, false},
      {7, 0, 0, 1, -1, false, false, false, false, true, true, false},
      {9, 9, 0, 1, -1, false, false, false, false, true, true, false},
      {10, 101, 0, 1, -1, false, false, false, false, true, true, true},
      {101, 0, 0, 1, -1, false, false, false, false, true, true, true},
  };
  for (const auto& c : cases) {
    const auto v = ClassifyPlatformVersion(c.Major, c.Minor, c.Build, c.Product);
    const std::string at = std::to_string(c.Major) + "." + std::to_string(c.Minor) + "." + std::to_string(c.Build);
    EXPECT_EQ(v.Index, c.Index) << at;
    EXPECT_EQ(v.IsWin7, c.Win7) << at;
    EXPECT_EQ(v.IsWin8, c.Win8) << at;
    EXPECT_EQ(v.IsWin81, c.Win81) << at;
    EXPECT_EQ(v.IsWin10, c.Win10) << at;
    EXPECT_EQ(v.AtLeastWin7, c.AtLeast7) << at;
    EXPECT_EQ(v.AtLeastWin8, c.AtLeast8) << at;
    EXPECT_EQ(v.AtLeastWin10, c.AtLeast10) << at;
  }
}

TEST(PlatformVersion, RunningKernelIsClassifiedAtStart) {
  // The 6.1 taken from this release string maps to index 9, whose table name is "Windows 7"; the
  // "-13-amd64" suffix does not change the result.
  SetKernelReleaseForTesting("6.1.0-13-amd64");
  InitializePlatformVersion();
  EXPECT_EQ(PlatformVersionIndex, 9);
  EXPECT_STREQ(PlatformVersionNames[static_cast<size_t>(PlatformVersionIndex)], "Windows 7");
  EXPECT_TRUE(PlatformIsWin7 && PlatformAtLeastWin7 && !PlatformAtLeastWin8);
  // A kernel outside the table starts normally, with the index unset.
  SetKernelReleaseForTesting("4.19.0");
  EXPECT_NO_THROW(InitializePlatformVersion());
  EXPECT_EQ(PlatformVersionIndex, -1);
  EXPECT_FALSE(PlatformIsWin7 || PlatformIsWin10);
  SetKernelReleaseForTesting(nullptr);
  InitializePlatformVersion();
}

TEST(PlatformVersion, Fields) {
  // From "6.5.11-rt", fields 0, 1 and 3 are the three numbers 6, 5 and 11. Fields 2 and 7 give 2
  // and 1, which the string does not hold directly, and the checked indexes past 7 give 0.
  SetKernelReleaseForTesting("6.5.11-rt");
  EXPECT_EQ(PlatformVersionField(0), 6);
  EXPECT_EQ(PlatformVersionField(1), 5);
  EXPECT_EQ(PlatformVersionField(2), 2);
  EXPECT_EQ(PlatformVersionField(3), 11);
  EXPECT_EQ(PlatformVersionField(7), 1);
  EXPECT_EQ(PlatformVersionField(8), 0);
  EXPECT_EQ(PlatformVersionField(255), 0);
  SetKernelReleaseForTesting(nullptr);
}

TEST(SystemInformation, UserNameAndScreen) {
  passwd* pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  // The name must match the passwd entry of the effective user id, decoded with the local 8-bit
  // codec.
  EXPECT_EQ(CurrentUserName(), QString::fromLocal8Bit(pw->pw_name));
  EXPECT_GT(ScreenColorDepth(), 0);
}

TEST(SameTextUnicode, FullCaseMapping) {
  struct {
    const char16_t* A;
    const char16_t* B;
    bool Same;
  } cases[] = {
      {u"abc", u"ABC", true},
      {u"Straße", u"STRASSE", true},      // one character becomes two
      {u"ﬃ", u"FFI", true},               // and three
      {u"\u0390", u"\u0399\u0308\u0301", true},  // three code points from one
      {u"\u0390", u"\u03AA\u0301", false},        // the same look, other code units
      {u"Ärger", u"äRGER", true},
      {u"sfMyComputer", u"SFMYCOMPUTER", true},
      {u"", u"", true},
      {u"a", u"", false},
      {u"abc", u"abd", false},
      {u"Straße", u"STRASE", false},
      {u"ab", u"a b", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SameTextUnicode(QString::fromUtf16(c.A), QString::fromUtf16(c.B)), c.Same)
        << QString::fromUtf16(c.A).toStdString() << " / " << QString::fromUtf16(c.B).toStdString();
}

}  // namespace
