// AppSettingsBehaviour: the start-up component of the first scene. It fixes
// the process-wide settings the client relies on (no screen sleep, 30 frames
// per second, the server-certificate check), switches the log file on when
// the debug marker folder exists, reads the start-up configuration, and then
// drives one step per frame: check this build with the server, bring the
// scripts up to date and restart Lua, call the main module's start function
// once and its per-frame function on every later frame. Main thread only;
// the state is process-wide and survives scene loads.
#pragma once

#include <memory>
#include <string>

#include "app/DelayedCall.h"
#include "core/TypeInfo.h"
#include "engine/coroutine/Routine.h"
#include "engine/scene/MonoBehaviour.h"
#include "engine/web/ServicePointManager.h"
#include "lua/runtime/LuaFunctionRef.h"
#include "startup/StartupStage.h"

namespace moon::startup {

class AppSettingsBehaviour final : public engine::MonoBehaviour {
  MOON_OBJECT(AppSettingsBehaviour)

 public:
  AppSettingsBehaviour();

  static constexpr int kFrameRate = 30;
  // A folder of this name in the persistent data folder turns diagnostics on.
  static constexpr const char* kDebugMarker = "debug";
  static constexpr const char* kLogFileName = "game.log";
  // In the streaming-assets folder: {"startup": "<JSON object text>"}, the
  // inner object holding the two values.
  static constexpr const char* kConfigFile = "startup.json";
  static constexpr const char* kConfigKey = "startup";
  static constexpr const char* kValue1Key = "channel";
  static constexpr const char* kValue2Key = "region";
  // Logged at error level once per start with kStartCode.
  static constexpr const char* kStartFormat = "Start-up {0}";
  static constexpr int kStartCode = 192;
  // Functions of the main module the state machine calls.
  static constexpr const char* kStartFunction = "Start";
  static constexpr const char* kTickFunction = "Update";
  // Event names reported to the event facade.
  static constexpr const char* kFocusLostEvent = "focus_lost";
  static constexpr const char* kQuitEvent = "quit";

  // Name of the main Lua module; copied into the Lua manager by Awake.
  std::string mainModuleName;
  const std::string& GetMainModuleName() const { return mainModuleName; }
  void SetMainModuleName(std::string name) { mainModuleName = std::move(name); }

  static inline bool ready = false;
  static inline std::string startupConfigText;
  static inline std::string startupValue1;
  static inline std::string startupValue2;
  static inline std::string spareText;

  static StartupStage GetStartupStage();
  static void SetStartupStage(StartupStage stage);
  static void MarkReady();
  // Back to Created: the next frames run the whole start-up again.
  static void ResetStartup();
  // A full Lua and engine clean-up, then `function` (may be null) is called.
  static std::shared_ptr<app::DelayedCall> RunGcThen(std::shared_ptr<lua::LuaFunctionRef> function);
  static void Quit();
  static void EnableLogFile();
  // Stops every download job and drops the file cache's buffers.
  static void ClearCaches();
  // Accepts exactly a peer whose chain and host name verified.
  static bool ValidateServerCertificate(const std::string& url, engine::SslPolicyErrors errors);

  // Which component is the on-screen diagnostics panel whose object Start
  // switches with the marker folder; none set, there is none to switch.
  static inline const core::TypeInfo* diagnosticsPanelType = nullptr;

 protected:
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnApplicationFocus(bool focused) override;

 private:
  static engine::Routine GcRoutine(std::shared_ptr<lua::LuaFunctionRef> function);
  static void ReadStartupConfig();
};

}  // namespace moon::startup
