/*
 * Converts between number text and doubles independently of the process locale, and supplies small
 * helpers for hex digits, Boolean words, GUID text, narrowing and guarding recursive writes. Both
 * number readers have ScanNumber check the shape and copy it into a clean string that Convert
 * turns into a double; they differ in what they allow around it. WriteGuard objects share a
 * per-thread stack of open containers, so they must be destroyed in reverse order on the thread
 * that made them.
 */
#include "JsonDetail.h"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

#include "core/TextEncoding.h"
#include "resources/json/JsonNode.h"

namespace moon::res::json {

void AppendNumberText(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value > 0 ? "Infinity" : "-Infinity";
    return;
  }
  // The longest result is 22 characters, such as -1.23456789012345E-308, so the conversions below
  // cannot run out of room.
  char buffer[32];
  // Integers of up to 15 digits print as themselves in %.15G (but -0 keeps its sign).
  if (std::fabs(value) < 1e15 && value == std::trunc(value) && (value != 0 || !std::signbit(value))) {
    // Below 1e15 a whole double fits std::int64_t exactly, so the cast loses nothing.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value));
    out.append(buffer, result.ptr);
    return;
  }
  // to_chars in general format with a precision is printf's %.15g in the C locale.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  // With NaN and the infinities handled above, an 'e' can only be the exponent: 1e15 is formatted
  // as 1e+15 and becomes 1E+15.
  for (char* c = buffer; c != result.ptr; ++c) {
    if (*c == 'e') *c = 'E';
  }
  out.append(buffer, result.ptr);
}

std::string NumberText(double value) {
  std::string text;
  AppendNumberText(text, value);
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The range from '\t' to '\r' takes in line feed, vertical tab and form feed too.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads [digits][.digits][e[sign]digits] at the start of `text` into `clean`
// (commas between integer digits dropped when `groups`); the number of
// characters used, or 0 when there is no number there.
std::size_t ScanNumber(std::string_view text, bool groups, std::string& clean) {
  std::size_t i = 0;
  std::size_t digits = 0;
  // A comma counts only after a first digit, and group sizes are not checked: ",1" is no number,
  // while "1,,2" reads as 12.
  while (i < text.size() && (IsDigit(text[i]) || (groups && text[i] == ',' && digits > 0))) {
    if (text[i] != ',') {
      clean += text[i];
      ++digits;
    }
    ++i;
  }
  if (i < text.size() && text[i] == '.') {
    clean += '.';
    ++i;
    while (i < text.size() && IsDigit(text[i])) {
      clean += text[i++];
      ++digits;
    }
  }
  // Digits on either side of the point are enough, so "5." and ".5" pass and a lone "." does not.
  if (digits == 0) return 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    // Built apart so that `clean` gains the exponent only once it is known to have digits.
    std::string exponent = "e";
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
    const std::size_t first = j;
    while (j < text.size() && IsDigit(text[j])) exponent += text[j++];
    // "1e" is rejected as a whole instead of reading as 1 with "e" left over.
    if (j == first) return 0;
    clean += exponent;
    i = j;
  }
  return i;
}

// `clean` holds an optional '-' and a well-formed decimal.
double Convert(const std::string& clean) {
  double value = 0;
  const auto result = std::from_chars(clean.data(), clean.data() + clean.size(), value);
  // Out of range, from_chars reports an error and leaves `value` untouched, so its result cannot
  // be used for such input.
  if (result.ec == std::errc()) return value;
  // Beyond the double range: strtod in the C locale gives the infinity or zero.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  // 1e999 comes out as infinity and 1e-999 as zero. The explicit locale keeps '.' the decimal
  // point whatever locale the process has set.
  return strtod_l(clean.c_str(), nullptr, c_locale);
}

}  // namespace

