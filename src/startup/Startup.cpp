/*
 * Wires the Lua manager to the layers above it and builds the first scene. The manager receives
 * its script loader, update check and class registration as callbacks, so it needs no direct
 * knowledge of those layers. Building the scene installs them before the manager component is
 * added, then activates the finished object.
 */
#include "startup/Startup.h"

#include "app/MainThreadDispatcher.h"
#include "components/bindings/ComponentBindings.h"
#include "diagnostics/bindings/DiagnosticsBindings.h"
#include "net/bindings/NetBindings.h"
#include "net/web/bindings/NetWebBindings.h"
#include "resources/GameScriptLoader.h"
#include "resources/ResourceUpdateManager.h"
#include "resources/bindings/ResourcesBindings.h"
#include "sdk/PlatformMessages.h"
#include "sdk/bindings/SdkBindings.h"
#include "startup/bindings/StartupBindings.h"

namespace moon::startup {

// Covers the net, web, SDK and component classes as well; the Lua manager reaches it through its
// bindLayersAbove hook.
void BindLayersAboveApp(lua::Registrar& registrar) {
  res::BindResources(registrar);
  net::BindNet(registrar);
  net::BindNetWeb(registrar);
  sdk::BindSdk(registrar);
  components::BindComponents(registrar);
  diag::BindDiagnostics(registrar);
  BindStartup(registrar);
}

void InstallLuaManagerHooks() {
  app::LuaManager::createScriptLoader = [] { res::GameScriptLoader::Create(); };
  // The completion callback is moved into the routine, which therefore owns it for as long as the
  // check runs.
  app::LuaManager::startUpdateCheck = [](std::function<void()> done) {
    res::ResourceUpdateManager::RunDelayed(res::ResourceUpdateManager::CheckAndDownload(std::move(done)));
  };
  app::LuaManager::bindLayersAbove = &BindLayersAboveApp;
}

StartupScene BuildStartupScene(const std::string& mainModule) {
  InstallLuaManagerHooks();
  sdk::ApplyPlatformSetting();
  app::MainThreadDispatcher::Initialize();
  res::ResourceUpdateManager::Instance();
  StartupScene scene;
  scene.root = engine::GameObject::Create("Startup");
  // Inactive while both are added, so Awake sees the module name set.
  scene.root->SetActive(false);
  scene.lua = scene.root->AddComponent<app::LuaManager>();
  scene.settings = scene.root->AddComponent<AppSettingsBehaviour>();
  scene.settings->mainModuleName = mainModule;
  // Both components are in place by now, so either one's Awake can rely on the other being
  // present.
  scene.root->SetActive(true);
  return scene;
}

}  // namespace moon::startup
