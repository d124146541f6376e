// Base64: the standard alphabet with "=" padding and no line breaks, as the
// class library's Convert writes it. Decoding skips white space and refuses
// anything else that is not Base64 with a FormatError.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace moon::core {

class Base64 {
 public:
  Base64() = delete;
  static std::string Encode(std::span<const std::uint8_t> data);
  static std::vector<std::uint8_t> Decode(std::string_view text);
};

}  // namespace moon::core
