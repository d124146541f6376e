/*
 * Calls the Lua function a script stored under an event name. Engine messages and Trigger both end
 * in Dispatch, which looks the name up, pushes the context and then one table built from the
 * argument array, and makes the protected call. A name without a handler is silently ignored.
 */
#include "components/LuaEventTrigger.h"

#include <lua.hpp>

#include <vector>

#include "core/Exception.h"
#include "engine/physics/Collider.h"
#include "lua/interop/LuaConvert.h"
#include "lua/interop/LuaStack.h"
#include "lua/runtime/LuaTableRef.h"
#include "lua/runtime/LuaVm.h"

namespace moon::components {

MOON_DEFINE_TYPE(LuaEventTrigger, "", engine::MonoBehaviour, Sealed)

void LuaEventTrigger::AddHandler(const std::string& name, std::shared_ptr<lua::LuaFunctionRef> function) {
  if (!function) throw core::ArgumentError("LuaEventTrigger.AddHandler: the function for \"" + name + "\" is nil");
  if (!handlers_) handlers_ = std::make_unique<std::map<std::string, std::shared_ptr<lua::LuaFunctionRef>>>();
  (*handlers_)[name] = std::move(function);
}

void LuaEventTrigger::Dispatch(const std::string& name, Arguments arguments) {
  // The map stays null until the first AddHandler, so messages that arrive earlier end here.
  if (!handlers_) return;
  auto it = handlers_->find(name);
  if (it == handlers_->end()) return;
  // Held here: the handler may replace itself while it runs.
  const std::shared_ptr<lua::LuaFunctionRef> function = it->second;
  function->BeginPCall();
  try {
    function->PushVariant(context_);
    // Scripts have no array members, so the array arrives as a sequence
    // table (its elements from 1), one value.
    lua_State* L = function->GetVm()->GetState();
    // A null array is treated as an empty one, so the handler still receives a table.
    const std::size_t count = arguments ? arguments->Length() : 0;
    ::lua_createtable(L, static_cast<int>(count), 0);
    for (std::size_t i = 0; i < count; ++i) {
      // The pushed value sits above the table, hence index -2 below; element 0 lands at Lua index
      // 1.
      lua::LuaConvert<core::Variant>::Push(L, arguments->At(i));
      ::lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    const auto table = lua::LuaStack::CheckLuaTable(L, -1);
    ::lua_pop(L, 1);
    function->PushLuaRef(table.get());
  } catch (...) {
    // Closes the call opened by BeginPCall before the error leaves, as the calls further down are
    // then skipped.
    function->EndPCall();
    throw;
  }
  function->PCall();
  function->EndPCall();
}

LuaEventTrigger::Arguments LuaEventTrigger::EmptyArguments() {
  return std::make_shared<core::Array<core::Variant>>(core::TypeOf<core::Object>(), 0);
}

void LuaEventTrigger::DispatchOne(const char* name, const std::shared_ptr<engine::Collider>& other) {
  Arguments arguments = std::make_shared<core::Array<core::Variant>>(core::TypeOf<core::Object>(), 1);
  // Without a collider the array still has length 1, holding an empty Variant.
  arguments->At(0) = other ? core::Variant(other) : core::Variant();
  Dispatch(name, std::move(arguments));
}

}  // namespace moon::components
