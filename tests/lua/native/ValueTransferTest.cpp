// Value types pushed and read through the cached script functions.
#include <string>
#include <vector>

#include "NativeStateFixture.h"

using moon::test::NativeStateFixture;

namespace {

// Drives the bridge's push, read and type-code functions straight against a Lua state and checks
// that values keep their contents and that script errors reach the caller. The bridge works
// through script functions it has cached, so every test first runs a script and then calls
// bridge_cache_lua_types; a test that replaces a script function caches again before relying on
// the replacement. All steps share the fixture's L, and clearing its stack keeps later indices
// predictable. The last test starts from the plain fixture and loads the shipped base script
// instead of the minimal one.
class ValueTransferTest : public NativeStateFixture {
 protected:
  void SetUp() override {
    NativeStateFixture::SetUp();
    Run(moon::test::ReadScript("lua/native", "minimal_base"));
    ASSERT_EQ(bridge_cache_lua_types(L), 0);
  }
};

TEST_F(ValueTransferTest, RoundTripsEveryType) {
  float x, y, z, w;
  bridge_push_vector3(L, 1.5f, -2.0f, 3.25f);
  // Index 1 is the value just pushed, since the stack starts empty. The read must leave it there,
  // which the top of 1 confirms.
  bridge_read_vector3(L, 1, &x, &y, &z);
  EXPECT_EQ(lua_gettop(L), 1);
  EXPECT_EQ(bridge_get_value_type(L, -1), 1);
  EXPECT_EQ(std::vector<float>({x, y, z}), std::vector<float>({1.5f, -2.0f, 3.25f}));

  bridge_push_vector2(L, 4, 5);
  bridge_read_vector2(L, -1, &x, &y);  // relative indices are made absolute
  EXPECT_EQ(std::vector<float>({x, y}), std::vector<float>({4, 5}));
  EXPECT_EQ(bridge_get_value_type(L, -1), 3);

  bridge_push_vector4(L, 1, 2, 3, 4);
  bridge_read_vector4(L, -1, &x, &y, &z, &w);
  EXPECT_EQ(std::vector<float>({x, y, z, w}), std::vector<float>({1, 2, 3, 4}));

  bridge_push_quaternion(L, 0, 0, 0, 1);
  bridge_read_quaternion(L, -1, &x, &y, &z, &w);
  EXPECT_EQ(std::vector<float>({x, y, z, w}), std::vector<float>({0, 0, 0, 1}));
  EXPECT_EQ(bridge_get_value_type(L, -1), 2);

  bridge_push_color(L, 0.5f, 0.25f, 1, 0);
  bridge_read_color(L, -1, &x, &y, &z, &w);
  EXPECT_EQ(std::vector<float>({x, y, z, w}), std::vector<float>({0.5f, 0.25f, 1, 0}));

  bridge_push_layermask(L, 1 << 8);
  EXPECT_EQ(bridge_read_layermask(L, -1), 1 << 8);
  // Six values were pushed and no read or type query may pop or leave anything, so the top is
  // exactly 6.
  EXPECT_EQ(lua_gettop(L), 6);

  // A double is narrowed to single precision on the way back.
  lua_settop(L, 0);
  Run("v = Vector3.New(0.1, 0, 0)");
  lua_getglobal(L, "v");
  bridge_read_vector3(L, 1, &x, &y, &z);
  EXPECT_EQ(x, 0.1f);
  lua_settop(L, 0);
}

TEST_F(ValueTransferTest, LayerMaskNumberIsReadWithoutCallingGet) {
  // Making Get raise turns any call to it into a visible failure. Caching again is needed for the
  // bridge to pick up this replacement.
  Run("LayerMask.Get = function() error('must not be called') end");
  ASSERT_EQ(bridge_cache_lua_types(L), 0);
  lua_pushinteger(L, 5);
  EXPECT_EQ(bridge_read_layermask(L, -1), 5);
  // A string that converts to a number takes the same path: "12" reads as 12.
  lua_pushstring(L, "12");
  EXPECT_EQ(bridge_read_layermask(L, -1), 12);
  lua_settop(L, 0);
}

// Runs the type query inside a C function so that lua_pcall can catch the error it raises.
int RaisesOnNonNumber(lua_State* L) {
  bridge_get_value_type(L, 1);
  return 0;
}

TEST_F(ValueTransferTest, ValueTypeCodeMustBeANumber) {
  Run("GetLuaValueType = function() return 'not a number' end");
  ASSERT_EQ(bridge_cache_lua_types(L), 0);
  lua_pushcfunction(L, RaisesOnNonNumber);
  lua_newtable(L);
  ASSERT_NE(lua_pcall(L, 1, 0, 0), 0);
  EXPECT_NE(std::string(lua_tostring(L, -1)).find("number expected, got string"), std::string::npos);
  lua_settop(L, 0);
}

// A bound function holding C++ resources while a push runs script code that
// raises: the Lua error unwinds through this frame, so its destructors must run.
int destroyed = 0;
// Counts destructor runs, and owns heap memory that would leak if the error skipped this frame.
struct Guard {
  std::vector<int> data = std::vector<int>(256, 1);
  ~Guard() { ++destroyed; }
};

int PushWhileHoldingResources(lua_State* L) {
  Guard guard;
  std::string text(1000, 'y');
  bridge_push_vector3(L, 1, 2, 3);
  return 1;
}

TEST_F(ValueTransferTest, LuaErrorInsideConstructorUnwindsCleanly) {
  Run("Vector3.New = function() error('constructor failed') end");
  ASSERT_EQ(bridge_cache_lua_types(L), 0);
  // The counter is global, so it is reset here: the failed call must bring it to 1, and the later
  // successful call to 2.
  destroyed = 0;
  lua_pushcfunction(L, PushWhileHoldingResources);
  ASSERT_NE(lua_pcall(L, 0, 1, 0), 0);
  EXPECT_NE(std::string(lua_tostring(L, -1)).find("constructor failed"), std::string::npos);
  EXPECT_EQ(destroyed, 1);
  lua_settop(L, 0);

  // The state is intact afterwards.
  Run("Vector3.New = function(x, y, z) return { x = x, y = y, z = z, tag = 1 } end");
  ASSERT_EQ(bridge_cache_lua_types(L), 0);
  lua_pushcfunction(L, PushWhileHoldingResources);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
  EXPECT_EQ(destroyed, 2);
  lua_settop(L, 0);
}

}  // namespace

