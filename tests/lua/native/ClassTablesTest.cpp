// Module, class, enum and static-library tables built through the native
// registration entry points, as scripts see them.
#include <string>

#include "NativeStateFixture.h"
#include "ModulePath.h"
#include "NativeCore.h"

using moon::test::NativeStateFixture;
namespace native = moon::lua::native;

namespace {

// Builds a module Game holding two classes, an enum and a static library, then checks lookups,
// caching, errors and stack effects both from Lua chunks and from direct bridge calls. SetUp nests
// the begin and end calls, and what is registered between a pair lands in the table that pair has
// open. The bound C functions report through the two counters here, which live outside the fixture
// and are therefore zeroed before each test. Tests that drop the stack without the matching end
// calls have to reset the module path themselves.
int enumGetterCalls = 0;
int lastSetValue = 0;

int NewObject(lua_State* L) {  // Thing.New(index)
  const int32_t index = static_cast<int32_t>(luaL_checkinteger(L, 1));
  lua_getglobal(L, "ThingMetaRef");
  bridge_new_cached_userdata(L, static_cast<int32_t>(lua_tointeger(L, -1)), index);
  return 1;
}
int StaticAdd(lua_State* L) {
  lua_pushnumber(L, luaL_checknumber(L, 1) + luaL_checknumber(L, 2));
  return 1;
}
// Ten times the object index, so the result also shows which object was read: index 7 gives 70,
// index 3 gives 30.
int GetValue(lua_State* L) {
  lua_pushinteger(L, bridge_object_index_of(L, 1) * 10);
  return 1;
}
// Reads argument 2, which is the new value when called as a property setter but the key when
// called as .seti.
int SetValue(lua_State* L) {
  lastSetValue = static_cast<int>(lua_tointeger(L, 2));
  return 0;
}
int GetIndexed(lua_State* L) {
  lua_pushfstring(L, "item %d", static_cast<int>(lua_tointeger(L, 2)));
  return 1;
}
// Counts its calls so that a test can tell a cached enum value from one computed again.
int EnumRed(lua_State* L) {
  ++enumGetterCalls;
  lua_pushinteger(L, 1);
  return 1;
}
int StaticVersion(lua_State* L) {
  lua_pushstring(L, "v2");
  return 1;
}
// The library table arrives as argument 1 and the assigned value as argument 2, the same layout as
// an object setter.
int StaticSetVersion(lua_State* L) {
  lastSetValue = static_cast<int>(lua_tointeger(L, 2));
  return 0;
}

class ClassTablesTest : public NativeStateFixture {
 protected:
  void SetUp() override {
    NativeStateFixture::SetUp();
    enumGetterCalls = 0;
    lastSetValue = 0;
    // Game.Base with a static function, Game.Thing deriving from it.
    bridge_begin_module(L, nullptr);
    ASSERT_EQ(bridge_begin_module(L, "Game"), 1);
    baseRef = bridge_begin_class(L, "Base", 0, -1);
    bridge_register_function(L, "Add", StaticAdd);
    bridge_register_constant(L, "Limit", 99);
    bridge_end_class(L);
    thingRef = bridge_begin_class(L, "Thing", baseRef, -1);
    bridge_register_function(L, "New", NewObject);
    bridge_register_variable(L, "value", GetValue, SetValue);
    // No getter is given, so reads behave like those of a missing member while writes still reach
    // SetValue.
    bridge_register_variable(L, "writeOnly", nullptr, SetValue);
    bridge_end_class(L);
    bridge_begin_enum(L, "Colour");
    // No setter is given: assigning to an enum value has to raise.
    bridge_register_variable(L, "Red", EnumRed, nullptr);
    bridge_end_enum(L);
    bridge_begin_static_lib(L, "Util");
    bridge_register_function(L, "Add", StaticAdd);
    bridge_register_variable(L, "version", StaticVersion, StaticSetVersion);
    bridge_end_static_lib(L);
    bridge_end_module(L);
    bridge_end_module(L);
    // Every begin call must have been matched by an end that removed what it pushed; a leftover
    // here would shift the absolute stack positions the tests use.
    ASSERT_EQ(lua_gettop(L), 0);
    lua_pushinteger(L, thingRef);
    lua_setglobal(L, "ThingMetaRef");
  }
  void SetOption(bool on) { bridge_set_option_flags(native::kOptionMissingMemberError, on); }
  // The option must go back to off before the next test, since it is not part of the Lua state
  // that the base class tears down.
  void TearDown() override {
    SetOption(false);
    NativeStateFixture::TearDown();
  }
  int baseRef = 0;
  int thingRef = 0;
};

TEST_F(ClassTablesTest, ModulePathFollowsBeginAndEnd) {
  bridge_begin_module(L, nullptr);
  bridge_begin_module(L, "A");
  bridge_begin_module(L, "B");
  EXPECT_EQ(native::CurrentModulePath(), "A.B");
  bridge_end_module(L);
  EXPECT_EQ(native::CurrentModulePath(), "A");
  bridge_end_module(L);
  EXPECT_EQ(native::CurrentModulePath(), "");
  // With nil on top, the end call just removes it and the path stays empty, which leaves the
  // globals table alone on the stack.
  lua_pushnil(L);
  bridge_end_module(L);
  EXPECT_EQ(native::CurrentModulePath(), "");
  EXPECT_EQ(lua_gettop(L), 1);  // the globals table the first begin pushed
  lua_settop(L, 0);
  EXPECT_EQ(Eval("A.B['.name'] .. ' ' .. A['.name']"), "A.B A");
  EXPECT_EQ(Eval("getmetatable(A) == A"), "true");

  // Reopening reuses the module and restores its path.
  bridge_begin_module(L, nullptr);
  bridge_begin_module(L, "A");
  bridge_begin_module(L, "B");
  EXPECT_EQ(native::CurrentModulePath(), "A.B");
  lua_settop(L, 0);
  // Clearing the stack does not run the end calls, so the path would stay at A.B and prefix
  // whatever is registered next.
  native::ResetModulePath();

  // A name bound to a non-table refuses to become a module.
  Run("Blocked = 5");
  bridge_begin_module(L, nullptr);
  EXPECT_EQ(bridge_begin_module(L, "Blocked"), 0);
  // A refused begin leaves the value it found on top, here the 5, and the caller has to clear it.
  EXPECT_EQ(lua_tointeger(L, -1), 5);
  lua_settop(L, 0);
}

TEST_F(ClassTablesTest, ClassNamesAndRegistration) {
  bridge_begin_module(L, nullptr);
  bridge_begin_module(L, "A");
  bridge_begin_module(L, "B");
  bridge_begin_class(L, "C", 0, -1);
  bridge_end_class(L);
  bridge_end_module(L);
  bridge_end_module(L);
  lua_settop(L, 0);
  EXPECT_EQ(Eval("getmetatable(A.B.C)['.name']"), "A.B.C");
  EXPECT_EQ(Eval("package.loaded['A.B.C'] == A.B.C"), "true");
  EXPECT_EQ(Eval("getmetatable(Game.Thing)['.ref'] == ThingMetaRef"), "true");
  EXPECT_EQ(Eval("getmetatable(getmetatable(Game.Thing))['.name']"), "Game.Base");
  lua_getglobal(L, "Game");
  lua_getfield(L, -1, "Thing");
  // The two readers differ in what they leave behind: the first keeps the stack at 2, while the
  // second pushes two more values on success, giving 4.
  EXPECT_EQ(bridge_get_metatable_ref(L, -1), thingRef);
  EXPECT_EQ(lua_gettop(L), 2);
  EXPECT_EQ(bridge_read_metatable_ref(L, -1), thingRef);
  EXPECT_EQ(lua_gettop(L), 4);
  lua_settop(L, 0);
  lua_newtable(L);
  EXPECT_EQ(bridge_get_metatable_ref(L, -1), -1);
  // For a table without a class metatable both return -1 and push nothing, so a caller may pop
  // extra values only after a successful read.
  EXPECT_EQ(bridge_read_metatable_ref(L, -1), -1);
  EXPECT_EQ(lua_gettop(L), 1);
  lua_settop(L, 0);
}

TEST_F(ClassTablesTest, StaticFunctionsAreCachedInTheClassTable) {
  EXPECT_EQ(Eval("rawget(Game.Thing, 'Add')"), "nil");
  EXPECT_EQ(Eval("Game.Thing.Add(2, 3)"), "5");  // found two metatables up
  // After the first call the inherited function sits in the derived class table as a raw entry,
  // and it is the same function object that Base holds.
  EXPECT_EQ(Eval("rawget(Game.Thing, 'Add') == getmetatable(getmetatable(Game.Thing)).Add"), "true");
  EXPECT_EQ(Eval("Game.Thing.Limit"), "99");
  EXPECT_EQ(Eval("rawget(Game.Thing, 'Limit')"), "nil");  // only functions are cached
}

TEST_F(ClassTablesTest, ConstructorDispatch) {
  // Calling the class table runs its New function, so 4 becomes the object index and value reads
  // 40.
  EXPECT_EQ(Eval("Game.Thing(4).value"), "40");
  // Base registers no New, so there is nothing for the call to dispatch to.
  EXPECT_NE(RunError("Game.Base()").find("attempt to perform ctor operation failed"), std::string::npos);
  // The handler can be fetched and called with any first argument, so it has to check for a table
  // itself.
  EXPECT_NE(RunError("getmetatable(Game.Thing).__call(5)").find("table expected, got number"), std::string::npos);
}

TEST_F(ClassTablesTest, ObjectMembers) {
  Run("obj = Game.Thing.New(7)");
  EXPECT_EQ(Eval("obj.value"), "70");
  EXPECT_EQ(Eval("obj.Add(1, 1)"), "2");
  EXPECT_EQ(Eval("obj.missing"), "nil");
  // With the option off, a property without a getter reads as nil; with it on, the same read
  // raises further down.
  EXPECT_EQ(Eval("obj.writeOnly"), "nil");
  Run("obj.value = 12");
  EXPECT_EQ(lastSetValue, 12);
  Run("obj[3] = 'ignored'");  // no .seti: nothing happens
  EXPECT_EQ(Eval("obj[3]"), "nil");
  EXPECT_NE(RunError("obj.nothing = 1").find("field or property nothing does not exist"), std::string::npos);

  SetOption(true);
  const std::string err = RunError("local x = obj.missing");
  EXPECT_NE(err.find("field or property missing does not exist"), std::string::npos) << err;
  // The message must begin with the script position, chunk name and line, so that the error points
  // at the Lua code and not at the native handler.
  EXPECT_EQ(err.rfind("test:1:", 0), 0u) << err;
  EXPECT_NE(RunError("local x = obj.writeOnly"), "");
  SetOption(false);
}

TEST_F(ClassTablesTest, NumericKeysUseGetiAndSeti) {
  // The class was already closed in SetUp. Pushing its metatable from the registry puts it back on
  // top, where the register calls add their entries.
  lua_rawgeti(L, LUA_REGISTRYINDEX, thingRef);
  bridge_register_function(L, ".geti", GetIndexed);
  bridge_register_function(L, ".seti", SetValue);
  lua_settop(L, 0);
  Run("obj = Game.Thing.New(2) obj[5] = 55");
  EXPECT_EQ(Eval("obj[3]"), "item 3");
  EXPECT_EQ(lastSetValue, 5);  // .seti(obj, key, value) stores the key through SetValue
}

TEST_F(ClassTablesTest, NullObjectRaises) {
  Run("null = Game.Thing.New(1)");
  EXPECT_NE(RunError("local x = null.anything").find("attemp to index anything on a nil value"), std::string::npos);
  EXPECT_NE(RunError("null.anything = 1").find("attemp to index anything on a nil value"), std::string::npos);
  // The null object has index 1, so the getter gives 1 * 10.
  EXPECT_EQ(Eval("null.value"), "10");  // members the class has still answer
}

TEST_F(ClassTablesTest, PeersComeBeforeTheClass) {
  // The peer has a value of its own and a metatable with an __index table, so a lookup that misses
  // in the peer has another level to pass before the class is asked.
  Run(R"(
    obj = Game.Thing.New(3)
    peer = setmetatable({ value = 'peer value' }, { __index = { inherited = 'from peer meta' } })
    bridge.setpeer(obj, peer)
  )");
  EXPECT_EQ(Eval("obj.value"), "peer value");
  // The base entry gives a view of the object that skips the peer: index 3 gives 30 although the
  // peer overrides value.
  EXPECT_EQ(Eval("peer.base.value"), "30");
  EXPECT_EQ(Eval("obj.Add(2, 2)"), "4");
  Run("obj.value = 'changed' obj.fresh = 'new'");
  EXPECT_EQ(Eval("rawget(peer, 'value')"), "changed");
  // Still zero, so the class setter never ran: the peer took the write even though the class has a
  // property of that name.
  EXPECT_EQ(lastSetValue, 0);
  EXPECT_EQ(Eval("rawget(peer, 'fresh')"), "new");  // unknown keys land in the peer
}

TEST_F(ClassTablesTest, EnumValuesAreComputedOnce) {
  EXPECT_EQ(Eval("Game.Colour.Red"), "1");
  EXPECT_EQ(Eval("Game.Colour.Red"), "1");
  // Two reads, one getter call: the first result is kept and serves the second read.
  EXPECT_EQ(enumGetterCalls, 1);
  EXPECT_EQ(Eval("Game.Colour.Blue"), "nil");
  EXPECT_NE(RunError("Game.Colour.Red = 2").find(
                "the left-hand side of an assignment must be a variable, a property or an indexer"),
            std::string::npos);
  EXPECT_EQ(Eval("package.loaded['Game.Colour'] == Game.Colour"), "true");
}

TEST_F(ClassTablesTest, StaticLibraries) {
  EXPECT_EQ(Eval("Game.Util.Add(1, 2)"), "3");
  EXPECT_EQ(Eval("Game.Util.version"), "v2");
  EXPECT_EQ(Eval("Game.Util.missing"), "nil");
  Run("Game.Util.version = 8");
  EXPECT_EQ(lastSetValue, 8);
  // Unlike reads, writes to an unknown library member raise even while the option is off.
  EXPECT_NE(RunError("Game.Util.other = 1").find("field or property other does not exist"), std::string::npos);
  SetOption(true);
  EXPECT_NE(RunError("local x = Game.Util.missing").find("field or property missing does not exist"),
            std::string::npos);
  SetOption(false);
  // The library table is its own metatable, and its .name holds the full dotted path.
  EXPECT_EQ(Eval("getmetatable(Game.Util) == Game.Util and Game.Util['.name']"), "Game.Util");
}

TEST_F(ClassTablesTest, NestedTypesAndModuleMembersLoadThroughPreload) {
  // One loader for each kind of owner: a class, a module and a static library. The key is the full
  // dotted path, and the loader receives that path as its argument.
  Run(R"(
    loads = 0
    package.preload['Game.Thing.Inner'] = function(name) loads = loads + 1 return { name = name } end
    package.preload['Game.Lazy'] = function(name) return 'lazy ' .. name end
    package.preload['Game.Util.Helper'] = function() return 'helper' end
  )");
  EXPECT_EQ(Eval("Game.Thing.Inner.name"), "Game.Thing.Inner");
  EXPECT_EQ(Eval("Game.Thing.Inner.name"), "Game.Thing.Inner");
  EXPECT_EQ(Eval("loads"), "1");  // require caches it in package.loaded
  EXPECT_EQ(Eval("Game.Lazy"), "lazy Game.Lazy");
  // When no loader matches, the module read gives nil instead of passing on an error from require.
  EXPECT_EQ(Eval("Game.NotThere"), "nil");
  EXPECT_EQ(Eval("Game.Util.Helper"), "helper");
}

// Scripts reach the module and static-library handlers and may call them
// with anything in the table's place.
TEST_F(ClassTablesTest, HandlersRefuseANonTableWhereTheyTakeTheirTable) {
  for (const char* call : {"Game.__index(5, 'x')", "Game.Util.__index(5, 'Add')", "Game.Util.__index(nil, 'x')",
                           "Game.Util.__newindex(5, 'version', 1)", "Game.Util.__newindex(true, 'x', 1)"}) {
    EXPECT_NE(RunError(call).find("table expected, got "), std::string::npos) << call;
  }
  // The refused calls must leave the library working and its members unchanged.
  EXPECT_EQ(Eval("Game.Util.version"), "v2");
}

// The class handlers read an object index only from a userdata that passes
// the object test: an int64 holding 1 starts with the same four bytes as the
// null object, and must not read as one.
TEST_F(ClassTablesTest, ForeignUserdataIsNoNullObjectToTheMemberHandlers) {
  Run("meta = getmetatable(Game.Thing.New(2)) one = int64.new(1)");
  EXPECT_EQ(Eval("meta.__index(one, 'absent')"), "nil");
  // Only the null object message is ruled out here; the write may still fail with another error,
  // because an int64 has no such member.
  EXPECT_EQ(RunError("meta.__newindex(one, 'absent', 1)").find("attemp to index"), std::string::npos);
  // The counterpart: a real null object must still raise its own message.
  EXPECT_NE(RunError("local x = Game.Thing.New(1).absent").find("attemp to index absent on a nil value"),
            std::string::npos);
}

// A metatable chain that loops is an error, as plain Lua's "loop in
// gettable" is, never a hang: module and static-library tables are their
// own metatables, and scripts can make peers and class chains loop.
TEST_F(ClassTablesTest, LoopingChainsRaiseInsteadOfHanging) {
  // Sets up one object whose peer is its own metatable and one whose global proxy is replaced by
  // the peer's base view. The view is a separate way into the class chain, so it needs its own
  // loop checks.
  Run(R"(
    obj = Game.Thing.New(4)
    selfPeered = Game.Thing.New(5)
    local peer = {}
    setmetatable(peer, peer)
    bridge.setpeer(selfPeered, peer)
    peered = Game.Thing.New(6)
    proxy = {}
    bridge.setpeer(peered, proxy)
    proxy = proxy.base
  )");
  const auto expectLoop = [&](const char* chunk, const char* error) {
    EXPECT_NE(RunError(chunk).find(error), std::string::npos) << chunk;
  };
  // Game is its own metatable, so a walk for an absent name comes straight back to the table it
  // started from.
  expectLoop("return bridge.getfunction(Game, 'absent')", "loop in gettable");
  expectLoop("return bridge.getfunction(Game.Util, 'absent')", "loop in gettable");
  expectLoop("return selfPeered.doesNotExist", "loop in gettable");
  expectLoop("selfPeered.newField = 1", "loop in settable");
  EXPECT_EQ(Eval("bridge.getfunction(Game.Util, 'Add') == Game.Util.Add"), "true");

  // The base class's metatable made to point back at the derived one.
  Run("local thingMeta = getmetatable(obj) setmetatable(getmetatable(thingMeta), thingMeta)");
  for (const char* read : {"return obj.missing", "return obj[1]", "return Game.Thing.missing",
                           "return bridge.getfunction(obj, 'missing')", "return proxy.missing"}) {
    expectLoop(read, "loop in gettable");
  }
  for (const char* write : {"obj.missing = 1", "Game.Thing.missing = 1", "proxy.missing = 1"}) {
    expectLoop(write, "loop in settable");
  }
  // What is found before the chain closes on itself still answers.
  EXPECT_EQ(Eval("obj.value"), "40");
  EXPECT_EQ(Eval("Game.Thing.Add(1, 2)"), "3");
  EXPECT_EQ(Eval("proxy.value"), "60");
}

TEST_F(ClassTablesTest, TablePaths) {
  // Success leaves exactly one value, the innermost table, on the stack; the failing calls below
  // leave nothing.
  EXPECT_EQ(bridge_create_table_path(L, "X.Y.Z", 4), 1);
  EXPECT_EQ(lua_gettop(L), 1);
  lua_settop(L, 0);
  EXPECT_EQ(bridge_find_table_path(L, "X.Y"), 1);
  EXPECT_EQ(lua_gettop(L), 1);
  lua_settop(L, 0);
  EXPECT_EQ(bridge_find_table_path(L, "X.Q"), 0);
  EXPECT_EQ(lua_gettop(L), 0);
  Run("X.Y.block = 1");
  // The path runs into block, which holds the number 1, so the call fails and must not replace
  // that value with a table.
  EXPECT_EQ(bridge_create_table_path(L, "X.Y.block.more", 0), 0);
  EXPECT_EQ(lua_gettop(L), 0);

  // Namespaces become modules and set the current path.
  EXPECT_EQ(bridge_begin_namespace(L, "N1.N2", 0), 1);
  EXPECT_EQ(native::CurrentModulePath(), "N1.N2");
  EXPECT_EQ(lua_gettop(L), 1);
  lua_settop(L, 0);
  // No end call follows the begin, so the path N1.N2 has to be dropped by hand.
  native::ResetModulePath();
  EXPECT_EQ(Eval("N1.N2['.name']"), "N1.N2");
  EXPECT_EQ(bridge_begin_namespace(L, "X.Y.block.more", 0), 0);
  lua_settop(L, 0);

  EXPECT_EQ(bridge_ensure_namespace_path(L, "E1.E2"), 1);
  // This variant pushes nothing on success, unlike bridge_begin_namespace, which leaves the table
  // on the stack.
  EXPECT_EQ(lua_gettop(L), 0);
  EXPECT_EQ(Eval("E1['.name'] .. ' ' .. E1.E2['.name']"), "E1.E2 E1.E2");
  EXPECT_EQ(bridge_ensure_namespace_path(L, "X.Y.block.x"), 0);
  EXPECT_EQ(lua_gettop(L), 0);

  // Pushes three values: the full class name is the second and the class table the third, compared
  // below with the table reached through the globals.
  EXPECT_EQ(bridge_push_class_namespace(L, thingRef), 1);
  ASSERT_EQ(lua_gettop(L), 3);
  EXPECT_STREQ(lua_tostring(L, 2), "Game.Thing");
  lua_getglobal(L, "Game");
  lua_getfield(L, -1, "Thing");
  EXPECT_TRUE(lua_rawequal(L, 3, -1));
  lua_settop(L, 0);
}

}  // namespace
