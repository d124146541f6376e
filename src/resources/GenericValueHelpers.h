// GenericValueHelpers: small conversions for game code: conversions with a
// default that never fail, a value as an array of texts, Unix time, the MD5
// of a text, the HTTP status of a finished download, a colour as hex text,
// and a switchable debug log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/DateTime.h"
#include "core/Variant.h"

namespace moon::engine {
class WWW;
}

namespace moon::res {

class GenericValueHelpers {
 public:
  GenericValueHelpers() = delete;

  // Four 8-bit channels.
  struct Color32 {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
  };

  // Turns the debug log on for the rest of the process.
  static void EnableDebugLog();
  // The value's text to the engine log, when the debug log is on.
  static void DebugLog(const core::Variant& value);

  // Null, a value out of the target's range, text that does not read and a
  // value of a kind with no such conversion give the default. Numbers
  // convert between each other (a fraction rounds to the nearest integer,
  // halves to even), booleans are 1 and 0, numbers read as booleans are
  // non-zero, text is read without locale (integers for the integer
  // targets, "true"/"false" in any case for booleans).
  static std::int64_t ToInt64OrDefault(const core::Variant& value, std::int64_t fallback);
  static std::int32_t ToInt32OrDefault(const core::Variant& value, std::int32_t fallback);
  static double ToDoubleOrDefault(const core::Variant& value, double fallback);
  static float ToFloatOrDefault(const core::Variant& value, float fallback);
  static bool ToBoolOrDefault(const core::Variant& value, bool fallback);
  static std::string ToTextOrDefault(const core::Variant& value, std::string fallback);
  // Null gives none; a text gives its characters, an array the text of each
  // element (a null element is an ArgumentError); anything else its text.
  static std::vector<std::string> ToTextArray(const core::Variant& value);

  // Seconds from the Unix epoch to a local date-time and back, through the
  // time zone's rules for that date (daylight saving time included).
  static std::int64_t ToUnixSeconds(core::DateTime local);
  static core::DateTime FromUnixSeconds(std::int64_t seconds);
  // Whole minutes from that moment to now.
  static std::int64_t MinutesSince(std::int64_t seconds);
  static double LocalUtcOffsetHours();
  static std::int64_t UtcUnixSecondsNow();

  // 32 lowercase hexadecimal digits of the MD5 of the text's UTF-8.
  static std::string Md5Hex(std::string_view text);

  // The status code of a finished download's status line; 0 (and an error
  // in the log) when there are no headers or the line does not read.
  static std::int32_t HttpStatusOf(const engine::WWW& download);
  // "HTTP/1.1 200 OK" gives 200.
  static std::int32_t ParseStatusLine(std::string_view line);

  // "#RRGGBB" (alpha is not written).
  static std::string ColorToHex(Color32 color);
};

}  // namespace moon::res
