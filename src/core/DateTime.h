// DateTime: a point in time as the class library counts it, in 100-nanosecond
// ticks since 0001-01-01 00:00 of the proleptic Gregorian calendar; local
// time when it comes from Now.
#pragma once

#include <cstdint>
#include <string>

namespace moon::core {

struct DateTime {
  static constexpr std::int64_t kTicksPerDay = 864000000000;
  static constexpr std::int64_t kTicksPerSecond = 10000000;

  // Out-of-range parts are an ArgumentOutOfRangeError.
  static DateTime FromParts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                            int millisecond = 0);
  static DateTime Now();

  int Year() const;
  int Month() const;
  int Day() const;
  int Hour() const { return static_cast<int>(ticks % kTicksPerDay / (3600 * kTicksPerSecond)); }
  int Minute() const { return static_cast<int>(ticks % (3600 * kTicksPerSecond) / (60 * kTicksPerSecond)); }
  int Second() const { return static_cast<int>(ticks % (60 * kTicksPerSecond) / kTicksPerSecond); }

  // "yyyy-MM-dd HH:mm:ss": the application's one text form of a date.
  std::string ToString() const;

  bool operator==(const DateTime&) const = default;

  std::int64_t ticks = 0;
};

}  // namespace moon::core
