// LuaEngineLibs: the engine functions and tables a new state gets beside
// the bound classes: Perlin noise on the Mathf table, the table of layer
// names, and the read-only `out` field of the engine value-type tables that
// hands scripts a fresh out-parameter holder of that type.
#pragma once

#include <lua.hpp>

namespace moon::lua {

class LuaEngineLibs {
 public:
  LuaEngineLibs() = delete;

  static constexpr const char* kNoiseTable = "Mathf";
  static constexpr const char* kNoiseField = "PerlinNoise";
  static constexpr const char* kLayerTablePath = "Layer";
  static constexpr const char* kHolderField = "out";

  // Mathf.PerlinNoise(x, y) under the error trampoline. LuaError when the
  // Mathf table is missing. The stack is left as it was.
  static void OpenNoise(lua_State* L);
  // Layer[name] = number for every named layer 0..31; a name shared by two
  // layers keeps the higher number.
  static void OpenLayers(lua_State* L);
  // The class table `globalName` gains `out`, read through `getter`.
  // LuaError when the global is not a table.
  static void RegisterGetter(lua_State* L, const char* globalName, lua_CFunction getter);
  // The ten holder getters, on Vector3, Vector2, Vector4, Color, Quaternion,
  // Ray, Bounds, RaycastHit, Touch and LayerMask in this order.
  static void RegisterOutGetters(lua_State* L);

  // The Lua C functions themselves.
  static int PerlinNoise(lua_State* L);
  template <class T>
  static int GetOutHolder(lua_State* L);
};

}  // namespace moon::lua
