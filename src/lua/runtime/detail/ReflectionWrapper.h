// ReflectionWrapper: what the reflection functions and the four wrapper
// classes share: the check of a wrapper self, of type-object arguments, the
// reading of call arguments by parameter type, and the no-overload error.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "core/Exception.h"
#include "core/TypeInfo.h"
#include "core/Variant.h"
#include "lua/interop/LuaApi.h"
#include "lua/interop/LuaGuard.h"
#include "lua/interop/LuaStack.h"
#include "lua/interop/LuaStackBalance.h"
#include "lua/runtime/LuaBaseFunctions.h"
#include "lua/runtime/LuaVm.h"
#include "lua/runtime/ReflectionLookup.h"

namespace moon::lua {

class ReflectionWrapper {
 public:
  ReflectionWrapper() = delete;

  // The wrapper at position 1; NullReferenceError for nil or a released one.
  template <class W>
  static std::shared_ptr<W> CheckSelf(lua_State* L) {
    std::shared_ptr<W> self = LuaStack::CheckObject<W>(L, 1);
    if (!self) throw core::NullReferenceError("the " + core::TypeOf<W>().Name() + " is nil or released");
    return self;
  }
  // The Lua C function of a wrapper member: checks the self, runs the
  // member, reports what it throws.
  template <class W, int (W::*Member)(lua_State*)>
  static int Bound(lua_State* L) {
    return LuaGuard::Run(L, [L] { return (CheckSelf<W>(L).get()->*Member)(L); });
  }
  // The release function: empties the wrapper, then retires its userdata.
  template <class W>
  static int BoundDestroy(lua_State* L) {
    return LuaGuard::Run(L, [L] {
      MOON_LUA_STACK_CHECK(L, 0);
      CheckSelf<W>(L)->Destroy();
      return LuaStack::DestroySelf(L);
    });
  }
  // The wrapper's class: base object class, its two functions and the
  // shared text conversion.
  template <class W, lua_CFunction First, lua_CFunction Second>
  static void RegisterClass(LuaVm& vm, const char* firstName, const char* secondName) {
    Registrar& registrar = vm.GetRegistrar();
    registrar.BeginClass(core::TypeOf<W>(), &core::Object::StaticType());
    registrar.RegFunction<First>(firstName);
    registrar.RegFunction<Second>(secondName);
    registrar.RegFunction("__tostring", &LuaBaseFunctions::ObjectToText);
    registrar.EndClass();
  }

  // A type object; nil is the argument error naming System.Type.
  static std::shared_ptr<const core::TypeInfo> CheckTypeObject(lua_State* L, int pos);
  // Type objects at positions first..last.
  static TypeList CheckTypeObjects(lua_State* L, int first, int last);
  // An array of type objects (a Lua sequence or a System.Type[]); nil is an
  // ArgumentError, as is a null element.
  static TypeList CheckTypeArray(lua_State* L, int pos);
  // A lookup-flags number.
  static std::int32_t CheckFlags(lua_State* L, int pos);
  // The arguments at first.. read for the parameter types (by-ref types by
  // their element type) and converted to them.
  static std::vector<core::Variant> ReadArguments(lua_State* L, int first, const TypeList& types);
  // The object of an object userdata or peer table, else the value itself.
  static core::Variant ReadTarget(lua_State* L, int pos);
  // Pushes the final value of every by-ref slot; how many were pushed.
  static int PushByRefValues(lua_State* L, const TypeList& types, const std::vector<core::Variant>& args);
  // The Lua error for an argument pattern that fits no overload.
  [[noreturn]] static void ThrowNoOverload(lua_State* L, const char* function);
};

}  // namespace moon::lua
