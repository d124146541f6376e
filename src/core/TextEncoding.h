// TextEncoding: the class library's text encodings. Text is UTF-8 in C++;
// an encoding turns it into bytes and back. Invalid sequences on either side
// become U+FFFD, as the class library's replacement fallback does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace moon::core {

// Appends the UTF-8 form of one code point (surrogates are the caller's to
// replace).
void AppendUtf8(std::string& out, char32_t c);

class TextEncoding {
 public:
  enum class Kind { Utf8, Utf16LE, Utf16BE, Utf32LE, Utf32BE };

  // The class library's UTF8 has a byte-order mark as its preamble; the
  // one without is what its file writers use by default.
  static TextEncoding Utf8() { return {Kind::Utf8, true}; }
  static TextEncoding Utf8NoBom() { return {Kind::Utf8, false}; }
  static TextEncoding Unicode() { return {Kind::Utf16LE, true}; }
  static TextEncoding BigEndianUnicode() { return {Kind::Utf16BE, true}; }
  static TextEncoding Utf32() { return {Kind::Utf32LE, true}; }

  Kind kind() const { return kind_; }
  // The byte-order mark the encoding writes at the start of a file, or none.
  std::span<const std::uint8_t> Preamble() const;

  std::vector<std::uint8_t> GetBytes(std::string_view text) const;
  std::string GetString(std::span<const std::uint8_t> bytes) const;

  struct Detected {
    Kind kind;
    std::size_t bomLength;
  };
  // The encoding a leading byte-order mark names (UTF-8, UTF-16 or UTF-32
  // of either order), or none.
  static std::optional<Detected> DetectBom(std::span<const std::uint8_t> bytes);
  // Bytes as text: a leading byte-order mark selects its encoding and is
  // dropped; without one, `fallback` decodes.
  static std::string Decode(std::span<const std::uint8_t> bytes, TextEncoding fallback = Utf8NoBom());
  // UTF-8 with every invalid sequence replaced by U+FFFD.
  static std::string SanitizeUtf8(std::string_view text);
  static bool IsValidUtf8(std::span<const std::uint8_t> bytes);

  bool operator==(const TextEncoding&) const = default;

 private:
  TextEncoding(Kind kind, bool bom) : kind_(kind), bom_(bom) {}

  Kind kind_;
  bool bom_;
};

}  // namespace moon::core
