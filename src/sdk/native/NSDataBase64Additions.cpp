#include "sdk/native/NSDataBase64Additions.h"

#include "Base64Alphabet.h"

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
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4 + (lineLength ? data.size() / 3 * 4 / lineLength + 1 : 0));
  std::uint32_t lineCount = 0;
  for (std::size_t i = 0; i < data.size(); i += 3) {
    const std::size_t left = data.size() - i;
    const std::uint32_t group = (static_cast<std::uint32_t>(data[i]) << 16) |
                                (left > 1 ? static_cast<std::uint32_t>(data[i + 1]) << 8 : 0) |
                                (left > 2 ? static_cast<std::uint32_t>(data[i + 2]) : 0);
    out += kBase64Alphabet[(group >> 18) & 63];
    out += kBase64Alphabet[(group >> 12) & 63];
    out += left > 1 ? kBase64Alphabet[(group >> 6) & 63] : '=';
    out += left > 2 ? kBase64Alphabet[group & 63] : '=';
    if (lineLength == 0) continue;
    lineCount += 4;
    if (lineCount >= lineLength) {
      out += '\n';
      lineCount = 0;
    }
  }
  return out;
}

}  // namespace moon::sdk
