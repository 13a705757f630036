// File times: conversions between the kernel's clock and the platform's file records.
#include "platform/system/FileTimes.h"

#include <time.h>

#include <cstring>
#include <ctime>

#include "platform/system/SysUtils.h"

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

namespace {

constexpr int64_t kTicksPerSecond = 10000000LL;
constexpr int64_t kTicksPerMillisecond = 10000LL;
constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kTicksPerDay = kSecondsPerDay * kTicksPerSecond;

// Days from 1970-01-01 to a proleptic Gregorian date.
constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

constexpr int64_t kUnixEpochInDays = kUnixEpochInFileTime / kTicksPerDay;  // from 1601-01-01
static_assert(kUnixEpochInFileTime % kTicksPerDay == 0 && DaysFromCivil(1601, 1, 1) == -kUnixEpochInDays);
// The date-time values' day zero, 1899-12-30, in days from 1601-01-01.
constexpr int64_t kDateTimeZeroInDays = DaysFromCivil(1899, 12, 30) + kUnixEpochInDays;
// The first local time whose value is 0.0 again.
constexpr int64_t kYear2050InTicks = (DaysFromCivil(2050, 1, 1) + kUnixEpochInDays) * kTicksPerDay;
// File times from here on take the unshortened way; no offset brings them back before 2050.
constexpr int64_t kYear2100InTicks = (DaysFromCivil(2100, 1, 1) + kUnixEpochInDays) * kTicksPerDay;
// A UTC offset beyond this takes the unshortened way too.
constexpr long kLargestOffset = 2 * kSecondsPerDay;

// The value of a local time in [0, 2050), with the arithmetic of EncodeDateTime: the day and
// the milliseconds of the day are whole numbers, so every step is exact as it is there.
double LocalTicksToDateTime(int64_t localTicks) {
  if (localTicks < 0 || localTicks >= kYear2050InTicks) return 0.0;
  const double days = static_cast<double>(localTicks / kTicksPerDay - kDateTimeZeroInDays);
  const double frac = static_cast<double>((localTicks % kTicksPerDay) / kTicksPerMillisecond) / 86400000.0;
  return days >= 0 ? days + frac : days - frac;
}

bool LocalOffset(time_t t, long& offset, int& isDst) {
  struct tm local {};
  if (!localtime_r(&t, &local)) return false;
  offset = local.tm_gmtoff;
  isDst = local.tm_isdst;
  return true;
}

// The UTC offsets of the UTC days a thread converted lately, one slot per day modulo the
// slot count. A day's first visits ask for the offset of their own second; at its third
// visit the day is kept when its first and last seconds have the same offset and daylight
// flag: no zone changes its offset twice within a day (the closest two changes in the zone
// database are four days apart), so every second between has that offset too. A day with a change in it is marked and each of its times
// asks for its own offset.
enum : uint8_t { kDayUnseen, kDaySeen, kDaySteady, kDayMixed };

struct TDayOffset {
  int64_t Day;
  int64_t OffsetTicks;
  uint8_t State;
  uint8_t Visits;
};

// Keeping a day costs two lookups, worth it for a day that comes back; dates spread
// thinly over years mostly visit a day once or twice (written and read at the same time).
constexpr uint8_t kVisitsBeforeKeeping = 3;

constexpr int kDaySlots = 64;

// All zero at the start, so the per-thread copy needs no constructor. The zone the days
// were taken in is known by the globals tzset() sets.
struct TOffsetCache {
  long Timezone;
  int Daylight;
  const char* Names[2];
  bool Known;
  bool PlainUtc;  // the zone's UTC counts no leap seconds, so days are whole
  TDayOffset Days[kDaySlots];
};

thread_local TOffsetCache tOffsets;

bool SameZone(const TOffsetCache& c) {
  return c.Known && c.Timezone == ::timezone && c.Daylight == ::daylight && c.Names[0] == ::tzname[0] &&
         c.Names[1] == ::tzname[1];
}

void TakeZone(TOffsetCache& c) {
  // gmtime_r loads the zone first when nothing has yet, so the globals read after it are
  // the zone's. A zone with leap seconds puts them into gmtime_r's fields: 2040-01-01 00:00
  // is no longer midnight there.
  const time_t probe = static_cast<time_t>(DaysFromCivil(2040, 1, 1) * kSecondsPerDay);
  struct tm utc {};
  c.PlainUtc = gmtime_r(&probe, &utc) && utc.tm_year == 140 && utc.tm_mon == 0 && utc.tm_mday == 1 &&
               utc.tm_hour == 0 && utc.tm_min == 0 && utc.tm_sec == 0;
  c.Timezone = ::timezone;
  c.Daylight = ::daylight;
  c.Names[0] = ::tzname[0];
  c.Names[1] = ::tzname[1];
  c.Known = true;
  std::memset(c.Days, 0, sizeof c.Days);
}

bool SteadyDay(int64_t day, long offset, int isDst) {
  long first = 0, last = 0;
  int firstDst = 0, lastDst = 0;
  return LocalOffset(static_cast<time_t>(day * kSecondsPerDay), first, firstDst) &&
         LocalOffset(static_cast<time_t>(day * kSecondsPerDay + kSecondsPerDay - 1), last, lastDst) &&
         first == offset && last == offset && firstDst == isDst && lastDst == isDst;
}

}  // namespace

