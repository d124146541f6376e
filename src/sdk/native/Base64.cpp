/*
 * Decodes Base64 text in two passes: the first rejects bad characters and misplaced padding, so
 * the second can turn groups of four into bytes without error checks. Rejected text and text with
 * nothing to decode both give an empty result, so a caller cannot tell them apart.
 */
#include "sdk/native/Base64.h"

#include "Base64Alphabet.h"

namespace moon::sdk {

std::vector<std::uint8_t> Base64::decodeString(std::string_view text) {
  // Measure: validate and count the characters kept.
  std::size_t kept = 0;
  int equals = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    if (c == '\n') continue;
    if (c == '=') {
      if (++equals > 2) return {};
    } else if (Base64Value(c) < 0 || equals > 0) {
      return {};
    }
    ++kept;
  }
  if (kept == 0) return {};
  std::vector<std::uint8_t> out;
  out.reserve((6 * kept + 7) / 8);

  // Decode whole groups; "=" counts as a zero value and removes one byte.
  std::uint32_t group = 0;
  int inGroup = 0;
  int padding = 0;
  for (unsigned char c : text) {
    if (c == '\r' || c == '\n') continue;
    const int value = c == '=' ? 0 : Base64Value(c);
    if (c == '=') ++padding;
    group = (group << 6) | static_cast<std::uint32_t>(value);
    if (++inGroup < 4) continue;
    const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(group >> 16), static_cast<std::uint8_t>(group >> 8),
                                   static_cast<std::uint8_t>(group)};
    // "QQ==" fills the group with 0x410000 and counts two paddings, so only the first byte, 0x41,
    // is kept.
    out.insert(out.end(), bytes, bytes + (3 - padding));
    group = 0;
    inGroup = 0;
    padding = 0;
  }
  return out;
}

}  // namespace moon::sdk
