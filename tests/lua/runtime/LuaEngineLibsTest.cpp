// The engine tables a state opens with: noise, layers, holder getters, the
// collection class tables and the event object's operators.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "engine/math/LayerMask.h"
#include "engine/math/Mathf.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/LuaNamedObject.h"
#include "lua/interop/LuaStack.h"
#include "lua/runtime/LuaFunctionRef.h"
#include "support/RuntimeTestSupport.h"

namespace moon::lua {
namespace {

using test::StartedVmTest;

class LuaEngineLibsTest : public StartedVmTest {
 protected:
  // Gives the chunk's first result, or a null Variant when it returned nothing, so a missing
  // result fails the comparison instead of reading past the end.
  core::Variant Eval(const std::string& chunk) {
    auto results = vm_->DoString(chunk);
    return results && !results->empty() ? (*results)[0] : core::Variant();
  }
};

TEST(MathfNoiseTest, IsRepeatableSmoothAndInRange) {
  using engine::Mathf;
  // Exact comparison on purpose: the same coordinates must give the same bits, with no hidden
  // state between calls.
  EXPECT_EQ(Mathf::PerlinNoise(3.7f, -12.25f), Mathf::PerlinNoise(3.7f, -12.25f));
  // Lattice points carry no gradient contribution.
  EXPECT_FLOAT_EQ(Mathf::PerlinNoise(4.0f, -7.0f), 0.5f);
  bool varies = false;
  for (int i = 0; i < 400; ++i) {
    // x runs from -30 to about 39 and y from 5 to about 121, so negative and positive coordinates
    // and many fractional positions are sampled.
    const float x = i * 0.173f - 30.0f;
    const float y = i * 0.291f + 5.0f;
    const float v = Mathf::PerlinNoise(x, y);
    ASSERT_GE(v, 0.0f);
    ASSERT_LE(v, 1.0f);
    // Continuous: a tiny step moves the value a little.
    ASSERT_NEAR(Mathf::PerlinNoise(x + 0.001f, y), v, 0.01f) << x << "," << y;
    // Guards against a constant function: a noise stuck at 0.5 would pass the range and continuity
    // checks.
    if (std::fabs(v - 0.5f) > 0.1f) varies = true;
  }
  EXPECT_TRUE(varies);
  // Huge and non-finite coordinates are well defined.
  EXPECT_GE(Mathf::PerlinNoise(3.0e30f, -1.0e30f), 0.0f);
  // A NaN or an infinity in either coordinate has to come out as NaN rather than as a number in
  // range.
  EXPECT_TRUE(std::isnan(Mathf::PerlinNoise(NAN, 1.0f)));
  EXPECT_TRUE(std::isnan(Mathf::PerlinNoise(1.0f, INFINITY)));
}

TEST_F(LuaEngineLibsTest, NoiseIsSinglePrecisionAndChecksItsArguments) {
  // 1.1 and 2.2 are rounded to float before the evaluation, and the result
  // is the float widened.
  const double fromLua = Eval("return Mathf.PerlinNoise(1.1, 2.2)").Get<double>();
  // Both sides are doubles widened from a float, so they must match exactly; evaluating 1.1 and
  // 2.2 in double precision would differ in the low digits.
  EXPECT_EQ(fromLua, static_cast<double>(engine::Mathf::PerlinNoise(1.1f, 2.2f)));
  EXPECT_EQ(Eval("return Mathf.PerlinNoise(1.1, 2.2) == Mathf.PerlinNoise(1.1, 2.2)"), core::Variant(true));
  try {
    vm_->DoString("return Mathf.PerlinNoise(1, {})");
    FAIL() << "no error";
  } catch (const LuaError& error) {
    // The first argument is valid, so the message must point at the second one.
    EXPECT_NE(std::string(error.what()).find("bad argument #2"), std::string::npos) << error.what();
  }
}

// Layer names are project settings, shared by the process: each test sets
// the names it needs and puts the old ones back.
class LayerNames {
 public:
  LayerNames() {
    for (int i = 0; i < engine::LayerMask::kLayerCount; ++i) saved_[i] = engine::LayerMask::LayerToName(i);
  }
  // Runs also when a failed ASSERT leaves the test early, so the names are put back either way.
  ~LayerNames() {
    for (int i = 0; i < engine::LayerMask::kLayerCount; ++i) engine::LayerMask::SetLayerName(i, saved_[i]);
  }
  // Every layer is overwritten first, so no name from outside the list remains to change what a
  // test counts.
  void Only(std::initializer_list<std::pair<int, const char*>> names) {
    for (int i = 0; i < engine::LayerMask::kLayerCount; ++i) engine::LayerMask::SetLayerName(i, "");
    for (const auto& [layer, name] : names) engine::LayerMask::SetLayerName(layer, name);
  }