double LocalDateTimeThroughFields(const FILETIME& ft) {
  FILETIME local{};
  SYSTEMTIME st{};
  if (!FileTimeToLocalFileTime(&ft, &local) || !FileTimeToSystemTime(&local, &st)) return 0.0;
  if (st.wYear >= 2050 || st.wMonth < 1 || st.wMonth > 12 || st.wDayOfWeek > 6 || st.wHour > 24 ||
      st.wMinute > 60 || st.wSecond > 60)
    return 0.0;
  TDateTime value = 0.0;
  return TrySystemTimeToDateTime(st, value) ? value : 0.0;
}

double FileTimeToLocalDateTime(const FILETIME& fileTime) {
  const int64_t t = FileTimeTicks(fileTime);
  if (t < 0 || t >= kYear2100InTicks) return LocalDateTimeThroughFields(fileTime);
  TOffsetCache& c = tOffsets;
  if (!SameZone(c)) TakeZone(c);
  if (!c.PlainUtc) return LocalDateTimeThroughFields(fileTime);
  // The second whose offset applies, rounded toward zero as FileTimeToLocalFileTime does.
  const int64_t unix = (t - kUnixEpochInFileTime) / kTicksPerSecond;
  const int64_t day = unix >= 0 ? unix / kSecondsPerDay : (unix + 1) / kSecondsPerDay - 1;
  TDayOffset& slot = c.Days[static_cast<uint64_t>(day) % kDaySlots];
  if (slot.Day == day && slot.State == kDaySteady) return LocalTicksToDateTime(t + slot.OffsetTicks);
  long offset = 0;
  int isDst = 0;
  if (!LocalOffset(static_cast<time_t>(unix), offset, isDst)) return 0.0;
  if (offset > kLargestOffset || offset < -kLargestOffset) return LocalDateTimeThroughFields(fileTime);
  const int64_t offsetTicks = static_cast<int64_t>(offset) * kTicksPerSecond;
  if (slot.Day != day || slot.State == kDayUnseen) {
    slot = TDayOffset{day, 0, kDaySeen, 1};
  } else if (slot.State == kDaySeen && ++slot.Visits >= kVisitsBeforeKeeping) {
    slot.State = SteadyDay(day, offset, isDst) ? kDaySteady : kDayMixed;
    slot.OffsetTicks = offsetTicks;
  }
  return LocalTicksToDateTime(t + offsetTicks);
}
