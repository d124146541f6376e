// Hexadecimal digits of bytes, and percent-encoding built on them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace moon::sdk {

inline void AppendHex(std::string& out, std::uint8_t byte, bool upperCase) {
  const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  out += digits[byte >> 4];
  out += digits[byte & 15];
}

inline std::string Hex(std::span<const std::uint8_t> bytes, bool upperCase) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) AppendHex(out, b, upperCase);
  return out;
}

// Every byte but the unreserved ones (letters, digits, "-", ".", "_", "~")
// becomes "%" and two hexadecimal digits.
inline std::string PercentEncode(std::string_view text, bool upperCase) {
  std::string out;
  out.reserve(text.size() * 3);
  for (const unsigned char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      AppendHex(out, c, upperCase);
    }
  }
  return out;
}

}  // namespace moon::sdk
