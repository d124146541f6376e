// CryptoProviders: the OpenSSL 3 providers and the fetched algorithms the
// class library's ciphers and digests run on, loaded once per process and
// released at exit. "default" (AES, MD5) and "legacy" (single DES) are loaded
// together: loading legacy alone would switch the implicit default off.
#pragma once

#include <cstddef>

struct evp_cipher_st;
struct evp_md_st;

namespace moon::core {

enum class CipherAlgorithm { Aes, Des };

class CryptoProviders {
 public:
  CryptoProviders() = delete;

  // AES-128/192/256-CBC by key length, or DES-CBC. Throws CryptographicError
  // for a key length the algorithm has no variant for, and, for DES, when
  // the legacy provider could not be loaded (the message names it).
  static const evp_cipher_st* CbcCipher(CipherAlgorithm algorithm, std::size_t keyLength);
  static const evp_md_st* Md5();
};

}  // namespace moon::core
