/*
 * Passes byte buffers through the core CBC cipher with a text step on the plain side: Encrypt
 * cleans the text before the cipher, Decrypt decodes it afterwards. Because of that step, binary
 * data does not come back byte for byte. Only CryptographicError becomes an empty result; other
 * exceptions pass through to the caller.
 */
#include "resources/AesCrypto.h"

#include <string>
#include <string_view>

#include "core/CbcCipher.h"
#include "core/Exception.h"
#include "core/TextEncoding.h"
#include "engine/log/Debug.h"

namespace moon::res {

using core::CbcCipher;
using core::CipherAlgorithm;
using core::CipherDirection;
using core::TextEncoding;

std::optional<std::vector<std::uint8_t>> AesCrypto::Encrypt(std::span<const std::uint8_t> plain,
                                                            std::span<const std::uint8_t> key,
                                                            std::span<const std::uint8_t> iv) {
  try {
    // Kept in a named variable because the span given to Transform points into it.
    const std::string text =
        TextEncoding::SanitizeUtf8({reinterpret_cast<const char*>(plain.data()), plain.size()});
    return CbcCipher::Transform(CipherAlgorithm::Aes, CipherDirection::Encrypt, key, iv,
                                {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  } catch (const core::CryptographicError& e) {
    engine::Debug::LogError(std::string(kErrorPrefix) + e.what());
    return std::nullopt;
  }
}

std::optional<std::vector<std::uint8_t>> AesCrypto::Decrypt(std::span<const std::uint8_t> cipher,
                                                            std::span<const std::uint8_t> key,
                                                            std::span<const std::uint8_t> iv) {
  try {
    std::vector<std::uint8_t> plain =
        CbcCipher::Transform(CipherAlgorithm::Aes, CipherDirection::Decrypt, key, iv, cipher);
    // The common case, UTF-8 without a mark, is returned as it is.
    if (!TextEncoding::DetectBom(plain) && TextEncoding::IsValidUtf8(plain)) return plain;
    // Reached with a byte-order mark or with invalid UTF-8. The bytes EF BB BF 41, for example,
    // come out as the single byte 41.
    const std::string text = TextEncoding::Decode(plain);
    return std::vector<std::uint8_t>(text.begin(), text.end());
  } catch (const core::CryptographicError& e) {
    engine::Debug::LogError(std::string(kErrorPrefix) + e.what());
    return std::nullopt;
  }
}

}  // namespace moon::res
