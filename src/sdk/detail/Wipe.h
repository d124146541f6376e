// Secret texts: wiping them, and comparing them in constant time.
#pragma once

#include <openssl/crypto.h>

#include <string>

namespace moon::sdk {

// Overwrites a text that held secret material, then empties it.
inline void Wipe(std::string& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

// Equality whose time does not tell how many leading bytes matched.
inline bool SameSecret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace moon::sdk
