// LuaManager: the game's one Lua machine and the calls the rest of the game
// makes into it. Components reach Lua through CallFunction, which does
// nothing until the manager has started a machine.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "core/Variant.h"
#include "engine/scene/MonoBehaviour.h"
#include "lua/runtime/LuaVm.h"

namespace moon::app {

class LuaManager {
 public:
  LuaManager() = delete;

  // Set as the very first step of starting Lua, cleared when it restarts.
  static inline bool started = false;
  // The machine; null when none exists.
  static inline std::unique_ptr<lua::LuaVm> vm;
  static inline std::string mainModule = "main";

  // The global function `moduleName.functionName` called with the
  // arguments: its results, or none when Lua is not running or there is no
  // such function. A Lua error in the call throws LuaError.
  static lua::LuaVm::Results CallFunction(const std::string& moduleName, const std::string& functionName,
                                          std::span<const core::Variant> args);
  // A full collection; nothing while Lua is not running.
  static void CollectGarbage();
  // Forwarders to the machine; none (and nothing run) while there is no
  // open machine or the manager has not started.
  static lua::LuaVm::Results DoFile(const std::string& name);
  static lua::LuaVm::Results DoString(const std::string& chunk);

  static constexpr const char* kChunkName = "LuaManager.DoString";

  // The machine when it exists and is still open, else null.
  static lua::LuaVm* LiveVm();
};

}  // namespace moon::app
