// Overwrites a text that held secret material, then empties it.
#pragma once

#include <openssl/crypto.h>

#include <string>

namespace moon::sdk {

inline void Wipe(std::string& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

}  // namespace moon::sdk
