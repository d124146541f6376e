// AesCrypto: AES-CBC with PKCS#7 padding over text, the cipher of the
// script files and of encrypted uploads. A cryptographic failure (key or IV
// of the wrong size, cipher text of a bad length or padding) is written to
// the engine log as an error and gives no result; it never throws.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace moon::res {

class AesCrypto {
 public:
  AesCrypto() = delete;

  // The plain bytes read as UTF-8 (invalid sequences become U+FFFD),
  // encrypted as UTF-8 without a byte-order mark.
  static std::optional<std::vector<std::uint8_t>> Encrypt(std::span<const std::uint8_t> plain,
                                                          std::span<const std::uint8_t> key,
                                                          std::span<const std::uint8_t> iv);
  // The decrypted bytes read as text (a leading UTF-8, UTF-16 or UTF-32
  // byte-order mark picks the encoding and is dropped; else UTF-8) and
  // returned as UTF-8 without a byte-order mark.
  static std::optional<std::vector<std::uint8_t>> Decrypt(std::span<const std::uint8_t> cipher,
                                                          std::span<const std::uint8_t> key,
                                                          std::span<const std::uint8_t> iv);

  static constexpr const char* kErrorPrefix = "AesCrypto: ";
};

}  // namespace moon::res
