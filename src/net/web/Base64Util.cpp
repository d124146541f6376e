/*
 * Turns text into bytes of a chosen encoding and then into Base64, and back again. The short
 * overloads pass UTF-8 without a byte order mark to the long ones, which do the work and decide
 * what a failure returns.
 */
#include "net/web/Base64Util.h"

#include <cstdint>
#include <exception>
#include <span>
#include <vector>

#include "core/Base64.h"

namespace moon::net {

std::string Base64Util::EncodeBase64(core::TextEncoding encoding, std::string_view text) {
  try {
    // Valid UTF-8 is already its own UTF-8 bytes.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (encoding.kind() == core::TextEncoding::Kind::Utf8 && core::TextEncoding::IsValidUtf8(bytes))
      return core::Base64::Encode(bytes);
    // Text that is not valid UTF-8 also comes here under the Utf8 kind, leaving GetBytes to deal
    // with it.
    return core::Base64::Encode(encoding.GetBytes(text));
  } catch (const std::exception&) {
    return std::string(text);
  }
}

std::string Base64Util::EncodeBase64(std::string_view text) {
  return EncodeBase64(core::TextEncoding::Utf8NoBom(), text);
}

std::string Base64Util::DecodeBase64(core::TextEncoding encoding, std::string_view base64) {
  // Invalid Base64 is the caller's error; only the text step falls back.
  const std::vector<std::uint8_t> bytes = core::Base64::Decode(base64);
  try {
    if (encoding.kind() == core::TextEncoding::Kind::Utf8 && core::TextEncoding::IsValidUtf8(bytes))
      return std::string(bytes.begin(), bytes.end());
    return encoding.GetString(bytes);
  } catch (const std::exception&) {
    // The result here is the still encoded input, not the decoded bytes.
    return std::string(base64);
  }
}

std::string Base64Util::DecodeBase64(std::string_view base64) {
  return DecodeBase64(core::TextEncoding::Utf8NoBom(), base64);
}

}  // namespace moon::net
