#include "lua/native/LpegGuard.h"

#include <cstdint>

extern "C" int luaopen_lpeg(lua_State* L);

namespace {

// The registry name of the metatable of lpeg patterns.
constexpr const char* kPatternMetatable = "lpeg-pattern";

// LuaJIT refuses userdata of 2 GB and more: a tree of 2^28 nodes of 8 bytes
// cannot exist, so refusing what would need one loses no pattern.
constexpr std::int64_t kMaxTreeNodes = std::int64_t{1} << 28;

// Which arguments of a guarded function lpeg turns into patterns (bit 0
// for argument 1), and whether argument 2 is a repetition count.
constexpr int kArg1 = 1;
constexpr int kArg2 = 2;
constexpr int kRepetition = 4;

struct Guard {
  const char* name;
  int args;
};

constexpr Guard kModuleGuards[] = {
    {"P", kArg1},  {"B", kArg1},  {"C", kArg1},  {"Cs", kArg1},    {"Ct", kArg1},    {"Cg", kArg1},
    {"Cf", kArg1}, {"Cmt", kArg1}, {"match", kArg1}, {"ptree", kArg1}, {"pcode", kArg1},
};
constexpr Guard kMetatableGuards[] = {
    {"__add", kArg1 | kArg2}, {"__sub", kArg1 | kArg2}, {"__mul", kArg1 | kArg2}, {"__div", kArg1},
    {"__len", kArg1},         {"__unm", kArg1},         {"__pow", kArg1 | kRepetition},
};

// A number as lpeg reads it: lua_tointeger, then the low 32 bits as an int.
std::int64_t AsLpegInt(lua_State* L, int pos) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(lua_tointeger(L, pos)));
}

// A number pattern n becomes a tree of about 2|n| nodes.
void CheckNumberPattern(lua_State* L, int pos) {
  if (lua_type(L, pos) != LUA_TNUMBER) return;
  const std::int64_t n = AsLpegInt(L, pos);
  if (n <= -kMaxTreeNodes / 2 || n >= kMaxTreeNodes / 2) luaL_argerror(L, pos, "pattern too large");
}

// p^n makes a tree of (n + 1) * (size + 1) nodes, or -n * (size + 3) for a
// negative n, size being the node count of p. The pattern userdata holds
// its 8-byte nodes after a small header, so its length bounds their count.
void CheckRepetition(lua_State* L) {
  if (!lua_isnumber(L, 2)) return;  // lpeg raises its own error
  luaL_checkudata(L, 1, kPatternMetatable);
  const std::int64_t size = static_cast<std::int64_t>(lua_objlen(L, 1) / 8);
  const std::int64_t n = AsLpegInt(L, 2);
  const std::int64_t nodes = n >= 0 ? (n + 1) * (size + 1) : -n * (size + 3);
  if (nodes >= kMaxTreeNodes) luaL_argerror(L, 2, "repetition too large");
}

// Upvalue 1: the lpeg function; upvalue 2: its guard bits.
int Guarded(lua_State* L) {
  const auto args = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
  if (args & kArg1) CheckNumberPattern(L, 1);
  if (args & kArg2) CheckNumberPattern(L, 2);
  if (args & kRepetition) {
    // lpeg would make any other first operand a pattern; make it one here
    // so that its size is known.
    if (lua_type(L, 1) != LUA_TUSERDATA) {
      lua_getfield(L, LUA_REGISTRYINDEX, kPatternMetatable);
      lua_getfield(L, -1, "__index");
      lua_getfield(L, -1, "P");
      lua_pushvalue(L, 1);
      lua_call(L, 1, 1);
      lua_replace(L, 1);
      lua_pop(L, 2);
    }
    CheckRepetition(L);
  }
  const int top = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, top, LUA_MULTRET);
  return lua_gettop(L);
}

template <std::size_t N>
void GuardFunctions(lua_State* L, int table, const Guard (&guards)[N]) {
  for (const Guard& guard : guards) {
    lua_getfield(L, table, guard.name);
    if (!lua_iscfunction(L, -1)) {
      lua_pop(L, 1);
      continue;
    }
    lua_pushinteger(L, guard.args);
    lua_pushcclosure(L, Guarded, 2);
    lua_setfield(L, table, guard.name);
  }
}

}  // namespace

extern "C" int luaopen_lpeg_guarded(lua_State* L) {
  luaopen_lpeg(L);
  const int module = lua_gettop(L);
  GuardFunctions(L, module, kModuleGuards);
  lua_getfield(L, LUA_REGISTRYINDEX, kPatternMetatable);
  if (lua_istable(L, -1)) GuardFunctions(L, lua_gettop(L), kMetatableGuards);
  lua_settop(L, module);
  return 1;
}
