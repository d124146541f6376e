// Pieces shared by the JSON model, its text and binary forms and the
// plain-value codec: number text both ways without locale, the boolean
// words, GUID keys, the defined narrowing conversions and the guard that
// bounds recursive writing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moon::res::json {

// "%.15G" in the C locale; NaN, Infinity and -Infinity for the others.
void AppendNumberText(std::string& out, double value);
std::string NumberText(double value);
// The lenient reader: white space around, a sign before or after the digits
// (or parentheses for negative), commas between integer digits, a dot, an
// exponent; also the words NaN, Infinity and -Infinity that the writer uses.
// A value beyond the double range is the infinity of its sign.
std::optional<double> ReadLenientNumber(std::string_view text);
// A plain decimal: an optional leading sign, digits with an optional dot and
// an optional exponent, nothing around it.
std::optional<double> ReadDecimal(std::string_view text);
// "true" or "false" ignoring letter case, white space around.
std::optional<bool> ReadBoolWord(std::string_view text);
bool IsSpace(char c);
// The value of a hexadecimal digit, or -1.
int HexDigit(char c);
std::string_view Trim(std::string_view text);

// A random (version 4) GUID in its 36-character lowercase text form.
std::string NewGuid();

std::int32_t SaturatingInt32(double value);
float NarrowToFloat(double value);

// Appends U+FFFD for a lone surrogate.
void AppendUtf16Unit(std::string& out, std::uint32_t unit);

// Bounds the recursion of the writers: one per container being written.
// Too deep, or a container met again inside itself, throws JsonWriteError.
class WriteGuard {
 public:
  explicit WriteGuard(const void* container);
  ~WriteGuard();
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;
};

}  // namespace moon::res::json
