// Object userdata, the weak cache, peers with their "base" proxy, property
// tables, and which values count as object indices.
#include "NativeStateFixture.h"
#include "NativeCore.h"

using moon::test::NativeStateFixture;
namespace native = moon::lua::native;

namespace {

class ObjectUserdataTest : public NativeStateFixture {
 protected:
  void SetUp() override {
    NativeStateFixture::SetUp();
    // A class metatable shaped as the class tables make it: tagged, with a
    // getter and a setter table, and a base class one level up.
    Run(moon::test::ReadScript("lua/native", "thing_class_metatable"));
    lua_getglobal(L, "Meta");
    lua_pushlightuserdata(L, native::ClassTagKey());
    lua_pushinteger(L, 1);
    lua_rawset(L, -3);
    metaRef = luaL_ref(L, LUA_REGISTRYINDEX);
  }

  // Pushes the userdata of an index through the cache, as the push path does.
  void PushObject(int32_t index) {
    if (!bridge_find_cached_userdata(L, index)) bridge_new_cached_userdata(L, metaRef, index);
  }

  int metaRef = LUA_NOREF;
};

TEST_F(ObjectUserdataTest, CacheGivesOneUserdataPerLiveIndex) {
  PushObject(5);
  PushObject(5);
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  EXPECT_EQ(bridge_object_index_of(L, -1), 5);
  EXPECT_EQ(lua_objlen(L, -1), 4u);
  lua_getfenv(L, -1);
  EXPECT_TRUE(lua_rawequal(L, -1, LUA_REGISTRYINDEX));
  const void* first = lua_topointer(L, -2);
  lua_settop(L, 0);

  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(bridge_find_cached_userdata(L, 5), 0);
  EXPECT_EQ(lua_gettop(L), 0);
  PushObject(5);
  EXPECT_EQ(bridge_object_index_of(L, -1), 5);
  (void)first;  // the address may be reused; what matters is the cache miss above
  lua_settop(L, 0);
}

TEST_F(ObjectUserdataTest, PlainUserdataHasRegistryEnvironmentAndNoMetatable) {
  bridge_new_object_userdata(L, 9);
  EXPECT_FALSE(lua_getmetatable(L, -1));
  EXPECT_EQ(bridge_object_index_of(L, -1), 9);
  EXPECT_EQ(bridge_find_cached_userdata(L, 9), 0);
  lua_settop(L, 0);
}

TEST_F(ObjectUserdataTest, ForeignValuesAreNotObjectIndices) {
  struct Case {
    const char* what;
    void (*push)(lua_State*);
  } cases[] = {
      {"light userdata", [](lua_State* L) { lua_pushlightuserdata(L, nullptr); }},
      {"int64 value", [](lua_State* L) { bridge_int64_push(L, 5); }},
      {"4-byte userdata of another library",
       [](lua_State* L) {
         *static_cast<int32_t*>(lua_newuserdata(L, 4)) = 3;
         lua_newtable(L);
         lua_setmetatable(L, -2);
       }},
      {"8-byte userdata", [](lua_State* L) { lua_newuserdata(L, 8); }},
      {"number", [](lua_State* L) { lua_pushinteger(L, 4); }},
      {"plain table", [](lua_State* L) { lua_newtable(L); }},
      {"nil", [](lua_State* L) { lua_pushnil(L); }},
  };
  for (const auto& c : cases) {
    c.push(L);
    const void* before = lua_topointer(L, -1);
    EXPECT_EQ(bridge_object_index_of(L, -1), -1) << c.what;
    EXPECT_EQ(lua_gettop(L), 1) << c.what;
    EXPECT_EQ(lua_topointer(L, -1), before) << c.what;
    lua_settop(L, 0);
  }
}

TEST_F(ObjectUserdataTest, PeerBaseProxyStandsForItsUserdata) {
  PushObject(12);
  lua_setglobal(L, "ud");
  Run("peer = { X = 'peer X' } bridge.setpeer(ud, peer)");
  EXPECT_EQ(Eval("bridge.getpeer(ud) == peer"), "true");
  EXPECT_EQ(Eval("ud.X"), "peer X");
  EXPECT_EQ(Eval("peer.base.X"), "class X");  // the class member behind the override
  EXPECT_EQ(Eval("peer.base.Greet(ud)"), "base greet");
  EXPECT_EQ(Eval("peer.base.Size"), "size of Thing");
  EXPECT_EQ(Eval("peer.base.Level"), "7");
  EXPECT_EQ(Eval("peer.base.Nothing"), "nil");
  Run("peer.base.Size = 42 peer.base.Unknown = 1");
  EXPECT_EQ(Eval("lastSet"), "42");
  EXPECT_EQ(Eval("rawget(peer.base, 'Unknown')"), "nil");

  lua_getglobal(L, "peer");
  lua_getfield(L, -1, "base");
  EXPECT_TRUE(bridge_has_peer_userdata(L, lua_gettop(L)));
  EXPECT_FALSE(bridge_has_peer_userdata(L, lua_gettop(L) - 1));
  // The proxy's index is its userdata's, and the userdata takes its place.
  EXPECT_EQ(bridge_object_index_of(L, -1), 12);
  EXPECT_EQ(lua_type(L, -1), LUA_TUSERDATA);
  lua_settop(L, 0);

  Run("bridge.setpeer(ud, nil)");
  EXPECT_EQ(Eval("bridge.getpeer(ud)"), "nil");
  EXPECT_EQ(Eval("ud.X"), "class X");
}

TEST_F(ObjectUserdataTest, SetPeerRejectsBadArguments) {
  EXPECT_NE(RunError("bridge.setpeer({}, {})").find("Invalid argument #1 to setpeer: userdata expected."),
            std::string::npos);
  PushObject(3);
  lua_setglobal(L, "ud");
  EXPECT_NE(RunError("bridge.setpeer(ud, 5)"), "");
  EXPECT_EQ(Eval("bridge.getpeer(ud)"), "nil");
}

int OwnerGetter(lua_State* L) {
  lua_pushinteger(L, bridge_object_index_of(L, 1));
  return 1;
}

TEST_F(ObjectUserdataTest, PropertyTableCarriesItsOwner) {
  PushObject(21);
  bridge_push_property_table(L, OwnerGetter, nullptr);
  ASSERT_EQ(lua_gettop(L), 2);
  lua_setglobal(L, "P");
  lua_setglobal(L, "owner");
  EXPECT_EQ(Eval("P.get(P)"), "21");  // the table is accepted as self
  EXPECT_EQ(Eval("P.set"), "nil");
  EXPECT_EQ(Eval("type(P.__index) == 'function' and P.__index == P.__newindex"), "true");
  EXPECT_EQ(Eval("P.__index(P, 'get') == P.get"), "true");
  EXPECT_EQ(Eval("P.__index(P, 'missing')"), "nil");
}

// Scripts reach the proxy and property-table handlers and may call them
// with anything in the table's place.
TEST_F(ObjectUserdataTest, ProxyAndPropertyTableHandlersRefuseANonTable) {
  PushObject(8);
  bridge_push_property_table(L, OwnerGetter, nullptr);
  lua_setglobal(L, "P");
  lua_setglobal(L, "ud");
  Run("peer = {} bridge.setpeer(ud, peer) proxyMeta = getmetatable(peer.base)");
  for (const char* call : {"proxyMeta.__index(5, 'Size')", "proxyMeta.__newindex(5, 'Size', 1)",
                           "proxyMeta.__index(nil, 'Size')", "P.__index(5, 'get')", "P.__newindex('text', 'get')"}) {
    EXPECT_NE(RunError(call).find("table expected, got "), std::string::npos) << call;
  }
  EXPECT_EQ(Eval("peer.base.Size"), "size of Thing");
}

}  // namespace
