// Startup: the game's first scene and the hooks that tie the Lua manager to
// the layers above it (the decrypting script loader, the update check and
// the bound classes of every layer).
#pragma once

#include <memory>
#include <string>

#include "app/LuaManager.h"
#include "engine/scene/GameObject.h"
#include "startup/AppSettingsBehaviour.h"

namespace moon::startup {

// Sets the Lua manager's hooks. Idempotent.
void InstallLuaManagerHooks();

// Registers the bound classes of resources, diagnostics and start-up.
void BindLayersAboveApp(lua::Registrar& registrar);

struct StartupScene {
  std::shared_ptr<engine::GameObject> root;
  std::shared_ptr<AppSettingsBehaviour> settings;
  std::shared_ptr<app::LuaManager> lua;
};

// Builds the start-up scene in the running player: the main-thread
// dispatcher, the update manager, and one object with the Lua manager and
// the start-up component (which names the main module). The hooks are
// installed first.
StartupScene BuildStartupScene(const std::string& mainModule = app::LuaManager::kDefaultMainModule);

}  // namespace moon::startup
