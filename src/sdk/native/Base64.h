// Base64: the glue's strict decoder. Line breaks (CR LF pairs and lone LFs)
// are allowed; anything else outside the alphabet makes the whole text
// invalid, and an invalid text decodes to no bytes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace moon::sdk {

class Base64 {
 public:
  Base64() = delete;
  // Invalid: more than two "=", a byte of 128 or more, another byte outside
  // the alphabet (a lone CR included), or an alphabet byte after "=". An
  // unfinished final group gives no bytes.
  static std::vector<std::uint8_t> decodeString(std::string_view text);
};

}  // namespace moon::sdk