std::optional<double> ReadLenientNumber(std::string_view text) {
  // Most numbers are plain decimals that from_chars takes whole.
  if (!text.empty()) {
    const char second = text.size() > 1 ? text[1] : '\0';
    // from_chars would also accept words such as "inf" and "nan"; testing the first characters
    // keeps them out of this shortcut.
    if (IsDigit(text[0]) || (text[0] == '-' && (IsDigit(second) || second == '.'))) {
      double value = 0;
      const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
      // A partial match falls through to the slow path: for "1,234" from_chars stops at the comma.
      if (result.ec == std::errc() && result.ptr == text.data() + text.size()) return value;
    }
  }
  text = Trim(text);
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (text == "Infinity" || text == "+Infinity") return std::numeric_limits<double>::infinity();
  if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
  bool negative = false;
  bool parentheses = false;
  if (!text.empty() && text.front() == '(') {
    // A lone "(" is refused here as well, so the text has at least two characters when its ends
    // are cut off.
    if (text.back() != ')') return std::nullopt;
    // Parentheses mean a negative number, so "(5)" reads as -5. No sign is accepted inside them.
    parentheses = negative = true;
    text = Trim(text.substr(1, text.size() - 2));
  }
  bool signed_ = false;
  if (!parentheses && !text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    signed_ = true;
    text = Trim(text.substr(1));
  }
  std::string clean;
  if (negative) clean += '-';
  const std::size_t used = ScanNumber(text, true, clean);
  if (used == 0) return std::nullopt;
  std::string_view rest = Trim(text.substr(used));
  // A sign may follow the number if none came before it and there are no parentheses: "5-" reads
  // as -5, while "-5-" gives nothing.
  if (!parentheses && !signed_ && (rest == "+" || rest == "-")) {
    if (rest == "-") clean.insert(clean.begin(), '-');
    rest = {};
  }
  if (!rest.empty()) return std::nullopt;
  return Convert(clean);
}

// The strict reader: no blanks, commas or words, and the number must use up the whole text.
std::optional<double> ReadDecimal(std::string_view text) {
  std::string clean;
  std::size_t i = 0;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    // A leading '+' is left out of `clean` because from_chars does not accept one.
    if (text[0] == '-') clean += '-';
    i = 1;
  }
  const std::size_t used = ScanNumber(text.substr(i), false, clean);
  if (used == 0 || i + used != text.size()) return std::nullopt;
  return Convert(clean);
}

std::optional<bool> ReadBoolWord(std::string_view text) {
  text = Trim(text);
  // Lowers only A to Z, independent of locale, so `word` must itself be lowercase.
  auto same = [&](std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      char c = text[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != word[i]) return false;
    }
    return true;
  };
  if (same("true")) return true;
  if (same("false")) return false;
  return std::nullopt;
}

std::string NewGuid() {
  // Seeded once per thread, on first use, so calls need no lock.
  thread_local std::mt19937_64 random{[] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }()};
  std::uint64_t high = random();
  std::uint64_t low = random();
  high = (high & ~std::uint64_t{0xF000}) | 0x4000;                                 // version 4
  low = (low & ~(std::uint64_t{0xC} << 60)) | (std::uint64_t{0x8} << 60);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (int nibble = 0; nibble < 32; ++nibble) {
    // The hyphens split the 32 digits into groups of 8, 4, 4, 4 and 12, which makes 36 characters.
    if (nibble == 8 || nibble == 12 || nibble == 16 || nibble == 20) text += '-';
    const std::uint64_t word = nibble < 16 ? high : low;
    text += kHex[(word >> (60 - 4 * (nibble % 16))) & 0xF];
  }
  return text;
}

std::int32_t SaturatingInt32(double value) {
  // Converting NaN or an out-of-range double to an integer is undefined, so those cases leave
  // before the cast. 3e9 gives 2147483647, and -1.9 truncates to -1.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

float NarrowToFloat(double value) {
  // From FLT_MAX plus half its last unit on, the nearest float is infinity.
  constexpr double kOverflow = 0x1.ffffffp127;
  // NaN fails both comparisons and stays NaN through the cast.
  if (value >= kOverflow) return std::numeric_limits<float>::infinity();
  if (value <= -kOverflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

// Each unit is converted alone, so a surrogate pair passed as two calls gives two U+FFFD.
void AppendUtf16Unit(std::string& out, std::uint32_t unit) {
  core::AppendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? U'\uFFFD' : static_cast<char32_t>(unit));
}

namespace {
// The containers now being written on this thread, outermost first.
thread_local std::vector<const void*> write_path;
}

WriteGuard::WriteGuard(const void* container) {
  // A tree that contains itself is bound to reach this limit, so the path is searched only then,
  // to pick the message, and ordinary writes pay for no search.
  if (write_path.size() >= static_cast<std::size_t>(JsonNode::kMaxDepth)) {
    for (const void* open : write_path) {
      if (open == container) throw JsonWriteError("the JSON tree contains itself and cannot be written");
    }
    throw JsonWriteError("the JSON tree is nested deeper than " + std::to_string(JsonNode::kMaxDepth) +
                         " levels and cannot be written");
  }
  // Pushed last: a constructor that throws leaves the path as it was, and its destructor, which
  // would pop, does not run.
  write_path.push_back(container);
}

WriteGuard::~WriteGuard() { write_path.pop_back(); }

}  // namespace moon::res::json
