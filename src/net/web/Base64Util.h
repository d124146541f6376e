// Base64Util: text to and from Base64 (standard alphabet, "=" padding)
// through a text encoding, UTF-8 unless one is given.
#pragma once

#include <string>
#include <string_view>

#include "core/TextEncoding.h"

namespace moon::net {

class Base64Util {
 public:
  Base64Util() = delete;

  // The Base64 of the text's bytes in `encoding`; the text itself when
  // the conversion fails.
  static std::string EncodeBase64(core::TextEncoding encoding, std::string_view text);
  static std::string EncodeBase64(std::string_view text);
  // The decoded bytes read as text in `encoding`; the input itself when
  // that reading fails. Text that is not Base64 is a FormatError.
  static std::string DecodeBase64(core::TextEncoding encoding, std::string_view base64);
  static std::string DecodeBase64(std::string_view base64);
};

}  // namespace moon::net