 private:
  std::array<std::string, engine::LayerMask::kLayerCount> saved_;
};

TEST(LuaEngineLayersTest, MapsNamedLayersOnlyAndTheHigherNumberWins) {
  LuaVm::SetLualibFolder(MOON_LUALIB_DIR);
  // Declared before the VM: the names must be in place when the state opens and fills its Layer
  // table, and they are restored only after the VM is gone.
  LayerNames names;
  names.Only({{0, "Default"}, {1, "Water"}, {8, "Player"}, {12, "Water"}});
  LuaVm vm;
  auto results = vm.DoString(
      "local n = 0 for _ in pairs(Layer) do n = n + 1 end "
      "return n, Layer.Default, Layer.Player, Layer.Water");
  ASSERT_TRUE(results);
  // Four layers are named but two share "Water", which is one key: Default, Player and Water make
  // 3. Water reads 12, not 1, because the higher layer wins.
  EXPECT_EQ((*results)[0], core::Variant(3.0));
  EXPECT_EQ((*results)[1], core::Variant(0.0));
  EXPECT_EQ((*results)[2], core::Variant(8.0));
  EXPECT_EQ((*results)[3], core::Variant(12.0));
}

TEST_F(LuaEngineLibsTest, CollectionClassTablesAreRegistered) {
  // The key and value collections are nested in the Dictionary table, so the path is checked along
  // with the existence of each table.
  EXPECT_EQ(Eval("local g = System.Collections.Generic "
                 "return type(g.List) == 'table' and type(g.Dictionary) == 'table' "
                 "and type(g.KeyValuePair) == 'table' and type(g.Dictionary.KeyCollection) == 'table' "
                 "and type(g.Dictionary.ValueCollection) == 'table' "
                 "and type(System.Collections.ObjectModel.ReadOnlyCollection) == 'table'"),
            core::Variant(true));
}

TEST_F(LuaEngineLibsTest, EventObjectRecordsTheOperationAndReturnsItself) {
  // The operator only notes the operation and the handler on the event object and returns that
  // same object, which is why the comparison holds.
  vm_->DoString(
      "ev = LuaInterface.LuaNamedObject.New('Clicked') "
      "handler = function() end "
      "same = (ev + handler) == ev");
  EXPECT_EQ(Eval("return same"), core::Variant(true));
  // Fetches the global again for each check and pops it, leaving the stack as it was. The cast
  // gives null if ev no longer holds an event object.
  auto read = [&] {
    ::lua_getglobal(vm_->GetState(), "ev");
    auto event = std::dynamic_pointer_cast<LuaNamedObject>(LuaStack::ToObject(vm_->GetState(), -1));
    ::lua_pop(vm_->GetState(), 1);
    return event;
  };
  auto event = read();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->Name(), "Clicked");
  EXPECT_EQ(event->PendingOperation(), LuaNamedObject::AddHandler);
  auto handler = std::dynamic_pointer_cast<LuaFunctionRef>(event->Handler());
  // A Lua function given as operand is kept as a function handle.
  ASSERT_TRUE(handler);
  vm_->DoString("assert(handler)");

  // The event on the right-hand side works the same; nil clears the handler.
  vm_->DoString("ev = nil - LuaInterface.LuaNamedObject.New('Closed')");
  // The global was assigned the result of the subtraction, so finding "Closed" here also shows
  // that the operator returned the event when it stood on the right.
  event = read();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->Name(), "Closed");
  EXPECT_EQ(event->PendingOperation(), LuaNamedObject::RemoveHandler);
  EXPECT_FALSE(event->Handler());

  // The operand may be a function or nil; a number is refused with an error.
  EXPECT_THROW(vm_->DoString("local e = LuaInterface.LuaNamedObject.New('x') return e + 5"), LuaError);
}

}  // namespace
}  // namespace moon::lua
