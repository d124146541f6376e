/*
 * Drives the client from first frame to running scripts. Awake fixes the process-wide settings and
 * hands the main module's name to the Lua manager; Start resets the state machine, applies the
 * debug marker and reads the configuration; Update then makes at most one stage change per frame.
 * The stage lives in this file and the ready flag and configuration texts are static, so they
 * belong to the process, not to one component. RunGcThen, Quit, EnableLogFile and ClearCaches
 * stand apart from that sequence.
 */
#include "startup/AppSettingsBehaviour.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "app/AppConfig.h"
#include "app/EmptyFacade.h"
#include "app/LuaManager.h"
#include "app/QualitySwitcher.h"
#include "core/CompositeFormat.h"
#include "core/Exception.h"
#include "core/Variant.h"
#include "diagnostics/LogFileWriter.h"
#include "engine/assets/Resources.h"
#include "engine/log/Debug.h"
#include "engine/runtime/Application.h"
#include "engine/runtime/Screen.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/World.h"
#include "resources/DownloadJobQueue.h"
#include "resources/FileCache.h"
#include "resources/ResourceUpdateManager.h"

namespace moon::startup {

MOON_DEFINE_TYPE(AppSettingsBehaviour, "", engine::MonoBehaviour, Sealed)

using engine::Debug;
using res::ResourceUpdateManager;

namespace {

StartupStage stage = StartupStage::Created;

// The error_code overload reports a failed lookup as false instead of throwing, so a missing
// folder simply means no diagnostics.
bool MarkerFolderExists() {
  std::error_code ec;
  return std::filesystem::is_directory(
      std::filesystem::path(engine::Application::persistentDataPath()) / AppSettingsBehaviour::kDebugMarker, ec);
}

// Update calls this before the work of the step, so work that throws is not repeated on the next
// frame.
void Advance(StartupStage next) {
  AppSettingsBehaviour::SetStartupStage(next);
  Debug::LogWarning(std::string("Start-up stage: ") + StageName(next));
}

// The text of a member that must be a string; a missing member or one that
// is null is an error, as with any other malformed configuration.
std::string TextOf(const nlohmann::json& object, const char* key) {
  const nlohmann::json& value = object.at(key);
  if (value.is_null()) throw core::NullReferenceError(std::string("start-up configuration: '") + key + "' is null");
  // A value that is not a string comes back as its JSON text: the number 7 gives "7".
  return value.is_string() ? value.get<std::string>() : value.dump();
}

}  // namespace

AppSettingsBehaviour::AppSettingsBehaviour() : mainModuleName(app::LuaManager::kDefaultMainModule) {}

StartupStage AppSettingsBehaviour::GetStartupStage() { return stage; }
void AppSettingsBehaviour::SetStartupStage(StartupStage value) { stage = value; }
void AppSettingsBehaviour::MarkReady() { ready = true; }

void AppSettingsBehaviour::ResetStartup() {
  stage = StartupStage::Created;
  ready = false;
}

std::shared_ptr<app::DelayedCall> AppSettingsBehaviour::RunGcThen(std::shared_ptr<lua::LuaFunctionRef> function) {
  return ResourceUpdateManager::RunDelayed(GcRoutine(std::move(function)));
}

// The parameter is taken by value so that the coroutine frame owns the reference; the function
// must outlive the wait for the asset unload.
engine::Routine AppSettingsBehaviour::GcRoutine(std::shared_ptr<lua::LuaFunctionRef> function) {
  app::LuaManager::CollectGarbage();
  co_yield engine::Resources::UnloadUnusedAssets();
  // Nothing else to collect: C++ frees what is released at once.
  if (!lua::LuaRef::IsNull(function.get())) function->Call();
}

void AppSettingsBehaviour::Quit() {
  app::EmptyFacade::Report(kQuitEvent, {});
  engine::Application::Quit();
}

void AppSettingsBehaviour::EnableLogFile() {
  diag::LogFileWriter::Subscribe(nullptr, kLogFileName, app::AppConfig::Shared().Get(app::AppConfig::kLogLineKey));
}

void AppSettingsBehaviour::ClearCaches() {
  res::DownloadJobQueue::Reset();
  res::FileCache::ReleaseInstance();
}

bool AppSettingsBehaviour::ValidateServerCertificate(const std::string&, engine::SslPolicyErrors errors) {
  return errors == engine::SslPolicyErrors::None;
}

void AppSettingsBehaviour::Awake() {
  app::LuaManager::mainModule = mainModuleName;
  engine::Screen::SetSleepTimeout(engine::Screen::kNeverSleep);
  engine::Application::SetTargetFrameRate(kFrameRate);
  engine::ServicePointManager::SetServerCertificateValidationCallback(&ValidateServerCertificate);
}

// The reset comes first because the stage is static: a component started after an earlier run
// reached Running would otherwise skip the whole start-up.
void AppSettingsBehaviour::Start() {
  ResetStartup();
  const bool marker = MarkerFolderExists();
  if (diagnosticsPanelType != nullptr) {
    // Only the first component of a matching type is switched, and its object is also turned off
    // when the marker is absent.
    for (const auto& component : engine::World::FindObjectsOfType<engine::Component>()) {
      if (!diagnosticsPanelType->IsAssignableFrom(component->GetType())) continue;
      component->gameObject()->SetActive(marker);
      break;
    }
  }
  if (marker) EnableLogFile();
  const core::Variant code(kStartCode);
  Debug::LogError(core::CompositeFormat::Format(kStartFormat, {&code, 1}));
  ReadStartupConfig();
}

// The outer member holds JSON as text, hence two parses. An empty file leaves the earlier values
// standing, while a parse error or missing key throws out of Start. The first value is assigned
// before the second is read, so a failure on the second leaves the new first value in place.
void AppSettingsBehaviour::ReadStartupConfig() {
  startupConfigText = ResourceUpdateManager::ReadTextFile(kConfigFile);
  if (startupConfigText.empty()) return;
  const nlohmann::json outer = nlohmann::json::parse(startupConfigText);
  const nlohmann::json inner = nlohmann::json::parse(TextOf(outer, kConfigKey));
  startupValue1 = TextOf(inner, kValue1Key);
  startupValue2 = TextOf(inner, kValue2Key);
}

// With nothing to wait for, the frames go Created, Ready, Updating, StartingScripts, and the fifth
// is the first to call the per-frame function. The Lua start function runs on the fourth, so the
// two never share a frame.
void AppSettingsBehaviour::Update() {
  switch (stage) {
    case StartupStage::Created:
      Advance(StartupStage::Ready);
      MarkReady();
      break;
    case StartupStage::Ready:
      // Setting the stage to Ready from outside is not enough; the update waits here until
      // MarkReady has been called too.
      if (!ready) break;
      Advance(StartupStage::Updating);
      ResourceUpdateManager::StartUpdate();
      app::QualitySwitcher::EmptyStub();
      break;
    case StartupStage::Updating:
      if (!ResourceUpdateManager::IsUpdateFinished()) break;
      Advance(StartupStage::StartingScripts);
      app::LuaManager::Restart();
      break;
    case StartupStage::StartingScripts:
      if (!app::LuaManager::started) break;
      Advance(StartupStage::Running);
      app::LuaManager::CallFunction(app::LuaManager::mainModule, kStartFunction, {});
      break;
    case StartupStage::Running:
      app::LuaManager::CallFunction(app::LuaManager::mainModule, kTickFunction, {});
      break;
  }
}

void AppSettingsBehaviour::OnApplicationFocus(bool focused) {
  if (!focused) app::EmptyFacade::Report(kFocusLostEvent, {});
}

}  // namespace moon::startup
