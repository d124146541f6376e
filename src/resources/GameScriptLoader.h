// GameScriptLoader: the game's script loader. Scripts under the persistent
// data folder are stored AES-encrypted; this loader finds them through the
// search paths like the plain loader and decrypts them before Lua sees them.
// A script that exists but does not decrypt is an error naming it: its
// bytes are never handed to Lua as source.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "lua/runtime/ScriptLoader.h"

namespace moon::res {

class GameScriptLoader final : public lua::ScriptLoader {
 public:
  explicit GameScriptLoader(Passkey key) : ScriptLoader(key) {}

  // A new loader, made the process-wide instance.
  static std::shared_ptr<GameScriptLoader> Create() { return ScriptLoader::Create<GameScriptLoader>(); }

  // The decrypted script, or none when no search path gives a file.
  // core::CryptographicError when the file does not decrypt.
  std::optional<Bytes> ReadFile(const std::string& name) override;

  // Followed by the script name.
  static constexpr const char* kUndecryptable = "could not decrypt script ";
};

}  // namespace moon::res
