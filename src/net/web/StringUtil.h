// StringUtil: the text, encoding, bit and formatting helpers scripts and
// components call per message. Text is UTF-8; "characters" are code points.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace moon::net {

class StringUtil {
 public:
  StringUtil() = delete;

  // Bit k of a byte is selected by kBitMasks[k], least significant first.
  static constexpr std::array<std::uint8_t, 8> kBitMasks = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
  static constexpr std::array<std::uint8_t, 8> kClearMasks = {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F};

  static constexpr const char* kZeroCount = "0";
  static constexpr const char* kCountFormat = "N0";
  static constexpr const char* kColorCodeFormat = "{0:X2}{1:X2}{2:X2}";
  static constexpr const char* kColorizeFormat = "<color=#{0}>{1}</color>";
  // A text is clean when it holds no control character, no markup or
  // quoting character, and no white space at either end.
  static constexpr const char* kUncleanPattern = R"([\x{00}-\x{1F}\x{7F}<>&"'\\]|^\s|\s$)";

  // Encoded as UTF-8 and decoded again: invalid sequences become U+FFFD.
  static std::string RoundTripUtf8(std::string_view text);
  static std::vector<std::uint8_t> Utf8Bytes(std::string_view text);
  static std::vector<std::uint8_t> Utf16Bytes(std::string_view text);
  static std::string TextFromUtf16(std::span<const std::uint8_t> bytes);
  // The platform's default encoding is UTF-8.
  static std::string TextFromDefault(std::span<const std::uint8_t> bytes);
  // 32 lowercase hexadecimal digits of the MD5 of the UTF-8 bytes.
  static std::string Md5OfText(std::string_view text);
  // ArgumentOutOfRangeError for a text of fewer than 8 characters.
  static std::string First8(std::string_view text);
  // The last `count` characters, or the whole text when it is shorter; a
  // negative count is an ArgumentOutOfRangeError.
  static std::string Right(std::string_view text, int count);
  // Decimal int32 with optional surrounding white space and a sign; 0 for
  // no text and for anything that does not parse or does not fit.
  static std::int32_t ToInt32OrZero(const std::optional<std::string_view>& text);
  // False when the text matches the unclean pattern, is not UTF-8, or the
  // match cannot be decided within the match limits.
  static bool IsClean(std::string_view text);
  static std::string FormatCount(std::int64_t value);
  static std::string FormatCount(std::int32_t value) { return FormatCount(static_cast<std::int64_t>(value)); }
  static std::string FormatCount(std::int16_t value) { return FormatCount(static_cast<std::int64_t>(value)); }
  // Components in 0..1 as "RRGGBB"; each byte is min(c * 255, 255)
  // truncated, a negative or NaN component counting as 0.
  static std::string ColorCode(float r, float g, float b);
  static std::string Colorize(std::string_view text, float r, float g, float b);

  // Positions count from 1: position p is bit (p - 1) % 8 of byte (p - 1) / 8.
  static bool HasBit(std::uint8_t value, int position);
  static bool HasBit(std::span<const std::uint8_t> bytes, int position);
  // Out-of-range positions leave the bytes unchanged.
  static std::vector<std::uint8_t>& SetBit(std::vector<std::uint8_t>& bytes, int position, bool on);
  static std::uint8_t SetBit(std::uint8_t value, int position, bool on);
};

}  // namespace moon::net
