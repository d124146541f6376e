// A class's Lua base comes from its TypeInfo, and its overload sets report
// the arguments Lua passed.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bindings/Binding.h"
#include "core/Object.h"
#include "core/TypeInfo.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/LuaStack.h"
#include "lua/runtime/LuaVm.h"
#include "lua/runtime/ScriptLoader.h"

namespace {

// Each class returns a fixed number, so a result tells which C++ function ran: 6 can only come
// from Shape's Area and 3 only from Square's Side.
class Shape : public moon::core::Object {
  MOON_OBJECT(Shape)
 public:
  double Area() const { return 6; }
  // The two functions have distinct C++ names, so each address is unambiguous as a template
  // argument. Only the binder joins them under the single Lua name Scale.
  static double Scale1(double x) { return x * 2; }
  static double Scale2(double x, double y) { return x * y; }
};

// No class table of its own: its subclasses' chain goes on to Shape's.
class Polygon : public Shape {
  MOON_OBJECT(Polygon)
};

class Square final : public Polygon {
  MOON_OBJECT(Square)
 public:
  double Side() const { return 3; }
  // Side is 3, so Grow(1) gives 3 + 1 = 4 through Grow1 and Grow(1, 2) gives 3 + 1 * 2 = 5 through
  // Grow2.
  double Grow1(double by) const { return Side() + by; }
  double Grow2(double by, double times) const { return Side() + by * times; }
};

}  // namespace

MOON_DEFINE_TYPE(Shape, "Test", moon::core::Object)
MOON_DEFINE_TYPE(Polygon, "Test", Shape)
MOON_DEFINE_TYPE(Square, "Test", Polygon)

namespace moon::bindings {
namespace {

class ClassBinderTest : public ::testing::Test {
 protected:
  // Classes are registered between BeginModule and EndModule, nested as root and then Test, and
  // Start runs after both are closed. Polygon is left unbound on purpose, which gives the chain
  // its gap.
  ClassBinderTest() {
    lua::LuaVm::SetLualibFolder(MOON_LUALIB_DIR);
    vm_ = std::make_unique<lua::LuaVm>();
    vm_->BeginModule(nullptr);
    vm_->BeginModule("Test");
    ClassBinder<Shape>(vm_->GetRegistrar())
        .Method<&Shape::Area>("Area")
        .StaticMethod<&Shape::Scale1, &Shape::Scale2>("Scale");
    {
      // The binder lives in its own block so that it is gone before the module closes. The
      // metatable reference outlives it, because the object is pushed after Start.
      ClassBinder<Square> binder(vm_->GetRegistrar());
      binder.Method<&Square::Side>("Side").Method<&Square::Grow1, &Square::Grow2>("Grow");
      squareRef_ = binder.MetatableRef();
    }
    vm_->EndModule();
    vm_->EndModule();
    vm_->Start();
    lua::LuaStack::PushUserData(vm_->GetState(), std::make_shared<Square>(), squareRef_);
    lua_setglobal(vm_->GetState(), "square");
  }
  // The VM goes first, while the script loader instance is still set.
  ~ClassBinderTest() override {
    vm_.reset();
    lua::ScriptLoader::SetInstance(nullptr);
  }

  // The fallback text contains none of the searched messages, so a chunk that wrongly succeeds
  // fails the caller's find.
  std::string ErrorOf(const char* chunk) {
    try {
      vm_->DoString(chunk);
    } catch (const lua::LuaError& e) {
      return e.what();
    }
    return "no error";
  }

  std::unique_ptr<lua::LuaVm> vm_;
  std::int32_t squareRef_ = 0;
};

TEST_F(ClassBinderTest, TheChainSkipsABaseWithoutAClassTable) {
  // The first getmetatable yields Square's class table and the second its Lua base, which is
  // Test.Shape because Polygon was never bound.
  auto results = vm_->DoString(
      "return square:Area(), square:Side(), getmetatable(getmetatable(square))['.name']");
  ASSERT_TRUE(results && results->size() == 3);
  EXPECT_EQ(lua::LuaStack::NumberToDouble((*results)[0]), 6);
  EXPECT_EQ(lua::LuaStack::NumberToDouble((*results)[1]), 3);
  EXPECT_EQ((*results)[2], core::Variant(std::string("Test.Shape")));
}

TEST_F(ClassBinderTest, OverloadSetsPickByCountAndReportWhatLuaPassed) {
  auto results = vm_->DoString("return square:Grow(1), square:Grow(1, 2), Test.Shape.Scale(4), Test.Shape.Scale(4, 5)");
  ASSERT_TRUE(results && results->size() == 4);
  EXPECT_EQ(lua::LuaStack::NumberToDouble((*results)[0]), 4);
  EXPECT_EQ(lua::LuaStack::NumberToDouble((*results)[1]), 5);
  EXPECT_EQ(lua::LuaStack::NumberToDouble((*results)[2]), 8);
  EXPECT_EQ(lua::LuaStack::NumberToDouble((*results)[3]), 20);
  // A member set counts the arguments after the object, a static set all.
  EXPECT_NE(ErrorOf("square:Grow(1, 2, 3)").find("no overload of 'Square.Grow' takes these 3 arguments"),
            std::string::npos);
  EXPECT_NE(ErrorOf("Test.Shape.Scale(1, 2, 3)").find("no overload of 'Shape.Scale' takes these 3 arguments"),
            std::string::npos);
}

}  // namespace
}  // namespace moon::bindings
