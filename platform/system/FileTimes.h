// File times and calendar times of the kernel's file records.
#pragma once

#include "platform/system/Types.h"

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

// File times count 100-nanosecond intervals since 1601-01-01 UTC.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochInFileTime = 116444736000000000LL;
// A file time from seconds and nanoseconds since 1970-01-01 UTC, and a file time's count.
FILETIME UnixTimeToFileTime(int64_t sec, uint32_t nsec);
int64_t FileTimeTicks(const FILETIME& ft);
