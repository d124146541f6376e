/*
 * Runs the process-wide Lua machine through static state, with the component serving as the object
 * that carries the looper. Init builds the machine, binds classes, attaches the looper and runs
 * the main module; Restart shuts that down and hands Init to the update check to run again. The
 * calls into Lua pass the same gate, a live machine and the started flag, and quietly do nothing
 * when either is missing. Awake must have recorded a host before Init reaches the looper step.
 */
#include "app/LuaManager.h"

#include "app/LuaUpdateLooper.h"
#include "app/bindings/AppBindings.h"
#include "bindings/Binder.h"
#include "core/Exception.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/World.h"
#include "lua/interop/LuaApi.h"
#include "lua/runtime/LuaCoroutineSupport.h"
#include "lua/runtime/LuaFunctionRef.h"
#include "lua/runtime/LuaOptions.h"

namespace moon::app {

MOON_DEFINE_TYPE(LuaManager, "", engine::MonoBehaviour, Sealed)

namespace {

// "sproto.core" and "struct" come first and fourth, as in the example host;
// the host's "lpeg" is the one left out.
constexpr lua_CFunction kNativeLibraries[] = {lua::LuaApi::luaopen_sproto_core, lua::LuaApi::luaopen_protobuf_c,
                                              lua::LuaApi::luaopen_pb,          lua::LuaApi::luaopen_struct,
                                              lua::LuaApi::luaopen_ffi,         lua::LuaApi::luaopen_bit};

// A destroyed component can still be held by a shared pointer, so locking the weak reference is
// not enough and the destroyed flag is tested too.
std::shared_ptr<LuaManager> LiveHost() {
  std::shared_ptr<LuaManager> manager = LuaManager::host.lock();
  if (!manager || manager->IsDestroyed()) throw core::NullReferenceError(LuaManager::kNoHost);
  return manager;
}

}  // namespace

void LuaManager::Awake() {
  host = std::static_pointer_cast<LuaManager>(shared_from_this());
  engine::World::DontDestroyOnLoad(std::static_pointer_cast<engine::EngineObject>(shared_from_this()));
}

void LuaManager::Init() {
  started = true;
  if (!createScriptLoader) throw core::InvalidOperationError(kNoLoader);
  createScriptLoader();
  vm = std::make_unique<lua::LuaVm>();
  lua::LuaVm& machine = *vm;
  for (lua_CFunction opener : kNativeLibraries) machine.OpenLibs(opener);
  // Leaves the table on the stack under each JSON library, so index -2 addresses it for both
  // stores; SetTop(0) then removes it along with whatever the openers left.
  machine.GetField(LUA_REGISTRYINDEX, kLoadedTable);
  machine.OpenLibs(lua::LuaApi::luaopen_cjson);
  machine.SetField(-2, kJsonModule);
  machine.OpenLibs(lua::LuaApi::luaopen_cjson_safe);
  machine.SetField(-2, kSafeJsonModule);
  machine.SetTop(0);
  bindings::Binder::Bind(machine);
  BindApp(machine.GetRegistrar());
  if (bindLayersAbove) bindLayersAbove(machine.GetRegistrar());
  std::shared_ptr<LuaManager> manager = host.lock();
  lua::LuaCoroutineSupport::Register(machine, manager);
  machine.AddSearchPath(lua::LuaOptions::persistentScriptFolder());
  // The looper is in place and started is already set before the main module runs, so calls made
  // through CallFunction from within that module go through.
  looper = LiveHost()->gameObject()->AddComponent<LuaUpdateLooper>();
  looper->SetVm(&machine);
  machine.Start();
  machine.DoFile(kMainModulePrefix + mainModule);
}

void LuaManager::Restart() {
  // Called for its exception: both this test and the hook test come before Shutdown, so a refused
  // restart leaves the running machine untouched.
  std::shared_ptr<LuaManager> manager = LiveHost();
  if (!startUpdateCheck) throw core::InvalidOperationError(kNoUpdateCheck);
  Shutdown();
  started = false;
  startUpdateCheck(&LuaManager::Init);
}

void LuaManager::Shutdown() {
  // The looper goes first because it holds a raw pointer to the machine. The started flag is left
  // alone here; once vm is null, LiveVm alone stops the calls into Lua.
  if (looper && !looper->IsDestroyed()) {
    looper->Destroy();
    looper = nullptr;
  }
  if (LiveVm()) {
    vm->Dispose();
    vm.reset();
  }
  // A looper may be attached to the host object without being the one recorded in the static
  // field, so the object itself is asked as well.
  std::shared_ptr<LuaManager> manager = host.lock();
  if (!manager || !manager->gameObject()) return;
  if (std::shared_ptr<LuaUpdateLooper> attached = manager->gameObject()->GetComponent<LuaUpdateLooper>())
    engine::World::Destroy(attached);
}

// The machine's own comparison also counts a closed machine as null, which a plain test of the
// pointer would miss.
lua::LuaVm* LuaManager::LiveVm() {
  lua::LuaVm* machine = vm.get();
  return lua::LuaVm::op_Equality(machine, nullptr) ? nullptr : machine;
}

lua::LuaVm::Results LuaManager::CallFunction(const std::string& moduleName, const std::string& functionName,
                                             std::span<const core::Variant> args) {
  lua::LuaVm* machine = LiveVm();
  if (!machine || !started) return std::nullopt;
  // Module "Game" and function "Tick" give the lookup path "Game.Tick". An absent function yields
  // the same empty result as a stopped machine, so callers cannot tell the two apart.
  std::shared_ptr<lua::LuaFunctionRef> function = machine->GetFunction(moduleName + "." + functionName, false);
  if (lua::LuaRef::IsNull(function.get())) return std::nullopt;
  // The lookup counted us as a holder; give that back however the call ends.
  struct Holder {
    lua::LuaFunctionRef& ref;
    ~Holder() { ref.Release(); }
  } holder{*function};
  return function->Invoke(args);
}

void LuaManager::CollectGarbage() {
  if (lua::LuaVm* machine = LiveVm(); machine && started) machine->LuaGC(LUA_GCCOLLECT, 0);
}

lua::LuaVm::Results LuaManager::DoFile(const std::string& name) {
  lua::LuaVm* machine = LiveVm();
  if (!machine || !started) return std::nullopt;
  return machine->DoFile(name);
}

lua::LuaVm::Results LuaManager::DoString(const std::string& chunk) {
  lua::LuaVm* machine = LiveVm();
  if (!machine || !started) return std::nullopt;
  return machine->DoString(chunk, kChunkName);
}

}  // namespace moon::app
