#include "lua/interop/LuaContext.h"

#include "lua/interop/LuaError.h"

namespace moon::lua {

namespace {

constexpr const char* kNoContext = "no Lua context is attached to this Lua state";

}  // namespace

LuaContext::LuaContext() = default;

LuaContext::~LuaContext() {
  // Still attached to a live state: leave it without a context rather than
  // with a dangling one.
  if (block_) *block_ = nullptr;
  ForgetCachedState();
}

void LuaContext::AttachTo(lua_State* L) {
  // A context belongs to one state: the one it was attached to loses it.
  if (block_) {
    *block_ = nullptr;
    block_ = nullptr;
  }
  ForgetCachedState();
  ::lua_rawgeti(L, LUA_REGISTRYINDEX, kRegistrySlot);
  if (void* old = ::lua_touserdata(L, -1)) {
    // Another context held the slot: it no longer belongs to this state.
    if (LuaContext* previous = *static_cast<LuaContext**>(old); previous && previous != this) {
      previous->block_ = nullptr;
      previous->ForgetCachedState();
    }
    *static_cast<LuaContext**>(old) = nullptr;
  }
  ::lua_settop(L, -2);
  // A full userdata with a __gc, so that closing the state reaches us.
  auto** block = static_cast<LuaContext**>(::lua_newuserdata(L, sizeof(LuaContext*)));
  *block = this;
  ::lua_createtable(L, 0, 1);
  ::lua_pushcfunction(L, &LuaContext::OnStateClosed);
  ::lua_setfield(L, -2, "__gc");
  ::lua_setmetatable(L, -2);
  ::lua_rawseti(L, LUA_REGISTRYINDEX, kRegistrySlot);
  block_ = block;
  cachedState_ = L;
  cachedContext_ = this;
}

void LuaContext::DetachFrom(lua_State* L) {
  if (Find(L) != this || !block_) return;
  *block_ = nullptr;
  block_ = nullptr;
  // The native core keeps its reserved slots non-nil.
  ::lua_pushinteger(L, kRegistrySlot);
  ::lua_rawseti(L, LUA_REGISTRYINDEX, kRegistrySlot);
  ForgetCachedState();
}

LuaContext& LuaContext::Get(lua_State* L) {
  if (LuaContext* context = Find(L)) return *context;
  throw LuaError(kNoContext, nullptr, 2);
}

int LuaContext::OnStateClosed(lua_State* L) {
  // Scripts can reach this finalizer through the registry: only the block in
  // the context slot counts.
  if (::lua_type(L, 1) != LUA_TUSERDATA) return 0;
  ::lua_rawgeti(L, LUA_REGISTRYINDEX, kRegistrySlot);
  const bool ours = ::lua_rawequal(L, 1, -1) != 0;
  ::lua_pop(L, 1);
  if (!ours) return 0;
  auto* context = *static_cast<LuaContext**>(::lua_touserdata(L, 1));
  if (!context) return 0;
  // Objects finalized after this block still find the context through the
  // slot; only what must not outlive the state goes now.
  context->lastError_ = nullptr;
  context->block_ = nullptr;
  context->ForgetCachedState();
  return 0;
}

void LuaContext::ForgetCachedState() {
  if (cachedContext_ != this) return;
  cachedState_ = nullptr;
  cachedContext_ = nullptr;
}

}  // namespace moon::lua
