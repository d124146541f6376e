// The object member reader and writer answer an object without peer from
// its class metatable before anything else; these cases make sure the
// short way gives exactly what the full walk gives.
#include <string>

#include "NativeStateFixture.h"
#include "NativeCore.h"

using moon::test::NativeStateFixture;

namespace {

// Registers Game.Base and a derived Game.Thing through the native bridge, keeps one Thing with
// index 4 in the global obj, and reads, writes and calls its members from Lua chunks. Each bound
// function leaves its own trace, a recognisable string or number from the readers and a value in
// lastSet from the setters, so a test can tell which route answered. Base has to be registered
// first because its reference is passed on to Thing, and ThingMetaRef has to be published before a
// script calls New.
int lastSet = 0;

// Takes the class reference from a Lua global because a plain C function cannot see the fixture.
// That number stays on the stack under the new userdata; returning 1 hands only the top value to
// the script.
int NewObject(lua_State* L) {  // Thing.New(index)
  const int32_t index = static_cast<int32_t>(luaL_checkinteger(L, 1));
  lua_getglobal(L, "ThingMetaRef");
  bridge_new_cached_userdata(L, static_cast<int32_t>(lua_tointeger(L, -1)), index);
  return 1;
}
int Method(lua_State* L) {
  lua_pushstring(L, "class method");
  return 1;
}
int GetValue(lua_State* L) {
  lua_pushinteger(L, bridge_object_index_of(L, 1) * 10);
  return 1;
}
int SetValue(lua_State* L) {
  lastSet = static_cast<int>(lua_tointeger(L, 2));
  return 0;
}
int GetBaseValue(lua_State* L) {
  lua_pushstring(L, "base getter");
  return 1;
}
// Negates the value so that a write through the base setter cannot be mistaken for one through
// SetValue: 6 is stored as -6.
int SetBaseValue(lua_State* L) {
  lastSet = -static_cast<int>(lua_tointeger(L, 2));
  return 0;
}
int GetIndexed(lua_State* L) {
  lua_pushfstring(L, "item %d", static_cast<int>(lua_tointeger(L, 2)));
  return 1;
}

class ClassMemberPathsTest : public NativeStateFixture {
 protected:
  void SetUp() override {
    NativeStateFixture::SetUp();
    lastSet = 0;
    // Game.Base (a getter, a setter, .geti) <- Game.Thing (a method, a property).
    bridge_begin_module(L, nullptr);
    ASSERT_EQ(bridge_begin_module(L, "Game"), 1);
    const int baseRef = bridge_begin_class(L, "Base", 0, -1);
    bridge_register_variable(L, "baseValue", GetBaseValue, SetBaseValue);
    bridge_register_function(L, ".geti", GetIndexed);
    bridge_end_class(L);
    thingRef = bridge_begin_class(L, "Thing", baseRef, -1);
    bridge_register_function(L, "New", NewObject);
    bridge_register_function(L, "Method", Method);
    bridge_register_variable(L, "value", GetValue, SetValue);
    bridge_end_class(L);
    bridge_end_module(L);
    bridge_end_module(L);
    lua_settop(L, 0);
    lua_pushinteger(L, thingRef);
    lua_setglobal(L, "ThingMetaRef");
    Run("obj = Game.Thing.New(4)");
  }
  // The flag outlives the Lua state, so it is cleared here even when a test stopped early on a
  // failed assertion.
  void TearDown() override {
    bridge_set_option_flags(moon::lua::native::kOptionMissingMemberError, false);
    NativeStateFixture::TearDown();
  }
  int thingRef = 0;
};

TEST_F(ClassMemberPathsTest, APeerSetOrRemovedAfterClassReadsTakesEffectAtOnce) {
  EXPECT_EQ(Eval("obj:Method()"), "class method");
  EXPECT_EQ(Eval("obj.value"), "40");
  Run("obj.value = 3");
  EXPECT_EQ(lastSet, 3);

  Run("peer = { Method = function() return 'peer method' end, value = 'peer value' } bridge.setpeer(obj, peer)");
  EXPECT_EQ(Eval("obj:Method()"), "peer method");
  EXPECT_EQ(Eval("obj.value"), "peer value");
  EXPECT_EQ(Eval("obj.baseValue"), "base getter");  // not in the peer: the class chain
  Run("obj.value = 'into peer'");
  EXPECT_EQ(Eval("rawget(peer, 'value')"), "into peer");
  // Still 3 from the earlier write: the assignment went into the peer table and the class setter
  // did not run.
  EXPECT_EQ(lastSet, 3);
  EXPECT_EQ(Eval("peer.base:Method()"), "class method");

  Run("bridge.setpeer(obj, nil)");
  EXPECT_EQ(Eval("obj:Method()"), "class method");
  EXPECT_EQ(Eval("obj.value"), "40");
  Run("obj.value = 8");
  EXPECT_EQ(lastSet, 8);
  // Without a peer there is no table to take an unknown key, so the write raises instead of
  // creating a field.
  EXPECT_NE(RunError("obj.fresh = 1").find("field or property fresh does not exist"), std::string::npos);
}

TEST_F(ClassMemberPathsTest, BaseMembersAnswerThroughTheChain) {
  EXPECT_EQ(Eval("obj.baseValue"), "base getter");
  Run("obj.baseValue = 6");
  EXPECT_EQ(lastSet, -6);
  EXPECT_EQ(Eval("obj.missing"), "nil");
  bridge_set_option_flags(moon::lua::native::kOptionMissingMemberError, true);
  EXPECT_NE(RunError("local x = obj.missing").find("field or property missing does not exist"), std::string::npos);
}

TEST_F(ClassMemberPathsTest, NumberKeysNeverReadRawClassEntries) {
  // A raw numeric entry in the class metatable is not a member: numbers go
  // to the nearest .geti up the chain.
  Run("rawset(getmetatable(obj), 2, 'raw entry')");
  EXPECT_EQ(Eval("obj[2]"), "item 2");
  // The string key is looked up on the same metatable that holds the raw entry, so only number
  // keys skip raw entries.
  EXPECT_EQ(Eval("obj.Method ~= nil"), "true");
}

TEST_F(ClassMemberPathsTest, HandlersCalledDirectly) {
  // Extra arguments change nothing; a table is read as a class table.
  EXPECT_EQ(Eval("getmetatable(obj).__index(obj, 'value', 'extra', 'more')"), "40");
  EXPECT_EQ(Eval("getmetatable(obj).__index(Game.Thing, 'Method') ~= nil"), "true");
  EXPECT_EQ(Eval("getmetatable(obj).__index(42, 'Method')"), "nil");
  Run("getmetatable(obj).__newindex(obj, 'value', 9, 'extra')");
  EXPECT_EQ(lastSet, 9);

  // A function whose environment is the registry is still no object.
  lua_pushcfunction(L, Method);
  // lua_setfenv pops the registry value and leaves the function on top, where lua_setglobal takes
  // it.
  lua_pushvalue(L, LUA_REGISTRYINDEX);
  lua_setfenv(L, -2);
  lua_setglobal(L, "registryFn");
  EXPECT_EQ(Eval("getmetatable(obj).__index(registryFn, 'Method')"), "nil");
  bridge_set_option_flags(moon::lua::native::kOptionMissingMemberError, true);
  EXPECT_EQ(Eval("getmetatable(obj).__index(registryFn, 'Method')"), "nil");
  // Reads from a value that is no object give nil even with the option on, whereas writes raise.
  EXPECT_NE(RunError("getmetatable(obj).__newindex(registryFn, 'value', 1)").find("field or property value does not exist"),
            std::string::npos);
}

TEST_F(ClassMemberPathsTest, TheNullObjectRaisesOnMissingMembersOnly) {
  // Index 1 stands for the null object: members the class has still answer, and only unknown names
  // raise.
  Run("null = Game.Thing.New(1)");
  EXPECT_EQ(Eval("null:Method()"), "class method");
  EXPECT_NE(RunError("local x = null.anything").find("attemp to index anything on a nil value"), std::string::npos);
  EXPECT_NE(RunError("null.anything = 1").find("attemp to index anything on a nil value"), std::string::npos);
}

}  // namespace
