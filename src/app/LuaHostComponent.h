// LuaHostComponent: owns one Lua machine for the scene it lives in. On Awake
// it makes the script loader and the machine, opens the native libraries,
// binds every class, registers the coroutine helpers and loads the scripts;
// starting then runs the base script, attaches the update looper and runs
// the main script and its start function. Destruction and application quit
// tear it all down once. Example hosts derive from it and override the
// virtual steps, calling the base versions. Main thread only.
#pragma once

#include <memory>
#include <string>

#include <lua.hpp>

#include "app/LuaUpdateLooper.h"
#include "engine/scene/MonoBehaviour.h"
#include "lua/runtime/LuaFunctionRef.h"
#include "lua/runtime/LuaVm.h"
#include "lua/runtime/ScriptLoader.h"

namespace moon::app {

class LuaHostComponent : public engine::MonoBehaviour {
  MOON_OBJECT(LuaHostComponent)

 public:
  LuaHostComponent() = default;
  ~LuaHostComponent() override;

  static constexpr const char* kMainScript = "Main";
  // Called once after the main script ran.
  static constexpr const char* kStartFunction = "Main";
  // Looked up after the main script ran and kept for derived hosts.
  static constexpr const char* kKeptFunction = "OnLevelWasLoaded";
  // Preload names of the socket and MIME cores.
  static constexpr const char* kSocketCoreModule = "socket.core";
  static constexpr const char* kMimeCoreModule = "mime.core";
  // Registry field of the loaded-modules table and the two JSON modules
  // stored there (plain, and the one whose decode and encode return nil and
  // a message instead of raising).
  static constexpr const char* kLoadedTable = "_LOADED";
  static constexpr const char* kJsonModule = "cjson";
  static constexpr const char* kSafeJsonModule = "cjson.safe";
  // The remote debugger: a module in the debugger folder, started with the
  // debugger host's address (%s is the address as a Lua string literal).
  static constexpr const char* kDebuggerStartChunk = "require('RemoteDebugger').start(%s)";
  static constexpr const char* kDebuggerChunkName = "LuaHostComponent.OpenDebugger";
  static constexpr const char* kMissingDebuggerWarning =
      "remote debugger not found: its folder does not exist, Lua runs without it";
  static constexpr const char* kMissingStartFunction = "the main script defines no start function '%s'";
  static constexpr const char* kNoInstance = "no Lua host component has woken up";
  // Where the debugger connects to.
  static inline std::string debuggerAddress = "127.0.0.1";

  // The host that woke up last; null before any and after that host shut
  // its machine down.
  static std::shared_ptr<LuaHostComponent> Instance();
  // The machine of Instance(); NullReferenceError when there is no host.
  static lua::LuaVm* GetMainVm();

  lua::LuaVm* Vm() const { return vm_.get(); }
  const std::shared_ptr<LuaUpdateLooper>& Looper() const { return looper_; }
  const std::shared_ptr<lua::LuaFunctionRef>& KeptFunction() const { return keptFunction_; }

  // Engine messages: Awake initialises, OnDestroy and OnApplicationQuit
  // tear down.
  void Awake() override;
  void OnDestroy() override;
  void OnApplicationQuit() override;

  // Loader, machine, libraries, an empty stack, bindings, then the scripts.
  void Init();
  // Stores the plain and the safe JSON library in the loaded-modules table,
  // which stays on the stack (the caller's stack reset removes it).
  void OpenCJson();
  // Adds the looper to this object and hands it the machine.
  void AttachLooper();
  // Releases the kept function and the looper's handles and disposes the
  // machine; nothing unless the machine is live.
  void Destroy();
  // Registers the socket and MIME cores as preloads (opened on require).
  void OpenSocketLibrary();
  // Starts the remote debugger from its folder, if there is one.
  void OpenDebugger(const std::string& address);

  // Preload entries: the native openers of the socket and MIME cores.
  static int OpenSocketCore(lua_State* L);
  static int OpenMimeCore(lua_State* L);

 protected:
  // The script loader singleton (one is made when there is none).
  virtual std::shared_ptr<lua::ScriptLoader> CreateLoader();
  // By default StartMain at once; a derived host may load first and call
  // StartMain later.
  virtual void LoadScripts();
  // Three native libraries, then the socket preloads and the debugger as
  // the options say.
  virtual void OpenLibs();
  // Calls the start function once.
  virtual void CallMain();
  // Runs the main script, keeps the kept function, then CallMain.
  virtual void RunMain();
  // Every bound class, then the coroutine helpers with this host.
  virtual void Bind();
  // Starts the machine, attaches the looper, then RunMain.
  virtual void StartMain();

 private:
  std::unique_ptr<lua::LuaVm> vm_;
  std::shared_ptr<LuaUpdateLooper> looper_;
  std::shared_ptr<lua::LuaFunctionRef> keptFunction_;

  static inline std::weak_ptr<LuaHostComponent> instance_{};
};

}  // namespace moon::app
