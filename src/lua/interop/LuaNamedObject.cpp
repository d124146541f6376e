/*
 * Turns the script expressions event + f and event - f into a pending operation on the event
 * object. The operators check both operands, store the operation and handler in the object and
 * push that same object back, so the setter that receives it can read what was asked.
 */
#include "lua/interop/LuaNamedObject.h"

#include <exception>
#include <utility>

#include "core/Exception.h"
#include "core/TypeInfo.h"
#include "lua/interop/LuaApi.h"
#include "lua/interop/LuaGuard.h"
#include "lua/interop/LuaStack.h"
#include "lua/interop/LuaStackBalance.h"

namespace moon::lua {

MOON_DEFINE_TYPE(LuaNamedObject, "Moon.Lua", core::Object, Sealed)

std::shared_ptr<LuaNamedObject> LuaNamedObject::Add(std::shared_ptr<moon::core::Object> handler) {
  // Overwrites a pending request: one object holds one operation and one handler, the latest.
  operation_ = AddHandler;
  handler_ = std::move(handler);
  return std::static_pointer_cast<LuaNamedObject>(shared_from_this());
}

std::shared_ptr<LuaNamedObject> LuaNamedObject::Subtract(std::shared_ptr<moon::core::Object> handler) {
  operation_ = RemoveHandler;
  handler_ = std::move(handler);
  return std::static_pointer_cast<LuaNamedObject>(shared_from_this());
}

namespace {

// The operator's two operands: the event object and the handler's position.
std::pair<std::shared_ptr<LuaNamedObject>, int> Operands(lua_State* L) {
  // A left operand that is no event, such as the function in f + event, gives null here, and the
  // right operand must then be the event.
  if (auto event = std::dynamic_pointer_cast<LuaNamedObject>(LuaStack::ToObject(L, 1))) return {event, 1};
  return {LuaStack::CheckObject<LuaNamedObject>(L, 2), 2};
}

int Apply(lua_State* L, bool add) {
  return LuaGuard::Run(L, [L, add] {
    MOON_LUA_STACK_CHECK(L, 1);
    auto [event, position] = Operands(L);
    // A nil right operand can pass CheckObject as null, so nil on both sides ends here.
    if (!event) throw core::NullReferenceError("the event object is null");
    const int handlerPosition = position == 1 ? 2 : 1;
    std::shared_ptr<core::Object> handler = LuaStack::CheckLuaFunctionObject(L, handlerPosition);
    if (add) {
      event->Add(std::move(handler));
    } else {
      event->Subtract(std::move(handler));
    }
    ::lua_pushvalue(L, position);
    return 1;
  });
}

}  // namespace

int LuaNamedObject::LuaNew(lua_State* L) {
  return LuaGuard::Run(L, [L] {
    MOON_LUA_STACK_CHECK(L, 1);
    auto name = LuaStack::CheckString(L, 1);
    LuaStack::PushWithBaseMetaF(L, std::make_shared<LuaNamedObject>(name.value_or(std::string())));
    return 1;
  });
}

int LuaNamedObject::LuaAdd(lua_State* L) { return Apply(L, true); }

int LuaNamedObject::LuaSubtract(lua_State* L) { return Apply(L, false); }

}  // namespace moon::lua
