/*
 * Adds AES decryption, with the application's key and IV, to the base loader's file lookup.
 */
#include "resources/GameScriptLoader.h"

#include "app/StringConstants.h"
#include "core/Exception.h"
#include "resources/AesCrypto.h"

namespace moon::res {

std::optional<lua::ScriptLoader::Bytes> GameScriptLoader::ReadFile(const std::string& name) {
  std::optional<Bytes> cipher = ScriptLoader::ReadFile(name);
  if (!cipher) return std::nullopt;
  std::optional<Bytes> plain =
      AesCrypto::Decrypt(*cipher, app::StringConstants::cipherKey(), app::StringConstants::cipherIv());
  // Returning none would look like a missing script, so a failed decryption throws instead.
  if (!plain) throw core::CryptographicError(std::string(kUndecryptable) + name);
  return plain;
}

}  // namespace moon::res