namespace {

// The base script shipped in lualib/ satisfies the caching step, and values
// cross both ways through it.
TEST_F(NativeStateFixture, ShippedBaseScriptCrossesValues) {
  Run(std::string("package.path = '") + MOON_LUALIB_DIR + "/?.lua;' .. package.path dofile('" + MOON_LUALIB_DIR +
      "/base.lua')");
  ASSERT_EQ(bridge_cache_lua_types(L), 0) << lua_tostring(L, -1);
  bridge_push_vector3(L, 1, 2, 3);
  lua_setglobal(L, "v");
  // Addition and the printed form come from the script's own type, so this shows the pushed value
  // is a real Vector3 and not just a table with three fields.
  EXPECT_EQ(Eval("v + Vector3.one"), "(2.0, 3.0, 4.0)");
  bridge_push_quaternion(L, 0, 0, 0, 1);
  lua_setglobal(L, "q");
  EXPECT_EQ(Eval("q == Quaternion.identity"), "true");
  bridge_push_color(L, 1, 0, 0, 1);
  lua_setglobal(L, "c");
  EXPECT_EQ(Eval("c"), "RGBA(1.000, 0.000, 0.000, 1.000)");

  Run("w = Vector3.New(0.5, -1, 8) m = LayerMask.New(-1)");
  lua_getglobal(L, "w");
  float x, y, z;
  bridge_read_vector3(L, -1, &x, &y, &z);
  EXPECT_EQ(std::vector<float>({x, y, z}), std::vector<float>({0.5f, -1, 8}));
  EXPECT_EQ(bridge_get_value_type(L, -1), 1);
  lua_getglobal(L, "m");
  // A mask with all bits set must come back as the signed value -1.
  EXPECT_EQ(bridge_read_layermask(L, -1), -1);
  EXPECT_EQ(bridge_get_value_type(L, -1), 9);
  lua_newtable(L);
  EXPECT_EQ(bridge_get_value_type(L, -1), 0);
  lua_settop(L, 0);

  Run("seen = {} UpdateEvent.Add(UpdateEvent, function(dt, udt) seen[#seen + 1] = dt + udt end)");
  // 0.5 and 0.25 are exact in binary, so their sum prints as exactly 0.75.
  ASSERT_EQ(bridge_call_update(L, 0.5f, 0.25f), 0);
  lua_settop(L, 0);
  EXPECT_EQ(Eval("seen[1]"), "0.75");
}

}  // namespace
