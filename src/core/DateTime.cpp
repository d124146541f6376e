/*
 * Turns calendar dates into tick counts and back. FromParts checks its parts and goes through
 * DaysFromCivil, while Year, Month, Day and ToString divide the ticks into whole days and go
 * through CivilFromDays. Both helpers count years from March, so the leap day falls at the end of
 * a counted year, and both must use the same 306-day shift to stay inverse to each other.
 */
#include "core/DateTime.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "core/Exception.h"

namespace moon::core {

namespace {

// Days since 0001-01-01 of a civil date (H. Hinnant's algorithm, shifted
// from the Unix epoch).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February belong to the counted year that began the March before.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day within the March-based year: 1 January has month index 10, giving (153 * 10 + 2) / 5 =
  // 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 306;  // 306: 0000-03-01 to 0001-01-01
}

struct Civil {
  int year;
  int month;
  int day;
};

// Inverse of DaysFromCivil. Day 0 becomes 306 after the shift, which gives month index 10, so
// month 1, day 1, and year 0 + 1 = 1.
Civil CivilFromDays(std::int64_t z) {
  z += 306;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out the leap days passed so far, so that the last day of a leap year
  // isn't counted into the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2)), static_cast<int>(m),
          static_cast<int>(d)};
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

DateTime DateTime::FromParts(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is tested before it indexes kDays, so the order of these conditions matters. The
  // leap test adds its bool as one day, making February 29 long.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > kDays[month - 1] + (month == 2 && IsLeap(year)) || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 59 || millisecond < 0 || millisecond > 999)
    throw ArgumentOutOfRangeError("the parts do not make a valid date and time");
  const std::int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  return {days * kTicksPerDay + ((hour * 60 + minute) * 60 + second) * kTicksPerSecond +
          std::int64_t{millisecond} * 10000};
}

DateTime DateTime::Now() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  std::tm local{};
  // Called for the UTC offset in tm_gmtoff; the time itself comes from `now`, which keeps its
  // fraction of a second.
  localtime_r(&seconds, &local);
  // 621355968000000000: ticks from 0001-01-01 to 1970-01-01.
  const std::int64_t sinceEpoch = duration_cast<duration<std::int64_t, std::ratio<1, 10000000>>>(
                                      now.time_since_epoch()).count();
  return {621355968000000000 + sinceEpoch + std::int64_t{local.tm_gmtoff} * kTicksPerSecond};
}

int DateTime::Year() const { return CivilFromDays(ticks / kTicksPerDay).year; }
int DateTime::Month() const { return CivilFromDays(ticks / kTicksPerDay).month; }
int DateTime::Day() const { return CivilFromDays(ticks / kTicksPerDay).day; }

std::string DateTime::ToString() const {
  const Civil c = CivilFromDays(ticks / kTicksPerDay);
  char text[32];
  // The fraction of a second is dropped, so two unequal DateTimes can give the same text.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, Hour(), Minute(),
                Second());
  return text;
}

}  // namespace moon::core
