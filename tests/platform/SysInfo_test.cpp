/*
 * Checks the Win32-style system calls the platform layer offers: version fields taken from the
 * kernel release string, the user name with buffer-size negotiation, a performance counter at one
 * gigahertz, and display device contexts.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <QString>

#include "platform/system/SysInfo.h"

namespace {

// The leading dot-separated numbers of the release become major, minor and build, missing ones as
// 0; "garbage" still succeeds, with all zeros.
TEST(SysInfo, VersionComesFromTheKernelRelease) {
  struct {
    const char* Release;
    DWORD Major, Minor, Build;
  } cases[] = {{"6.1.0-13-amd64", 6, 1, 0}, {"5.15.153.1-microsoft-standard", 5, 15, 153}, {"10.0", 10, 0, 0}, {"garbage", 0, 0, 0}};
  for (const auto& c : cases) {
    SetKernelReleaseForTesting(c.Release);
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_TRUE(GetVersionExW(&info)) << c.Release;
    EXPECT_EQ(info.dwMajorVersion, c.Major) << c.Release;
    EXPECT_EQ(info.dwMinorVersion, c.Minor) << c.Release;
    EXPECT_EQ(info.dwBuildNumber, c.Build) << c.Release;
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(info.wProductType, VER_NT_WORKSTATION);
  }
  SetKernelReleaseForTesting(nullptr);
  OSVERSIONINFOEXW bad{};
  // A size field that does not match the structure, or a null pointer, makes the call fail.
  bad.dwOSVersionInfoSize = 10;
  EXPECT_FALSE(GetVersionExW(&bad));
  EXPECT_FALSE(GetVersionExW(nullptr));
}

TEST(SysInfo, UserNameReportsTheSizeItNeeds) {
  passwd* pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  const QString expected = QString::fromLocal8Bit(pw->pw_name);
  // A one-character buffer is too small: the call fails, sets ERROR_INSUFFICIENT_BUFFER and puts
  // the size it needs, terminator included, into size; for a three-letter name that is 4.
  DWORD size = 1;
  WCHAR tiny[1];
  EXPECT_FALSE(GetUserNameW(tiny, &size));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, static_cast<DWORD>(expected.size() + 1));
  std::vector<WCHAR> buf(size);
  ASSERT_TRUE(GetUserNameW(buf.data(), &size));
  EXPECT_EQ(QString::fromUtf16(buf.data()), expected);
}

TEST(SysInfo, PerformanceCounterRunsAtOneGigahertz) {
  int64_t f = 0, a = 0, b = 0;
  ASSERT_TRUE(QueryPerformanceFrequency(&f));
  EXPECT_EQ(f, 1000000000);
  ASSERT_TRUE(QueryPerformanceCounter(&a));
  ASSERT_TRUE(QueryPerformanceCounter(&b));
  // Two readings in a row must never go backwards.
  EXPECT_GE(b, a);
}

TEST(SysInfo, DisplayContextReportsTheScreen) {
  HDC dc = CreateDCW(u"Display", nullptr, nullptr, nullptr);
  ASSERT_NE(dc, nullptr);  // the offscreen platform has a screen
  EXPECT_EQ(GetDeviceCaps(dc, PLANES), 1);
  EXPECT_GT(GetDeviceCaps(dc, BITSPIXEL), 0);
  EXPECT_TRUE(DeleteDC(dc));
  // Only "Display" gives a context, and a null context reports 0 for any capability.
  EXPECT_EQ(CreateDCW(u"Printer", nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetDeviceCaps(nullptr, BITSPIXEL), 0);
}

}  // namespace
