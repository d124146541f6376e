/*
 * Adds engine helpers to a Lua state by writing into its global tables. Each of OpenNoise,
 * OpenLayers and RegisterGetter sets a LuaTopGuard first, then puts its table on the stack and
 * fills in fields. The class tables must exist before noise and the `out` getters are registered,
 * while the layer table is created on demand. PerlinNoise and GetOutHolder run later, when a
 * script calls the function or reads the field.
 */
#include "lua/runtime/LuaEngineLibs.h"

#include <memory>
#include <string>

#include "engine/input/Touch.h"
#include "engine/math/Bounds.h"
#include "engine/math/Color.h"
#include "engine/math/LayerMask.h"
#include "engine/math/Mathf.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Ray.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"
#include "engine/math/Vector4.h"
#include "engine/physics/RaycastHit.h"
#include "lua/interop/EngineValueTypes.h"
#include "lua/interop/LuaApi.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/LuaGuard.h"
#include "lua/interop/LuaStack.h"
#include "lua/interop/LuaStackBalance.h"
#include "lua/interop/LuaTopGuard.h"
#include "lua/native/Bridge.h"
#include "lua/native/Trampoline.h"
#include "lua/runtime/OutParameterHolder.h"

namespace moon::lua {

namespace {

// Fetches a global that must be a table and leaves it on top.
void PushGlobalTable(lua_State* L, const char* name) {
  ::lua_getfield(L, LUA_GLOBALSINDEX, name);
  // The wrong value is still on the stack when this throws; both callers set their LuaTopGuard
  // beforehand to cover that.
  if (::lua_type(L, -1) != LUA_TTABLE) throw LuaError("the global table " + std::string(name) + " does not exist");
}

}  // namespace

int LuaEngineLibs::PerlinNoise(lua_State* L) {
  return LuaGuard::Run(L, [L] {
    MOON_LUA_STACK_CHECK(L, 1);
    const auto x = LuaConvert<float>::Check(L, 1);
    const auto y = LuaConvert<float>::Check(L, 2);
    ::lua_pushnumber(L, engine::Mathf::PerlinNoise(x, y));
    return 1;
  });
}

// It ignores its arguments; the variable registration wraps it in the
// trampoline, so even a failed allocation reaches the script as a Lua error.
template <class T>
int LuaEngineLibs::GetOutHolder(lua_State* L) {
  return LuaGuard::Run(L, [L] {
    MOON_LUA_STACK_CHECK(L, 1);
    // A new holder for each read keeps two out values of one type apart: `Vector3.out,
    // Vector3.out` yields two separate holders.
    LuaStack::PushNewUserData(L, std::make_shared<OutParameterHolder<T>>());
    return 1;
  });
}

void LuaEngineLibs::OpenNoise(lua_State* L) {
  LuaTopGuard guard(L, ::lua_gettop(L));
  PushGlobalTable(L, kNoiseTable);
  ::lua_pushstring(L, kNoiseField);
  // With key and function pushed the table is at -3, and the raw set bypasses any __newindex on
  // it.
  native::PushWrapped<&PerlinNoise>(L);
  ::lua_rawset(L, -3);
}

void LuaEngineLibs::OpenLayers(lua_State* L) {
  LuaTopGuard guard(L, ::lua_gettop(L));
  if (!::bridge_create_table_path(L, kLayerTablePath, 0))
    throw LuaError("the layer table " + std::string(kLayerTablePath) + " cannot be created");
  for (int layer = 0; layer < engine::LayerMask::kLayerCount; ++layer) {
    const std::string name = engine::LayerMask::LayerToName(layer);
    // Unnamed layers are skipped, or they would all land under the empty key.
    if (name.empty()) continue;
    ::lua_pushlstring(L, name.data(), name.size());
    ::lua_pushnumber(L, layer);
    ::lua_rawset(L, -3);
  }
}

void LuaEngineLibs::RegisterGetter(lua_State* L, const char* globalName, lua_CFunction getter) {
  LuaTopGuard guard(L, ::lua_gettop(L));
  // The table must be on top for the bridge call; passing no setter is what makes the field
  // read-only.
  PushGlobalTable(L, globalName);
  ::bridge_register_variable(L, kHolderField, getter, nullptr);
}

// A missing table throws and stops the sequence: without Ray, the first five getters stay
// registered and the rest are not.
void LuaEngineLibs::RegisterOutGetters(lua_State* L) {
  RegisterGetter(L, "Vector3", &GetOutHolder<engine::Vector3>);
  RegisterGetter(L, "Vector2", &GetOutHolder<engine::Vector2>);
  RegisterGetter(L, "Vector4", &GetOutHolder<engine::Vector4>);
  RegisterGetter(L, "Color", &GetOutHolder<engine::Color>);
  RegisterGetter(L, "Quaternion", &GetOutHolder<engine::Quaternion>);
  RegisterGetter(L, "Ray", &GetOutHolder<engine::Ray>);
  RegisterGetter(L, "Bounds", &GetOutHolder<engine::Bounds>);
  RegisterGetter(L, "RaycastHit", &GetOutHolder<engine::RaycastHit>);
  RegisterGetter(L, "Touch", &GetOutHolder<engine::Touch>);
  RegisterGetter(L, "LayerMask", &GetOutHolder<engine::LayerMask>);
}

}  // namespace moon::lua
