// Value types cross as script tables built and read by the base script's
// cached New/Get functions: one raw registry read and one call each.
#include "lua/native/Bridge.h"
#include "NativeCore.h"

using namespace moon::lua::native;

namespace {

// The function has to lie below its arguments for lua_call, so callers push the slot first. The
// calls are unprotected: an error in the script function propagates to the bridge's caller.
inline void PushSlot(lua_State* L, int slot) { lua_rawgeti(L, LUA_REGISTRYINDEX, slot); }

// Calls Get(value) for `count` results, narrowing each to float.
void ReadFloats(lua_State* L, int slot, int index, float* out[], int count) {
  // Resolved before anything is pushed; afterwards -1 would name the Get function instead of the
  // value.
  const int pos = AbsIndex(L, index);
  PushSlot(L, slot);
  lua_pushvalue(L, pos);
  lua_call(L, 1, count);
  // The results lie in order below the top: with count 3 they are at -3, -2 and -1. lua_call fills
  // missing results with nil, which lua_tonumber reads as 0.
  for (int i = 0; i < count; ++i) {
    *out[i] = static_cast<float>(lua_tonumber(L, i - count));
  }
  lua_pop(L, count);
}

}  // namespace

extern "C" {

void bridge_push_vector2(lua_State* L, float x, float y) {
  PushSlot(L, kSlotVector2New);
  lua_pushnumber(L, x);
  lua_pushnumber(L, y);
  lua_call(L, 2, 1);
}

void bridge_push_vector3(lua_State* L, float x, float y, float z) {
  PushSlot(L, kSlotVector3New);
  lua_pushnumber(L, x);
  lua_pushnumber(L, y);
  lua_pushnumber(L, z);
  lua_call(L, 3, 1);
}

// Shared by the four-component types; leaves the one value that New returns on the stack.
static void PushFour(lua_State* L, int slot, float a, float b, float c, float d) {
  PushSlot(L, slot);
  lua_pushnumber(L, a);
  lua_pushnumber(L, b);
  lua_pushnumber(L, c);
  lua_pushnumber(L, d);
  lua_call(L, 4, 1);
}

void bridge_push_vector4(lua_State* L, float x, float y, float z, float w) {
  PushFour(L, kSlotVector4New, x, y, z, w);
}

void bridge_push_quaternion(lua_State* L, float x, float y, float z, float w) {
  PushFour(L, kSlotQuaternionNew, x, y, z, w);
}

void bridge_push_color(lua_State* L, float r, float g, float b, float a) {
  PushFour(L, kSlotColorNew, r, g, b, a);
}

// The mask is signed, so one with bit 31 set reaches New as a negative number.
void bridge_push_layermask(lua_State* L, int32_t mask) {
  PushSlot(L, kSlotLayerMaskNew);
  lua_pushnumber(L, mask);
  lua_call(L, 1, 1);
}

void bridge_read_vector2(lua_State* L, int index, float* x, float* y) {
  // The pointers must follow the order in which Get returns the components.
  float* out[] = {x, y};
  ReadFloats(L, kSlotVector2Get, index, out, 2);
}

void bridge_read_vector3(lua_State* L, int index, float* x, float* y, float* z) {
  float* out[] = {x, y, z};
  ReadFloats(L, kSlotVector3Get, index, out, 3);
}

void bridge_read_vector4(lua_State* L, int index, float* x, float* y, float* z, float* w) {
  float* out[] = {x, y, z, w};
  ReadFloats(L, kSlotVector4Get, index, out, 4);
}

void bridge_read_quaternion(lua_State* L, int index, float* x, float* y, float* z, float* w) {
  float* out[] = {x, y, z, w};
  ReadFloats(L, kSlotQuaternionGet, index, out, 4);
}

void bridge_read_color(lua_State* L, int index, float* r, float* g, float* b, float* a) {
  float* out[] = {r, g, b, a};
  ReadFloats(L, kSlotColorGet, index, out, 4);
}

int32_t bridge_read_layermask(lua_State* L, int index) {
  const int pos = AbsIndex(L, index);
  // A plain number, or a string that converts to one, is taken as the mask itself without calling
  // Get.
  if (lua_isnumber(L, pos)) return static_cast<int32_t>(lua_tointeger(L, pos));
  PushSlot(L, kSlotLayerMaskGet);
  lua_pushvalue(L, pos);
  lua_call(L, 1, 1);
  const int32_t mask = static_cast<int32_t>(lua_tointeger(L, -1));
  lua_pop(L, 1);
  return mask;
}

// Asks the script function for the value's type code and leaves the stack as it was.
int32_t bridge_get_value_type(lua_State* L, int index) {
  const int pos = AbsIndex(L, index);
  PushSlot(L, kSlotGetLuaValueType);
  lua_pushvalue(L, pos);
  lua_call(L, 1, 1);
  // A result that is not a number raises an error here, whereas the layer mask reader turns it
  // into 0.
  const int32_t code = static_cast<int32_t>(luaL_checknumber(L, -1));
  lua_pop(L, 1);
  return code;
}

}  // extern "C"
