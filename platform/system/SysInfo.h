// Kernel and display information behind the platform's version, user and device calls.
#pragma once

#include "platform/system/Types.h"

#pragma pack(push, 4)
struct OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
#pragma pack(pop)
static_assert(sizeof(OSVERSIONINFOEXW) == 284);

constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr BYTE VER_NT_WORKSTATION = 1;
constexpr BYTE VER_NT_SERVER = 3;

// The kernel's release numbers ("6.1.0-13-amd64" gives 6, 1 and build 0). The record's
// size field must be 148 or 284; the longer form gets product type workstation.
BOOL GetVersionExW(OSVERSIONINFOEXW* info);

// The login name of the process's user into `buffer` of *size characters, terminator
// included. When it does not fit: FALSE, ERROR_INSUFFICIENT_BUFFER, and *size set to the
// characters needed.
BOOL GetUserNameW(LPWSTR buffer, DWORD* size);

// Device contexts, as far as the display's capabilities go.
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const void* initData);
BOOL DeleteDC(HDC dc);
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
int GetDeviceCaps(HDC dc, int index);

// Monotonic clock at 10^9 ticks a second.
BOOL QueryPerformanceCounter(int64_t* count);
BOOL QueryPerformanceFrequency(int64_t* frequency);

// Test seam: replaces the kernel release that GetVersionExW reports (empty: the real one).
void SetKernelReleaseForTesting(const char* release);
