/*
 * Loads OpenSSL's default and legacy providers once, on first use, fetches the algorithms from
 * them and hands these out as borrowed pointers. A provider that fails to load does not throw at
 * that point: its reason is stored and thrown as a CryptographicError when an algorithm that needs
 * it is requested. AES and MD5 depend on the default provider, DES on the legacy one.
 */
#include "core/CryptoProviders.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <string>

#include "core/Exception.h"

namespace moon::core {

namespace {

std::string TakeOpenSslError() {
  std::string text;
  // Empties the whole error queue, so the reason for one provider's failure does not turn up in
  // the message for the next.
  while (unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text.empty() ? "no reason given" : text;
}

struct Providers {
  Providers() {
    // Loaded by name because OpenSSL stops supplying the default provider by itself once another
    // one is loaded explicitly.
    defaultProvider = OSSL_PROVIDER_load(nullptr, "default");
    if (!defaultProvider) defaultError = TakeOpenSslError();
    legacyProvider = OSSL_PROVIDER_load(nullptr, "legacy");
    if (!legacyProvider) legacyError = TakeOpenSslError();
    if (defaultProvider) {
      aes128 = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
      aes192 = EVP_CIPHER_fetch(nullptr, "AES-192-CBC", nullptr);
      aes256 = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
      md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    }
    if (legacyProvider) des = EVP_CIPHER_fetch(nullptr, "DES-CBC", nullptr);
    // A failed fetch leaves a null pointer, which Fetched reports later. Its queued error is
    // dropped so that it does not appear in an unrelated message.
    ERR_clear_error();
  }
  ~Providers() {
    // The algorithms go before the providers they came from; the free functions accept null.
    for (EVP_CIPHER* c : {aes128, aes192, aes256, des}) EVP_CIPHER_free(c);
    EVP_MD_free(md5);
    if (legacyProvider) OSSL_PROVIDER_unload(legacyProvider);
    if (defaultProvider) OSSL_PROVIDER_unload(defaultProvider);
  }
  Providers(const Providers&) = delete;
  Providers& operator=(const Providers&) = delete;

  OSSL_PROVIDER* defaultProvider = nullptr;
  OSSL_PROVIDER* legacyProvider = nullptr;
  std::string defaultError, legacyError;
  EVP_CIPHER* aes128 = nullptr;
  EVP_CIPHER* aes192 = nullptr;
  EVP_CIPHER* aes256 = nullptr;
  EVP_CIPHER* des = nullptr;
  EVP_MD* md5 = nullptr;
};

const Providers& Get() {
  // Initialised once even when threads race. The algorithms live until static destruction, and
  // callers must not free them.
  static const Providers providers;
  return providers;
}

const Providers& WithDefault() {
  const Providers& p = Get();
  if (!p.defaultProvider)
    throw CryptographicError("OpenSSL's default provider could not be loaded: " + p.defaultError);
  return p;
}

template <class T>
T* Fetched(T* algorithm, const char* name) {
  // Covers a provider that loaded but does not offer the algorithm.
  if (!algorithm) throw CryptographicError(std::string("OpenSSL cannot provide ") + name);
  return algorithm;
}

}  // namespace

const evp_cipher_st* CryptoProviders::CbcCipher(CipherAlgorithm algorithm, std::size_t keyLength) {
  if (algorithm == CipherAlgorithm::Des) {
    if (keyLength != 8)
      throw CryptographicError("DES needs a key of 8 bytes, not " + std::to_string(keyLength));
    // Uses Get and not WithDefault, so DES works even when the default provider is absent.
    const Providers& p = Get();
    if (!p.legacyProvider)
      throw CryptographicError("single DES needs OpenSSL's legacy provider, which could not be loaded: " +
                               p.legacyError);
    return Fetched(p.des, "DES-CBC");
  }
  const Providers& p = WithDefault();
  // The key length in bytes selects the variant: 16 bytes are 128 bits.
  switch (keyLength) {
    case 16: return Fetched(p.aes128, "AES-128-CBC");
    case 24: return Fetched(p.aes192, "AES-192-CBC");
    case 32: return Fetched(p.aes256, "AES-256-CBC");
  }
  throw CryptographicError("AES needs a key of 16, 24 or 32 bytes, not " + std::to_string(keyLength));
}

const evp_md_st* CryptoProviders::Md5() { return Fetched(WithDefault().md5, "MD5"); }

}  // namespace moon::core
