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

// A file time as a local date-time value (days since 1899-12-30, the fraction being the time
// of day), the value FileTimeToLocalFileTime, FileTimeToSystemTime and TrySystemTimeToDateTime
// give together, to the bit; 0.0 when the local time falls before 1601 or in the year 2050 or
// later. Each thread keeps the UTC offsets of the days it has converted, so a folder's dates
// cost a zone lookup per day rather than per date; a change of zone made with tzset() is
// seen by the next call.
double FileTimeToLocalDateTime(const FILETIME& fileTime);
// The same value the long way, through the calendar fields, each date asking for its zone.
double LocalDateTimeThroughFields(const FILETIME& fileTime);
