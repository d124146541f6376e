// CbcCipher: a block cipher in CBC mode with PKCS#7 padding, as the class
// library's symmetric algorithms run by default: AES (a key of 16, 24 or 32
// bytes, a 16-byte IV) or single DES (8-byte key and IV). Data goes through
// in pieces (Update) and the last block on Final, where decryption checks
// the padding. Failures throw CryptographicError.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/CryptoProviders.h"

struct evp_cipher_ctx_st;

namespace moon::core {

enum class CipherDirection { Encrypt, Decrypt };

class CbcCipher {
 public:
  CbcCipher(CipherAlgorithm algorithm, CipherDirection direction, std::span<const std::uint8_t> key,
            std::span<const std::uint8_t> iv);
  ~CbcCipher();
  CbcCipher(const CbcCipher&) = delete;
  CbcCipher& operator=(const CbcCipher&) = delete;

  // Appends the output of `input` to `out`.
  void Update(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out);
  // Appends the last block (encryption: the padding; decryption: the last
  // plain bytes once the padding checks). The cipher is spent afterwards.
  void Final(std::vector<std::uint8_t>& out);

  // One whole buffer.
  static std::vector<std::uint8_t> Transform(CipherAlgorithm algorithm, CipherDirection direction,
                                             std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                             std::span<const std::uint8_t> data);

  static constexpr std::size_t BlockSize(CipherAlgorithm algorithm) {
    return algorithm == CipherAlgorithm::Aes ? 16 : 8;
  }

 private:
  evp_cipher_ctx_st* context_ = nullptr;
  std::size_t blockSize_;
  bool decrypting_;
};

}  // namespace moon::core
