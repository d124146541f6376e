#include "sdk/native/NSDataBase64Additions.h"

#include <algorithm>

#include "Base64Alphabet.h"
#include "core/Base64.h"

namespace moon::sdk {

std::vector<std::uint8_t> NSDataBase64Additions::dataWithBase64EncodedString(const std::optional<std::string>& text) {
  return initWithBase64EncodedString(text);
}

std::vector<std::uint8_t> NSDataBase64Additions::initWithBase64EncodedString(const std::optional<std::string>& text) {
  std::vector<std::uint8_t> out;
  if (!text) return out;
  for (unsigned char c : *text)
    if (c >= 0x80) return out;
  std::uint32_t group = 0;
  int pending = 0;
  for (unsigned char c : *text) {
    if (c == '=') break;
    const int value = Base64Value(c);
    if (value < 0) continue;
    group = (group << 6) | static_cast<std::uint32_t>(value);
    if (++pending == 4) {
      out.push_back(static_cast<std::uint8_t>(group >> 16));
      out.push_back(static_cast<std::uint8_t>(group >> 8));
      out.push_back(static_cast<std::uint8_t>(group));
      group = 0;
      pending = 0;
    }
  }
  // Only a padded end finishes a partial group; which end it was is told by
  // whether the loop broke, so look for the "=" again.
  if (text->find('=') == std::string::npos) return out;
  if (pending == 2) {
    out.push_back(static_cast<std::uint8_t>(group >> 4));
  } else if (pending == 3) {
    out.push_back(static_cast<std::uint8_t>(group >> 10));
    out.push_back(static_cast<std::uint8_t>(group >> 2));
  }
  return out;
}

std::string NSDataBase64Additions::base64EncodingWithLineLength(std::span<const std::uint8_t> data,
                                                                 std::uint32_t lineLength) {
  if (lineLength == 0) return core::Base64::Encode(data);
  // A line holds the fewest whole groups that reach the line length; only a
  // last line with fewer groups goes without its line feed.
  const std::size_t lineBytes = (static_cast<std::size_t>(lineLength) + 3) / 4 * 3;
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4 + data.size() / lineBytes + 1);
  for (std::size_t i = 0; i < data.size(); i += lineBytes) {
    const std::span<const std::uint8_t> line = data.subspan(i, std::min(lineBytes, data.size() - i));
    out += core::Base64::Encode(line);
    if (line.size() + 3 > lineBytes) out += '\n';
  }
  return out;
}

}  // namespace moon::sdk
