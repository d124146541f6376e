// A state's context: every thread of the state finds it, and it never
// outlives its attachment, in whichever order the state and the context go.
#include "lua/interop/LuaContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include <lua.hpp>

#include "lua/interop/LuaError.h"
#include "lua/native/Bridge.h"

namespace moon::lua {
namespace {

lua_State* OpenState() {
  lua_State* L = luaL_newstate();
  bridge_open_runtime(L);
  return L;
}

TEST(LuaContextTest, EveryThreadOfTheStateFindsItsOwnContext) {
  lua_State* a = OpenState();
  lua_State* b = OpenState();
  LuaContext first;
  LuaContext second;
  EXPECT_EQ(LuaContext::Find(a), nullptr);
  EXPECT_THROW(LuaContext::Get(a), LuaError);
  first.AttachTo(a);
  second.AttachTo(b);
  // b was attached last; a is found through its registry slot.
  EXPECT_EQ(LuaContext::Find(a), &first);
  EXPECT_EQ(LuaContext::Find(b), &second);
  lua_State* thread = lua_newthread(a);
  lua_State* nested = lua_newthread(thread);
  EXPECT_EQ(LuaContext::Find(thread), &first);
  EXPECT_EQ(LuaContext::Find(nested), &first);
  EXPECT_EQ(&LuaContext::Get(nested), &first);

  // Detaching only detaches the context that is attached.
  second.DetachFrom(a);
  EXPECT_EQ(LuaContext::Find(a), &first);
  first.DetachFrom(a);
  EXPECT_EQ(LuaContext::Find(a), nullptr);
  EXPECT_EQ(LuaContext::Find(thread), nullptr);
  // Attaching again, or another context in its place.
  second.AttachTo(a);
  EXPECT_EQ(LuaContext::Find(thread), &second);
  EXPECT_EQ(LuaContext::Find(b), nullptr);  // a context belongs to one state
  lua_close(a);
  lua_close(b);
}

TEST(LuaContextTest, TheStateAndTheContextMayGoInEitherOrder) {
  // The state closes first: its last error goes with it; the context stays
  // usable and is destroyed later.
  lua_State* L = OpenState();
  auto context = std::make_unique<LuaContext>();
  context->AttachTo(L);
  context->SetLastError(std::make_exception_ptr(std::runtime_error("pending")));
  lua_close(L);
  EXPECT_FALSE(context->HasLastError());
  context.reset();

  // The context goes first: the state is left without one, not with a
  // dangling one, and closes cleanly.
  L = OpenState();
  context = std::make_unique<LuaContext>();
  context->AttachTo(L);
  context.reset();
  EXPECT_EQ(LuaContext::Find(L), nullptr);
  lua_State* thread = lua_newthread(L);
  EXPECT_EQ(LuaContext::Find(thread), nullptr);
  lua_close(L);
}

}  // namespace
}  // namespace moon::lua
