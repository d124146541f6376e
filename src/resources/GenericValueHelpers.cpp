/*
 * Turns loosely typed core::Variant values into plain C++ types, and holds small helpers for time,
 * hashes, HTTP status lines and colours. The conversions have two layers: file-local readers
 * answer std::optional, with nullopt for what does not convert, and the public ...OrDefault
 * methods swap nullopt for the caller's fallback. The time helpers count from 1970 and add
 * kEpochTicks only when they build a core::DateTime. The debug log flag is the only state kept
 * between calls, and nothing here turns it off again.
 */
#include "resources/GenericValueHelpers.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <optional>

#include "JsonDetail.h"
#include "core/Array.h"
#include "core/Exception.h"
#include "core/Md5.h"
#include "engine/log/Debug.h"
#include "engine/web/WWW.h"

namespace moon::res {

namespace {

// Read and written with relaxed order: the flag guards no other data, so a thread that sees the
// change late only misses a log line.
std::atomic<bool> debug_log{false};

constexpr std::int64_t kEpochTicks = 621355968000000000;  // 0001-01-01 to 1970-01-01
constexpr std::int64_t kTicksPerSecond = core::DateTime::kTicksPerSecond;
// The seconds that keep a date within the years 1 to 9999.
constexpr std::int64_t kMinUnixSeconds = -62135596800;
constexpr std::int64_t kMaxUnixSeconds = 253402300799;

constexpr const char* kStatusKey = "STATUS";
constexpr const char* kColorPrefix = "#";

// A fraction rounded to the nearest integer, halves to even.
double RoundHalfEven(double value) {
  // floor goes downward for negative values too, so rest lies between 0 and 1: 2.5 gives 2, 3.5
  // gives 4, and -2.5 has floor -3 and rest 0.5, where the odd -3 moves up to -2.
  const double floor = std::floor(value);
  const double rest = value - floor;
  if (rest > 0.5) return floor + 1;
  if (rest < 0.5) return floor;
  return std::fmod(floor, 2) == 0 ? floor : floor + 1;
}

// An integer text: white space around, an optional leading sign, digits.
template <class T>
std::optional<T> ReadInteger(std::string_view text) {
  text = json::Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  T value{};
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "12a" and "2.5" stop before the end and give none, as do an
  // empty text and a number too large for T.
  if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// The value as a double (integers exactly where they fit), or none.
std::optional<double> AsNumber(const core::Variant& value) {
  if (value.IsNumber()) return value.ToDouble();
  if (const bool* flag = value.TryGet<bool>()) return *flag ? 1.0 : 0.0;
  if (const core::EnumValue* e = value.TryGet<core::EnumValue>()) return static_cast<double>(e->value);
  return std::nullopt;
}

// Text and the 64-bit integer kinds are settled without a detour through double; only what is left
// gets rounded. So the text "2.5" gives none, while the number 2.5 gives 2.
template <class T>
std::optional<T> ToInteger(const core::Variant& value) {
  using Limits = std::numeric_limits<T>;
  if (const std::string* text = value.TryGet<std::string>()) return ReadInteger<T>(*text);
  // Integers of 64 bits do not all fit a double: compare them as integers.
  if (const std::int64_t* v = value.TryGet<std::int64_t>()) {
    if (*v < Limits::min() || *v > Limits::max()) return std::nullopt;
    return static_cast<T>(*v);
  }
  if (const std::uint64_t* v = value.TryGet<std::uint64_t>()) {
    // An unsigned value needs no lower bound, and the cast makes both sides of the comparison
    // unsigned.
    if (*v > static_cast<std::uint64_t>(Limits::max())) return std::nullopt;
    return static_cast<T>(*v);
  }
  if (const core::EnumValue* e = value.TryGet<core::EnumValue>()) {
    if (e->value < Limits::min() || e->value > Limits::max()) return std::nullopt;
    return static_cast<T>(e->value);
  }
  const std::optional<double> number = AsNumber(value);
  // NaN fails both range comparisons below, so without this test it would reach the cast, which is
  // undefined for it.
  if (!number || std::isnan(*number)) return std::nullopt;
  // Rounding comes before the range test because it can leave the range: for int32, 2147483647.5
  // rounds to 2147483648 and is refused.
  const double rounded = RoundHalfEven(*number);
  // 2^63 is the first double beyond int64; int32's bounds are exact doubles.
  if (rounded < static_cast<double>(Limits::min()) || rounded >= -static_cast<double>(Limits::min()))
    return std::nullopt;
  return static_cast<T>(rounded);
}

// Shared by the double and float conversions, so both accept the same texts and kinds.
std::optional<double> ToDouble(const core::Variant& value) {
  if (const std::string* text = value.TryGet<std::string>()) {
    const std::string_view trimmed = json::Trim(*text);
    return json::ReadDecimal(trimmed);
  }
  return AsNumber(value);
}

std::optional<bool> ToBool(const core::Variant& value) {
  if (const std::string* text = value.TryGet<std::string>()) return json::ReadBoolWord(*text);
  if (const bool* flag = value.TryGet<bool>()) return *flag;
  if (value.IsNumber()) return value.ToDouble() != 0;  // NaN too
  return std::nullopt;
}

std::int64_t UtcTicksNow() {
  using namespace std::chrono;
  // These ticks run from 1970, not from year 1 as those of core::DateTime do, so they compare
  // directly with Unix seconds times kTicksPerSecond.
  return duration_cast<duration<std::int64_t, std::ratio<1, kTicksPerSecond>>>(
             system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void GenericValueHelpers::EnableDebugLog() { debug_log.store(true, std::memory_order_relaxed); }

void GenericValueHelpers::DebugLog(const core::Variant& value) {
  // The text is built only when the log is on; otherwise a call costs one read of the flag.
  if (debug_log.load(std::memory_order_relaxed)) engine::Debug::Log(value.ToString());
}

std::int64_t GenericValueHelpers::ToInt64OrDefault(const core::Variant& value, std::int64_t fallback) {
  return ToInteger<std::int64_t>(value).value_or(fallback);
}

std::int32_t GenericValueHelpers::ToInt32OrDefault(const core::Variant& value, std::int32_t fallback) {
  return ToInteger<std::int32_t>(value).value_or(fallback);
}

double GenericValueHelpers::ToDoubleOrDefault(const core::Variant& value, double fallback) {
  return ToDouble(value).value_or(fallback);
}

float GenericValueHelpers::ToFloatOrDefault(const core::Variant& value, float fallback) {
  const std::optional<double> number = ToDouble(value);
  if (!number) return fallback;
  // A finite 1e300 becomes infinite here and gives the fallback, while an infinity or NaN that
  // came in as such is passed on.
  const float narrowed = json::NarrowToFloat(*number);
  // A finite value beyond the float range is out of the target's range.
  if (std::isinf(narrowed) && std::isfinite(*number)) return fallback;
  return narrowed;
}

bool GenericValueHelpers::ToBoolOrDefault(const core::Variant& value, bool fallback) {
  return ToBool(value).value_or(fallback);
}

std::string GenericValueHelpers::ToTextOrDefault(const core::Variant& value, std::string fallback) {
  // Only null takes the fallback; an empty text counts as a value.
  if (value.IsNull()) return fallback;
  return value.ToString();
}

std::vector<std::string> GenericValueHelpers::ToTextArray(const core::Variant& value) {
  std::vector<std::string> texts;
  if (value.IsNull()) return texts;
  if (const std::string* text = value.TryGet<std::string>()) {
    // One text per character (code point); invalid UTF-8 bytes one by one.
    for (std::size_t at = 0; at < text->size();) {
      // The lead byte tells the length: the bytes 41 C3 A9 give one text of 1 byte and one of 2.
      std::size_t length = 1;
      const auto lead = static_cast<unsigned char>((*text)[at]);
      if (lead >= 0xF0) length = 4;
      else if (lead >= 0xE0) length = 3;
      else if (lead >= 0xC0) length = 2;
      // A sequence cut short at the end of the text would count past it; the clamp makes the loop
      // end exactly at size().
      length = std::min(length, text->size() - at);
      texts.push_back(text->substr(at, length));
      at += length;
    }
    return texts;
  }
  // A value that is no array falls through to the single text at the end.
  if (const auto* array = dynamic_cast<const core::ArrayBase*>(value.AsObject().get())) {
    for (std::size_t i = 0; i < array->Length(); ++i) {
      const core::Variant element = array->GetValue(i);
      // The throw drops the texts gathered so far, so a caller gets the full list or nothing.
      if (element.IsNull()) throw core::ArgumentError("element " + std::to_string(i) + " of the array is null");
      texts.push_back(element.ToString());
    }
    return texts;
  }
  texts.push_back(value.ToString());
  return texts;
}

std::int64_t GenericValueHelpers::ToUnixSeconds(core::DateTime local) {
  std::tm parts{};
  // std::tm counts years from 1900 and months from 0.
  parts.tm_year = local.Year() - 1900;
  parts.tm_mon = local.Month() - 1;
  parts.tm_mday = local.Day();
  parts.tm_hour = local.Hour();
  parts.tm_min = local.Minute();
  parts.tm_sec = local.Second();
  parts.tm_isdst = -1;  // the zone's rules for that date decide
  const std::time_t whole = std::mktime(&parts);
  // The fraction is added as ticks, and the division then truncates toward zero, which shows
  // before 1970: a whole of -10 with half a second is -9.5 and gives -9.
  const std::int64_t ticks = std::int64_t{whole} * kTicksPerSecond + local.ticks % kTicksPerSecond;
  return ticks / kTicksPerSecond;
}

core::DateTime GenericValueHelpers::FromUnixSeconds(std::int64_t seconds) {
  // The bounds also keep the multiplication by kTicksPerSecond below within 64 bits.
  if (seconds < kMinUnixSeconds || seconds > kMaxUnixSeconds)
    throw core::ArgumentOutOfRangeError("the seconds are beyond the dates from year 1 to 9999");
  const std::time_t moment = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&moment, &local);
  // tm_gmtoff is the offset in force at that moment, in seconds east of UTC. With an offset of
  // 3600, second 0 becomes 01:00 on 1 January 1970.
  return {kEpochTicks + (seconds + local.tm_gmtoff) * kTicksPerSecond};
}

std::int64_t GenericValueHelpers::MinutesSince(std::int64_t seconds) {
  if (seconds < kMinUnixSeconds || seconds > kMaxUnixSeconds)
    throw core::ArgumentOutOfRangeError("the seconds are beyond the dates from year 1 to 9999");
  // The division truncates toward zero: 119 seconds ago gives 1, 30 seconds ahead gives 0 and 90
  // seconds ahead gives -1.
  return (UtcTicksNow() - seconds * kTicksPerSecond) / (60 * kTicksPerSecond);
}

double GenericValueHelpers::LocalUtcOffsetHours() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The offset holds for the present moment, daylight saving time included, and can be a fraction:
  // 19800 seconds give 5.5.
  return static_cast<double>(local.tm_gmtoff) / 3600.0;
}

std::int64_t GenericValueHelpers::UtcUnixSecondsNow() { return UtcTicksNow() / kTicksPerSecond; }

std::string GenericValueHelpers::Md5Hex(std::string_view text) {
  return core::Md5::ToHex(core::Md5::Hash({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
}

// Failures here and in ParseStatusLine share the result 0; only the log tells them apart.
std::int32_t GenericValueHelpers::HttpStatusOf(const engine::WWW& download) {
  const std::map<std::string, std::string>& headers = download.responseHeaders();
  if (headers.empty()) {
    engine::Debug::LogError("the download has no response headers");
    return 0;
  }
  const auto status = headers.find(kStatusKey);
  if (status == headers.end()) {
    engine::Debug::LogError("the download's response headers have no status line");
    return 0;
  }
  return ParseStatusLine(status->second);
}

std::int32_t GenericValueHelpers::ParseStatusLine(std::string_view line) {
  std::vector<std::string_view> parts;
  // Splits at each single space, so two in a row make an empty part. The parts are views into
  // line, not copies.
  for (std::size_t start = 0;;) {
    const std::size_t space = line.find(' ', start);
    parts.push_back(line.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start));
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  // "HTTP/1.1 404 Not Found" splits into four parts with the code at index 1. Only the minimum is
  // checked, since the reason may hold spaces.
  if (parts.size() < 3) {
    engine::Debug::LogError("not an HTTP status line: " + std::string(line));
    return 0;
  }
  const std::optional<std::int32_t> code = ReadInteger<std::int32_t>(parts[1]);
  if (!code) {
    engine::Debug::LogError("not an HTTP status code: " + std::string(parts[1]));
    return 0;
  }
  return *code;
}

std::string GenericValueHelpers::ColorToHex(Color32 color) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = kColorPrefix;
  // The high four bits come first and small values keep their leading zero: 10 gives "0A".
  for (std::uint8_t channel : {color.r, color.g, color.b}) {
    text += kHex[channel >> 4];
    text += kHex[channel & 0xF];
  }
  return text;
}

}  // namespace moon::res
