#include "app/LuaManager.h"

#include "lua/runtime/LuaFunctionRef.h"

namespace moon::app {

lua::LuaVm* LuaManager::LiveVm() {
  lua::LuaVm* machine = vm.get();
  return lua::LuaVm::op_Equality(machine, nullptr) ? nullptr : machine;
}

lua::LuaVm::Results LuaManager::CallFunction(const std::string& moduleName, const std::string& functionName,
                                             std::span<const core::Variant> args) {
  lua::LuaVm* machine = LiveVm();
  if (!machine || !started) return std::nullopt;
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
