#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/FileTimes.h"
#include "platform/system/SysUtils.h"

namespace {

constexpr int64_t kSecond = 10000000LL;
constexpr int64_t kDay = 86400 * kSecond;
using Ticks = std::initializer_list<int64_t>;

// Sets TZ for its lifetime and puts the one before back.
class TZoneScope {
 public:
  explicit TZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) FOld = old, FHadOld = true;
    Set(zone);
  }
  ~TZoneScope() {
    if (FHadOld)
      setenv("TZ", FOld.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  static void Set(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  std::string FOld;
  bool FHadOld = false;
};

FILETIME Ft(int64_t ticks) {
  const uint64_t u = static_cast<uint64_t>(ticks);
  return FILETIME{static_cast<DWORD>(u & 0xFFFFFFFFu), static_cast<DWORD>(u >> 32)};
}

int64_t UnixToTicks(int64_t sec) { return sec * kSecond + kUnixEpochInFileTime; }

int64_t UtcTicks(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  struct tm t {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return UnixToTicks(timegm(&t));
}

// The value as it was made before: the offset from localtime_r for the second rounded toward
// zero, the fields from gmtime_r, and TrySystemTimeToDateTime.
double Reference(int64_t t) {
  const time_t unix = static_cast<time_t>((t - kUnixEpochInFileTime) / kSecond);
  struct tm local {};
  if (!localtime_r(&unix, &local)) return 0.0;
  const int64_t l = t + static_cast<int64_t>(local.tm_gmtoff) * kSecond;
  if (l < 0) return 0.0;
  int64_t sec = (l - kUnixEpochInFileTime) / kSecond;
  int64_t rem = (l - kUnixEpochInFileTime) % kSecond;
  if (rem < 0) rem += kSecond, --sec;
  const time_t s = static_cast<time_t>(sec);
  struct tm u {};
  if (!gmtime_r(&s, &u) || u.tm_year + 1900 > 30827) return 0.0;
  SYSTEMTIME st{static_cast<WORD>(u.tm_year + 1900), static_cast<WORD>(u.tm_mon + 1), static_cast<WORD>(u.tm_wday),
                static_cast<WORD>(u.tm_mday),        static_cast<WORD>(u.tm_hour),     static_cast<WORD>(u.tm_min),
                static_cast<WORD>(u.tm_sec),         static_cast<WORD>(rem / 10000)};
  if (st.wYear >= 2050) return 0.0;
  TDateTime v = 0.0;
  return TrySystemTimeToDateTime(st, v) ? v : 0.0;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

long OffsetAt(int64_t unix) {
  const time_t t = static_cast<time_t>(unix);
  struct tm local {};
  localtime_r(&t, &local);
  return local.tm_gmtoff;
}

// The seconds at which the current zone changes its UTC offset in the given years.
std::vector<int64_t> OffsetChanges(const std::vector<int>& years) {
  std::vector<int64_t> changes;
  for (int y : years) {
    const int64_t from = (UtcTicks(y, 1, 1) - kUnixEpochInFileTime) / kSecond - 86400;
    const int64_t to = (UtcTicks(y + 1, 1, 1) - kUnixEpochInFileTime) / kSecond + 86400;
    const int64_t step = 3 * 3600;  // changes of offset are days apart in every zone
    for (int64_t s = from; s < to; s += step) {
      if (OffsetAt(s) == OffsetAt(s + step)) continue;
      int64_t lo = s, hi = s + step;  // the offset of lo differs from the offset of hi
      while (hi - lo > 1) {
        const int64_t mid = lo + (hi - lo) / 2;
        (OffsetAt(mid) == OffsetAt(lo) ? lo : hi) = mid;
      }
      changes.push_back(hi);
    }
  }
  return changes;
}

// File times worth checking in the current zone: around its offset changes, the edges of
// the values' range as this zone's offset moves them, the epochs, leap days, and a spread
// over five centuries.
std::vector<int64_t> TimesToCheck(bool& foundChanges) {
  std::vector<int64_t> times;
  const std::vector<int64_t> changes =
      OffsetChanges({1601, 1893, 1916, 1945, 1970, 1986, 1996, 2000, 2020, 2024, 2049});
  foundChanges = !changes.empty();
  for (int64_t c : changes)
    for (int64_t ds : Ticks{-86400, -3600, -1800, -1, 0, 1, 1800, 3600, 86400})
      for (int64_t dt : Ticks{-1, 0, 1, kSecond - 1}) times.push_back(UnixToTicks(c + ds) + dt);
  const int64_t end2050 = UtcTicks(2050, 1, 1);
  const int64_t off2050 = OffsetAt((end2050 - kUnixEpochInFileTime) / kSecond) * kSecond;
  const int64_t off1601 = OffsetAt(-kUnixEpochInFileTime / kSecond) * kSecond;
  for (int64_t edge : Ticks{0, -off1601, end2050 - off2050, UtcTicks(2100, 1, 1)})
    for (int64_t d : Ticks{-kDay, -kSecond, -1, 0, 1, kSecond, kDay}) times.push_back(edge + d);
  const Ticks dates = {UtcTicks(1899, 12, 30),         UtcTicks(1899, 12, 29, 6),
                       UtcTicks(1899, 12, 31, 23, 59, 59), UtcTicks(1900, 2, 28, 23),
                       UtcTicks(1900, 3, 1),               UtcTicks(1969, 12, 31, 23, 59, 59),
                       UtcTicks(1970, 1, 1),               UtcTicks(1700, 2, 28, 22),
                       UtcTicks(2000, 2, 29, 12),          UtcTicks(2000, 12, 31, 23, 59, 59) + kSecond - 1,
                       UtcTicks(2023, 3, 1),               UtcTicks(2024, 2, 29, 23, 59, 59) + kSecond - 1,
                       UtcTicks(3000, 1, 1),               UtcTicks(30000, 6, 1)};
  for (int64_t t : dates)
    for (int64_t d : Ticks{-1, 0, 1, 9999, 10000}) times.push_back(t + d);
  for (int64_t t : Ticks{-1, -kSecond, -kDay, -5 * kDay}) times.push_back(t);
  uint64_t x = 88172645463325252ULL;  // xorshift: the same spread on every run
  const uint64_t range = static_cast<uint64_t>(UtcTicks(2101, 1, 1));
  for (int i = 0; i < 3000; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    times.push_back(static_cast<int64_t>(x % range));
  }
  return times;
}

TEST(FileTimes, LocalDateTimeIsTheValueThroughTheCalendarFieldsToTheBit) {
  std::vector<const char*> zones = {"UTC",
                                    "Europe/Berlin",
                                    "America/New_York",
                                    "Australia/Lord_Howe",
                                    "Asia/Kathmandu",
                                    "EST5EDT,M3.2.0,M11.1.0",
                                    "<+0530>-5:30"};
  // A zone with leap seconds puts them into the UTC fields as well.
  if (access("/usr/share/zoneinfo/right/Europe/Berlin", R_OK) == 0) zones.push_back("right/Europe/Berlin");
  TZoneScope scope("UTC");
  for (const char* zone : zones) {
    TZoneScope::Set(zone);
    bool foundChanges = false;
    const std::vector<int64_t> times = TimesToCheck(foundChanges);
    if (std::strcmp(zone, "UTC") != 0 && std::strncmp(zone, "<", 1) != 0) {
      EXPECT_TRUE(foundChanges) << zone << ": no offset change found; is the zone database installed?";
    }
    int shown = 0;
    bool allSame = true;
    const auto check = [&](int64_t t) {
      const double expected = Reference(t);
      const double got = FileTimeToLocalDateTime(Ft(t));
      if (!SameBits(got, expected)) {
        allSame = false;
        if (shown++ < 10) ADD_FAILURE() << zone << ": ticks " << t << " gave " << got << ", expected " << expected;
      }
    };
    // Each time four times, so a day is seen, kept, and read from what was kept; then all
    // again, after the other days have taken their slots; then backwards, so the times after
    // an offset change are the first of their day.
    for (int64_t t : times)
      for (int k = 0; k < 4; ++k) check(t);
    for (int64_t t : times) check(t);
    for (auto it = times.rbegin(); it != times.rend(); ++it) check(*it);
    EXPECT_TRUE(allSame) << zone;
  }
}

TEST(FileTimes, LocalDateTimeFollowsAZoneChangedWithTzset) {
  const int64_t t = UtcTicks(2024, 7, 1, 12);  // a summer's noon in Berlin and New York
  struct {
    const char* Zone;
    int Hour, Minute;
  } cases[] = {{"Europe/Berlin", 14, 0},      {"America/New_York", 8, 0}, {"Australia/Lord_Howe", 22, 30},
               {"Asia/Kathmandu", 17, 45},    {"UTC", 12, 0},             {"Europe/Berlin", 14, 0},
               {"EST5EDT,M3.2.0,M11.1.0", 8, 0}};
  TZoneScope scope("UTC");
  for (const auto& c : cases) {
    TZoneScope::Set(c.Zone);
    const double expected = EncodeDateTime(2024, 7, 1, c.Hour, c.Minute, 0, 0);
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(SameBits(FileTimeToLocalDateTime(Ft(t)), expected)) << c.Zone;
  }
}

TEST(FileTimes, LocalDateTimeFromSeveralThreadsAtOnce) {
  TZoneScope scope("Europe/Berlin");
  bool foundChanges = false;
  const std::vector<int64_t> times = TimesToCheck(foundChanges);
  std::vector<double> expected;
  for (int64_t t : times) expected.push_back(Reference(t));
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (int n = 0; n < 4; ++n)
    threads.emplace_back([&, n] {
      for (int pass = 0; pass < 3; ++pass)
        for (size_t i = 0; i < times.size(); ++i)
          if (!SameBits(FileTimeToLocalDateTime(Ft(times[(i * (n + 1)) % times.size()])),
                        expected[(i * (n + 1)) % times.size()]))
            ++wrong[n];
    });
  for (auto& th : threads) th.join();
  for (int n = 0; n < 4; ++n) EXPECT_EQ(wrong[n], 0) << "thread " << n;
}

}  // namespace
