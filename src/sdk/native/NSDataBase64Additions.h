// NSDataBase64Additions: the payment glue's byte-buffer Base64 helpers: a
// lenient decoder that skips what is not Base64 and stops at the first "=",
// and an encoder that can break its output into lines of whole groups.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace moon::sdk {

class NSDataBase64Additions {
 public:
  NSDataBase64Additions() = delete;

  // The same as initWithBase64EncodedString.
  static std::vector<std::uint8_t> dataWithBase64EncodedString(const std::optional<std::string>& text);
  // A missing or non-ASCII text gives no bytes; otherwise every byte outside
  // the alphabet is skipped and decoding ends at the first "=". A lone value
  // before "=" (not valid Base64) gives no byte, and so does an unfinished
  // group at the end of an unpadded text.
  static std::vector<std::uint8_t> initWithBase64EncodedString(const std::optional<std::string>& text);
  // Standard alphabet with "=" padding. With a line length above 0 a line
  // feed follows each group that brings the line to that length or past it.
  static std::string base64EncodingWithLineLength(std::span<const std::uint8_t> data, std::uint32_t lineLength);
  static std::string base64Encoding(std::span<const std::uint8_t> data) { return base64EncodingWithLineLength(data, 0); }
};

}  // namespace moon::sdk
