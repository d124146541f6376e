// Text and bit helpers: encoding conversions, MD5, cutting by characters, number parsing, a
// pattern check, count and colour formatting, and bit access by position. Lengths and cuts count
// code points, not bytes, through two shared helpers, and bit positions start at 1. The compiled
// pattern is built on first use and shared by later checks. The code unit width has to be defined
// before pcre2.h is included, since that header picks its function names by it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "net/web/StringUtil.h"

#include <pcre2.h>

#include <charconv>
#include <cmath>
#include <memory>

#include "core/CompositeFormat.h"
#include "core/Exception.h"
#include "core/Md5.h"
#include "core/TextEncoding.h"
#include "core/Variant.h"

namespace moon::net {

namespace {

// Byte offset of the code point `index` code points from the start, or npos
// when the text has fewer.
std::size_t OffsetOfCodePoint(std::string_view text, std::size_t index) {
  // Skips continuation bytes, so in "aéb" index 2 is byte 3. An index equal to the number of
  // characters gives the end of the text, which lets callers cut there.
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == index) return i;
    ++seen;
  }
  return seen == index ? text.size() : std::string_view::npos;
}

std::size_t CodePointCount(std::string_view text) {
  std::size_t count = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The compiled pattern, with match limits that stop a hostile text long
// before it could backtrack for long.
struct CleanPattern {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;

  CleanPattern() {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(StringUtil::kUncleanPattern), PCRE2_ZERO_TERMINATED,
                         PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    if (!code) throw core::FormatError("the clean-text pattern does not compile");
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // interpreted when JIT is unavailable
    context = pcre2_match_context_create(nullptr);
    // Beyond these limits pcre2_match returns an error instead of searching on, and IsClean takes
    // that as not clean. The depth limit has no effect on JIT-compiled matching.
    pcre2_set_match_limit(context, 100000);
    pcre2_set_depth_limit(context, 1000);
  }
  ~CleanPattern() {
    pcre2_match_context_free(context);
    pcre2_code_free(code);
  }
};

// The static is initialised once even when threads race for it; if the constructor throws, the
// next call tries again.
const CleanPattern& Pattern() {
  static const CleanPattern pattern;
  return pattern;
}

// Clamps and then cuts off the fraction: 0.5 gives 127.5 and so 127. The upper test comes before
// the cast because converting a float outside the byte's range is undefined.
std::uint8_t ColorByte(float c) {
  const float scaled = c * 255.0f;
  if (!(scaled > 0.0f)) return 0;  // negative and NaN
  return scaled >= 255.0f ? 255 : static_cast<std::uint8_t>(scaled);
}

bool InByteRange(int position) { return position >= 1 && position <= 8; }

// Two bytes allow positions 1 to 16, an empty array none. The product is taken in 64 bits so that
// a long array cannot overflow it.
bool InArrayRange(std::size_t length, int position) {
  return position >= 1 && static_cast<std::uint64_t>(position) <= 8 * static_cast<std::uint64_t>(length);
}

}  // namespace

std::string StringUtil::RoundTripUtf8(std::string_view text) { return core::TextEncoding::SanitizeUtf8(text); }

std::vector<std::uint8_t> StringUtil::Utf8Bytes(std::string_view text) {
  return core::TextEncoding::Utf8NoBom().GetBytes(text);
}

std::vector<std::uint8_t> StringUtil::Utf16Bytes(std::string_view text) {
  return core::TextEncoding::Unicode().GetBytes(text);
}

std::string StringUtil::TextFromUtf16(std::span<const std::uint8_t> bytes) {
  return core::TextEncoding::Unicode().GetString(bytes);
}

std::string StringUtil::TextFromDefault(std::span<const std::uint8_t> bytes) {
  return core::TextEncoding::Utf8NoBom().GetString(bytes);
}

std::string StringUtil::Md5OfText(std::string_view text) {
  // Valid UTF-8 is hashed as it stands; only a damaged text is re-encoded.
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  if (core::TextEncoding::IsValidUtf8({data, text.size()})) return core::Md5::ToHex(core::Md5::Hash({data, text.size()}));
  return core::Md5::ToHex(core::Md5::Hash(Utf8Bytes(text)));
}

std::string StringUtil::First8(std::string_view text) {
  // A text of exactly 8 characters gives its end here and is returned whole; only a shorter one
  // gives npos.
  const std::size_t end = OffsetOfCodePoint(text, 8);
  if (end == std::string_view::npos) throw core::ArgumentOutOfRangeError("First8 needs a text of 8 characters or more");
  return std::string(text.substr(0, end));
}

