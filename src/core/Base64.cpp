#include "core/Base64.h"

#include <openssl/evp.h>

#include <algorithm>

#include "core/Exception.h"

namespace moon::core {

std::string Base64::Encode(std::span<const std::uint8_t> data) {
  std::string text(4 * ((data.size() + 2) / 3), '\0');
  if (data.empty()) return text;
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data.data(),
                                      static_cast<int>(data.size()));
  text.resize(static_cast<std::size_t>(written));
  return text;
}

std::vector<std::uint8_t> Base64::Decode(std::string_view text) {
  // White space is dropped; most texts have none and are read in place.
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::string spaceless;
  std::string_view compact = text;
  if (std::any_of(text.begin(), text.end(), space)) {
    spaceless.reserve(text.size());
    for (char c : text)
      if (!space(c)) spaceless += c;
    compact = spaceless;
  }
  if (compact.size() % 4 != 0) throw FormatError("not Base64: the length is not a multiple of 4");
  // Padding only at the very end: at most two "=", the second after the first.
  std::size_t padding = 0;
  while (padding < compact.size() && compact[compact.size() - 1 - padding] == '=') ++padding;
  if (padding > 2 || compact.find('=') < compact.size() - padding)
    throw FormatError("not Base64: misplaced padding");
  std::vector<std::uint8_t> bytes(compact.size() / 4 * 3);
  if (compact.empty()) return bytes;
  const int written = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(compact.data()),
                                      static_cast<int>(compact.size()));
  if (written < 0) throw FormatError("not Base64: a character outside the alphabet");
  // EVP_DecodeBlock counts the padding as zero bytes.
  bytes.resize(static_cast<std::size_t>(written) - padding);
  return bytes;
}

}  // namespace moon::core
