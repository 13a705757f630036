// File times: conversions between the kernel's clock and the platform's file records.
#include "platform/system/FileTimes.h"

#include <ctime>

FILETIME UnixTimeToFileTime(int64_t sec, uint32_t nsec) {
  const uint64_t t = static_cast<uint64_t>(sec * 10000000LL + nsec / 100 + kUnixEpochInFileTime);
  return FILETIME{static_cast<DWORD>(t & 0xFFFFFFFFu), static_cast<DWORD>(t >> 32)};
}

int64_t FileTimeTicks(const FILETIME& ft) {
  return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime) {
  if (!fileTime || !localFileTime) return FALSE;
  const int64_t t = FileTimeTicks(*fileTime);
  const time_t unix = static_cast<time_t>((t - kUnixEpochInFileTime) / 10000000LL);
  struct tm local {};
  if (!localtime_r(&unix, &local)) return FALSE;
  const uint64_t shifted = static_cast<uint64_t>(t + static_cast<int64_t>(local.tm_gmtoff) * 10000000LL);
  localFileTime->dwLowDateTime = static_cast<DWORD>(shifted & 0xFFFFFFFFu);
  localFileTime->dwHighDateTime = static_cast<DWORD>(shifted >> 32);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
  if (!fileTime || !systemTime) return FALSE;
  const int64_t t = FileTimeTicks(*fileTime);
  if (t < 0) return FALSE;  // beyond what the platform accepts
  const int64_t unixTicks = t - kUnixEpochInFileTime;
  int64_t sec = unixTicks / 10000000LL;
  int64_t rem = unixTicks % 10000000LL;
  if (rem < 0) {
    rem += 10000000LL;
    --sec;
  }
  const time_t s = static_cast<time_t>(sec);
  struct tm u {};
  if (!gmtime_r(&s, &u)) return FALSE;
  if (u.tm_year + 1900 > 30827) return FALSE;
  systemTime->wYear = static_cast<WORD>(u.tm_year + 1900);
  systemTime->wMonth = static_cast<WORD>(u.tm_mon + 1);
  systemTime->wDayOfWeek = static_cast<WORD>(u.tm_wday);
  systemTime->wDay = static_cast<WORD>(u.tm_mday);
  systemTime->wHour = static_cast<WORD>(u.tm_hour);
  systemTime->wMinute = static_cast<WORD>(u.tm_min);
  systemTime->wSecond = static_cast<WORD>(u.tm_sec);
  systemTime->wMilliseconds = static_cast<WORD>(rem / 10000);
  return TRUE;
}