std::string StringUtil::Right(std::string_view text, int count) {
  if (count < 0) throw core::ArgumentOutOfRangeError("Right needs a count of 0 or more");
  const std::size_t length = CodePointCount(text);
  // Also keeps the subtraction below from wrapping. For "aéb" and a count of 2 the cut is at
  // character 1, giving "éb"; a count of 0 gives the empty text.
  if (static_cast<std::size_t>(count) >= length) return std::string(text);
  return std::string(text.substr(OffsetOfCodePoint(text, length - static_cast<std::size_t>(count))));
}

// Zero also stands for failure, so callers cannot tell "0" from bad input. " +42 " gives 42, while
// "12x" and "2147483648", one above the largest value, give 0.
std::int32_t StringUtil::ToInt32OrZero(const std::optional<std::string_view>& text) {
  if (!text) return 0;
  std::string_view s = *text;
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  // from_chars takes a '-' but no '+', so a '+' is dropped here; one sign only.
  if (!s.empty() && s.front() == '+') {
    // Without the second test, "+-5" would be read as -5 once the plus is gone.
    s.remove_prefix(1);
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) return 0;
  }
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, 10);
  // from_chars stops at the first character it cannot use and still reports success, so the end
  // must be compared too.
  if (error != std::errc() || end != s.data() + s.size()) return 0;
  return value;
}

bool StringUtil::IsClean(std::string_view text) {
  const CleanPattern& pattern = Pattern();
  // A match writes into this block, so each thread keeps its own, while the compiled pattern is
  // only read. One pair is enough, as only the return code is used.
  thread_local std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> match(
      pcre2_match_data_create(1, nullptr), &pcre2_match_data_free);
  const int rc = pcre2_match(pattern.code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, match.get(),
                             pattern.context);
  // Only a definite "no match" is clean: invalid UTF-8, a limit hit or any
  // other error is not.
  return rc == PCRE2_ERROR_NOMATCH;
}

std::string StringUtil::FormatCount(std::int64_t value) {
  if (value == 0) return kZeroCount;
  return core::CompositeFormat::FormatValue(core::Variant(value), kCountFormat);
}

std::string StringUtil::ColorCode(float r, float g, float b) {
  const core::Variant args[] = {core::Variant(static_cast<std::int32_t>(ColorByte(r))),
                                core::Variant(static_cast<std::int32_t>(ColorByte(g))),
                                core::Variant(static_cast<std::int32_t>(ColorByte(b)))};
  return core::CompositeFormat::Format(kColorCodeFormat, args);
}

std::string StringUtil::Colorize(std::string_view text, float r, float g, float b) {
  // The text goes in as an argument and not as part of the format, so braces in it are not taken
  // for placeholders.
  const core::Variant args[] = {core::Variant(ColorCode(r, g, b)), core::Variant(text)};
  return core::CompositeFormat::Format(kColorizeFormat, args);
}

bool StringUtil::HasBit(std::uint8_t value, int position) {
  // The range test must come first, since it guards the index into the mask table.
  return InByteRange(position) && (value & kBitMasks[static_cast<std::size_t>(position - 1)]) != 0;
}

bool StringUtil::HasBit(std::span<const std::uint8_t> bytes, int position) {
  if (!InArrayRange(bytes.size(), position)) return false;
  // Position 10 becomes bit 9, which is byte 1 with mask 1.
  const auto bit = static_cast<std::size_t>(position - 1);
  return (bytes[bit / 8] & kBitMasks[bit % 8]) != 0;
}

// Changes the caller's array in place and returns the same one; a position out of range leaves it
// as it was. The overload for a single byte returns a new value instead.
std::vector<std::uint8_t>& StringUtil::SetBit(std::vector<std::uint8_t>& bytes, int position, bool on) {
  if (!InArrayRange(bytes.size(), position)) return bytes;
  const auto bit = static_cast<std::size_t>(position - 1);
  if (on)
    bytes[bit / 8] |= kBitMasks[bit % 8];
  else
    bytes[bit / 8] &= kClearMasks[bit % 8];
  return bytes;
}

std::uint8_t StringUtil::SetBit(std::uint8_t value, int position, bool on) {
  if (!InByteRange(position)) return value;
  const auto bit = static_cast<std::size_t>(position - 1);
  // Setting and clearing use two mask tables at the same index, so they must stay in step. The
  // casts are needed because the operators widen bytes to int.
  return on ? static_cast<std::uint8_t>(value | kBitMasks[bit]) : static_cast<std::uint8_t>(value & kClearMasks[bit]);
}

}  // namespace moon::net
