// LuaManager: the game's one Lua machine and the calls the rest of the game
// makes into it. Components reach Lua through CallFunction, which does
// nothing until the manager has started a machine. The component itself
// only records its host object; the state is process-wide and static.
//
// The script loader and the update check live in layers above this one, so
// they are installed as two hooks (the start-up wiring sets them): Init
// calls the first to make the game's loader, Restart hands Init to the
// second as its completion callback. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "core/Variant.h"
#include "engine/scene/MonoBehaviour.h"
#include "lua/runtime/LuaVm.h"

namespace moon::app {

class LuaUpdateLooper;

class LuaManager final : public engine::MonoBehaviour {
  MOON_OBJECT(LuaManager)

 public:
  LuaManager() = default;

  // Set as the very first step of starting Lua, cleared when it restarts.
  static inline bool started = false;
  // The machine; null when none exists.
  static inline std::unique_ptr<lua::LuaVm> vm;
  // The per-frame component Init adds to the host; null when none.
  static inline std::shared_ptr<LuaUpdateLooper> looper;
  static constexpr const char* kDefaultMainModule = "main";
  static inline std::string mainModule = kDefaultMainModule;
  // The component that woke up last; Init puts the looper on its object.
  static inline std::weak_ptr<LuaManager> host;

  // Makes the game's script loader the process-wide instance.
  static inline std::function<void()> createScriptLoader;
  // Starts the update check; calls its argument once the scripts are in place.
  static inline std::function<void(std::function<void()> done)> startUpdateCheck;
  // Registers the bound classes of the layers above this one; optional.
  static inline std::function<void(lua::Registrar&)> bindLayersAbove;

  // Registry field of the loaded-modules table and the two JSON modules
  // stored there (plain, and the one that returns nil and a message).
  static constexpr const char* kLoadedTable = "_LOADED";
  static constexpr const char* kJsonModule = "cjson";
  static constexpr const char* kSafeJsonModule = "cjson.safe";
  // The main module lies at the top of the script folder.
  static constexpr const char* kMainModulePrefix = "";
  static constexpr const char* kNoHost = "the Lua manager has no host component";
  static constexpr const char* kNoLoader = "no script loader is installed for the Lua manager";
  static constexpr const char* kNoUpdateCheck = "no update check is installed for the Lua manager";

  // Records this component as the host, kept across scene loads.
  void Awake() override;

  // Builds and starts the machine and runs the main module. A failure at
  // any step propagates and leaves what was done (started set, vm kept).
  static void Init();
  // Shuts down, clears started and starts the update check with Init as
  // its completion; NullReferenceError before anything when there is no
  // host (InvalidOperationError when no update check is installed).
  static void Restart();
  // Releases the looper and the machine.
  static void Shutdown();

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
