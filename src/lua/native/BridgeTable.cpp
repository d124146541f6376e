// The script-visible `bridge` and `Mathf` tables.
#include <sys/time.h>

#include <cmath>
#include <cstdint>

#include "lua/native/Bridge.h"
#include "NativeCore.h"

using namespace moon::lua::native;

namespace {

// Wall-clock seconds with a microsecond fraction. The value can jump when the system clock is set,
// so differences are not guaranteed to be positive.
int GetTime(lua_State* L) {
  timeval tv;
  gettimeofday(&tv, nullptr);
  lua_pushnumber(L, static_cast<lua_Number>(tv.tv_sec) + static_cast<lua_Number>(tv.tv_usec) / 1000000.0);
  return 1;
}

// Describes the last argument. Values left below the result need no cleanup, because Lua takes
// only the top one.
int TypeName(lua_State* L) {
  const int pos = lua_gettop(L);
  if (pos == 0) {
    lua_pushstring(L, "[no object]");
    return 1;
  }
  switch (lua_type(L, pos)) {
    case LUA_TUSERDATA:
      if (!lua_getmetatable(L, pos)) {
        lua_pushstring(L, "userdata");
        return 1;
      }
      lua_pushstring(L, ".name");
      lua_rawget(L, -2);
      // The placeholder goes above the unusable value, so the top is a string either way.
      if (lua_type(L, -1) != LUA_TSTRING) lua_pushstring(L, "[undefined]");
      return 1;
    case LUA_TTABLE:
      if (!lua_getmetatable(L, pos)) {
        lua_pushstring(L, "table");
        return 1;
      }
      lua_pushstring(L, "class ");
      lua_pushstring(L, ".name");
      lua_rawget(L, -3);
      lua_concat(L, 2);  // a metatable without ".name" raises, as documented
      return 1;
    default:
      lua_pushstring(L, luaL_typename(L, pos));
      return 1;
  }
}

int SetPeer(lua_State* L) {
  if (lua_type(L, -2) != LUA_TUSERDATA) {
    return luaL_error(L, "Invalid argument #1 to setpeer: userdata expected.");
  }
  // Positions count from the top: the last two arguments are the userdata and its peer.
  const int ud = lua_gettop(L) - 1;
  const int peer = ud + 1;
  if (lua_isnil(L, peer)) {
    // The registry as environment is the mark for "no peer"; GetPeer and the class member handlers
    // compare against it.
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    lua_setfenv(L, ud);
    return 0;
  }
  if (!lua_istable(L, peer)) {
    return luaL_error(L, "Invalid argument #2 to setpeer: table or nil expected.");
  }
  lua_pushvalue(L, peer);
  lua_setfenv(L, ud);
  // The peer's "base" becomes a proxy table that holds the userdata under PeerKey. A peer given to
  // a second userdata has its "base" overwritten.
  lua_createtable(L, 0, 1);
  lua_pushlightuserdata(L, PeerKey());
  lua_pushvalue(L, ud);
  lua_rawset(L, -3);
  lua_rawgeti(L, LUA_REGISTRYINDEX, kSlotPeerProxyMeta);
  lua_setmetatable(L, -2);
  lua_pushstring(L, "base");
  // The proxy was built first, so the key is moved beneath it to give rawset its key, value order.
  lua_insert(L, -2);
  lua_rawset(L, peer);
  return 0;
}

int GetPeer(lua_State* L) {
  const int pos = lua_gettop(L);
  if (pos == 0) {
    lua_pushnil(L);
    return 1;
  }
  // Values without an environment, such as tables, yield nil here and so report no peer.
  lua_getfenv(L, pos);
  if (lua_rawequal(L, -1, LUA_REGISTRYINDEX)) {
    lua_pushnil(L);
  }
  return 1;
}

// Looks a name up along the metatable chain without calling anything: each level is tried for a
// raw function, then for an entry in its getter table. A property therefore returns its getter,
// not its value.
int GetFunction(lua_State* L) {
  lua_settop(L, 2);
  if (!lua_getmetatable(L, 1)) {
    lua_pushnil(L);
    return 1;
  }
  for (int steps = 0;; CountChainStep(L, steps, false)) {
    const int meta = lua_gettop(L);
    lua_pushvalue(L, 2);
    lua_rawget(L, meta);
    if (lua_isfunction(L, -1)) return 1;
    lua_pop(L, 1);
    lua_pushlightuserdata(L, GetterTableKey());
    lua_rawget(L, meta);
    if (lua_istable(L, -1)) {
      lua_pushvalue(L, 2);
      lua_rawget(L, -2);
      if (!lua_isnil(L, -1)) return 1;
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (!lua_getmetatable(L, meta)) {
      lua_pushnil(L);
      return 1;
    }
    // The parent drops into the slot of the level just searched, so the stack does not grow with
    // the depth of the chain.
    lua_remove(L, meta);
  }
}

// Stores a fresh table under the accessor key and returns it for the script to fill. Calling it
// again replaces the earlier table along with its accessors. The light userdata key cannot clash
// with a member name.
int InitAccessorTable(lua_State* L, void* key) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_newtable(L);
  lua_pushlightuserdata(L, key);
  lua_pushvalue(L, -2);
  lua_rawset(L, 1);
  return 1;
}

int InitSet(lua_State* L) { return InitAccessorTable(L, SetterTableKey()); }
int InitGet(lua_State* L) { return InitAccessorTable(L, GetterTableKey()); }

const luaL_Reg kBridgeFunctions[] = {
    {"gettime", GetTime},         {"typename", TypeName}, {"setpeer", SetPeer},
    {"getpeer", GetPeer},         {"getfunction", GetFunction},
    {"initset", InitSet},         {"initget", InitGet},   {nullptr, nullptr},
};

// ---- Mathf -------------------------------------------------------------------

// 64-bit two's complement arithmetic that wraps at the ends of the range
// (-2^63 - 1 is 2^63 - 1), where signed overflow would be undefined.
int64_t WrappingAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t WrappingSub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

int64_t NextPowerOfTwoBits(int64_t n) {
  // Only shifts up to 16 are folded in, as scripts have always seen it; the
  // result is exact below 2^32.
  int64_t m = WrappingSub(n, 1);
  // Copies the highest set bit into the bits below it. For 9, m starts as 8 (1000), ends as 15
  // (1111), and adding one gives 16. The earlier subtraction keeps exact powers: 8 becomes 7, then
  // 8 again.
  m |= m >> 16;
  m |= m >> 8;
  m |= m >> 4;
  m |= m >> 2;
  m |= m >> 1;
  return WrappingAdd(m, 1);
}

int NextPowerOfTwo(lua_State* L) {
  const int64_t n = luaL_checkinteger(L, 1);
  lua_pushnumber(L, static_cast<lua_Number>(NextPowerOfTwoBits(n)));
  return 1;
}

int ClosestPowerOfTwo(lua_State* L) {
  const int64_t n = luaL_checkinteger(L, 1);
  const int64_t p = NextPowerOfTwoBits(n);
  const int64_t q = p >> 1;
  // Ties go up: 6 lies 2 from both 4 and 8 and gives 8, while 5 gives 4.
  lua_pushnumber(L, static_cast<lua_Number>(WrappingSub(n, q) < WrappingSub(p, n) ? q : p));
  return 1;
}

int IsPowerOfTwo(lua_State* L) {
  const int64_t n = luaL_checkinteger(L, 1);
  // Subtracting one flips the lowest set bit and those below, so the AND is zero when no higher
  // bit is set: 8 & 7 is 0, 6 & 5 is 4. Zero also yields true.
  lua_pushboolean(L, (n & WrappingSub(n, 1)) == 0);
  return 1;
}

int GammaToLinearSpace(lua_State* L) {
  double x = luaL_checknumber(L, 1);
  // The constants are floats widened to double; plain double literals would shift the threshold
  // and the results slightly.
  if (x <= static_cast<double>(0.04045f)) {
    lua_pushnumber(L, x / static_cast<double>(12.92f));
    return 1;
  }
  // From 1.0 upward the offset and scale are skipped and the bare power applies; both forms give
  // about 1 at 1.0.
  if (x < 1.0) x = (x + static_cast<double>(0.055f)) / static_cast<double>(1.055f);
  lua_pushnumber(L, std::pow(x, static_cast<double>(2.4f)));
  return 1;
}

int LinearToGammaSpace(lua_State* L) {
  const double x = luaL_checknumber(L, 1);
  if (x <= 0.0) {
    lua_pushnumber(L, 0.0);
    return 1;
  }
  if (x <= static_cast<double>(0.0031308f)) {
    lua_pushnumber(L, x * static_cast<double>(12.92f));
    return 1;
  }
  // Computed in float, unlike the reverse conversion, so a round trip is only approximate.
  const float a = std::pow(static_cast<float>(x), 0.41666f);
  lua_pushnumber(L, x > 1.0 ? a : a * 1.055f - 0.055f);
  return 1;
}

// Non-numeric arguments count as 0 because lua_tonumber does not raise. (3, 4, 0) has length 5 and
// gives about (0.6, 0.8, 0).
int Normalize(lua_State* L) {
  const float x = static_cast<float>(lua_tonumber(L, 1));
  const float y = static_cast<float>(lua_tonumber(L, 2));
  const float z = static_cast<float>(lua_tonumber(L, 3));
  const float m = std::sqrt(x * x + y * y + z * z);
  if (m == 1.0f) {
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    lua_pushnumber(L, z);
  } else if (m > 0.00001f) {
    lua_pushnumber(L, x / m);
    lua_pushnumber(L, y / m);
    lua_pushnumber(L, z / m);
  } else {
    // Vectors too short to divide by reliably become zero; a NaN length fails both comparisons and
    // ends here too.
    lua_pushnumber(L, 0);
    lua_pushnumber(L, 0);
    lua_pushnumber(L, 0);
  }
  return 3;
}

const luaL_Reg kMathfFunctions[] = {
    {"NextPowerOfTwo", NextPowerOfTwo},
    {"ClosestPowerOfTwo", ClosestPowerOfTwo},
    {"IsPowerOfTwo", IsPowerOfTwo},
    {"GammaToLinearSpace", GammaToLinearSpace},
    {"LinearToGammaSpace", LinearToGammaSpace},
    {"Normalize", Normalize},
    {nullptr, nullptr},
};

}  // namespace

namespace moon::lua::native {

void OpenBridgeTables(lua_State* L) {
  luaL_register(L, "Mathf", kMathfFunctions);
  lua_pop(L, 1);
  luaL_register(L, "bridge", kBridgeFunctions);
  lua_pop(L, 1);
  lua_getfield(L, LUA_GLOBALSINDEX, "bridge");
  lua_pushstring(L, "gettag");
  // These are the keys initget and initset store under, so scripts can reach an accessor table
  // through bridge.gettag or bridge.settag.
  lua_pushlightuserdata(L, GetterTableKey());
  lua_rawset(L, -3);
  lua_pushstring(L, "settag");
  lua_pushlightuserdata(L, SetterTableKey());
  lua_rawset(L, -3);
  lua_pushstring(L, "version");
  lua_pushstring(L, "1.0.5");
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

}  // namespace moon::lua::native
