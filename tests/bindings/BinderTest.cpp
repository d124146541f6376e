// The engine core through its binding declarations: scripts in a real VM
// drive GameObjects and Transforms, and C++ sees the results.
#include "bindings/Binder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/Variant.h"
#include "core/VariantCast.h"
#include "engine/runtime/Application.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Transform.h"
#include "engine/time/ManualClock.h"
#include "engine/time/Time.h"
#include "lua/interop/EngineValueTypes.h"
#include "lua/interop/LuaConvert.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/LuaStack.h"
#include "lua/runtime/LuaVm.h"
#include "support/BoundVmTest.h"
#include "support/TestScript.h"

namespace moon::bindings {
namespace {

using engine::GameObject;
using engine::Transform;
using engine::Vector3;

// Most tests build a small scene from Lua and look at it from C++, or the other way round, which
// checks the declarations in both directions. The two sides meet through the scene itself: objects
// are found by name with GameObject.Find. Number returns a chunk's numeric result, with truth
// values turned into 1 or 0, and ErrorOf returns the message of a chunk that fails. The last test
// leaves scripts aside and calls the same members through the reflection tables.
class BinderTest : public test::BoundVmTest {
 protected:
  BinderTest() : BoundVmTest("GameObject = UnityEngine.GameObject; Time = UnityEngine.Time; Application = UnityEngine.Application") {}
};

// Positions pass through float transforms, and rotations leave small rounding errors, so each axis
// gets a tolerance.
void ExpectNear(const Vector3& actual, const Vector3& expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-4);
  EXPECT_NEAR(actual.y, expected.y, 1e-4);
  EXPECT_NEAR(actual.z, expected.z, 1e-4);
}

TEST_F(BinderTest, ScriptCreatesAndMovesAGameObjectThatCppReadsBack) {
  vm_.DoString(R"(
    local go = GameObject.New("hero")
    go.layer = 5
    go.transform.position = Vector3.New(1, 2, 3)
    go.transform:Translate(Vector3.New(0, 0, 1))
  )");
  auto hero = GameObject::Find("hero");
  ASSERT_TRUE(hero);
  EXPECT_EQ(hero->layer(), 5);
  ExpectNear(hero->transform()->position(), Vector3(1, 2, 4));

  hero->transform()->SetPosition(Vector3(7, 8, 9));
  // The weights 1, 10 and 100 put all three axes into one number, so a swapped pair gives
  // something other than 987.
  EXPECT_EQ(Number("local p = GameObject.Find('hero').transform.position; return p.x + p.y * 10 + p.z * 100"),
            7 + 80 + 900);
  // One userdata per object: the same Transform every time.
  EXPECT_EQ(Number("local go = GameObject.Find('hero'); return go.transform == go.transform and 1 or 0"), 1);
  EXPECT_EQ(Number("return GameObject.Find('hero').transform.gameObject.name == 'hero' and 1 or 0"), 1);
  EXPECT_EQ(Number("return GameObject.New().name == 'New Game Object' and 1 or 0"), 1);
}

TEST_F(BinderTest, ParentsAndChildrenCrossBothWays) {
  // The local position is set after the parent, so it counts from the parent's place: 10 + 1 puts
  // the child at 11 in the world.
  vm_.DoString(R"(
    local parent = GameObject.New("parent")
    local child = GameObject.New("child")
    parent.transform.position = Vector3.New(10, 0, 0)
    child.transform.parent = parent.transform
    child.transform.localPosition = Vector3.New(1, 0, 0)
  )");
  auto child = GameObject::Find("child");
  ASSERT_TRUE(child && child->transform()->parent());
  EXPECT_EQ(child->transform()->parent()->gameObject()->name(), "parent");
  ExpectNear(child->transform()->position(), Vector3(11, 0, 0));
  EXPECT_EQ(Number("return GameObject.Find('parent').transform.childCount"), 1);
  // Child indices start at 0 here, unlike Lua's own tables.
  EXPECT_EQ(Number("local p = GameObject.Find('parent').transform; return p:GetChild(0) == p:Find('child') and 1 or 0"), 1);
  // Assigning nil detaches the child, which C++ then sees as having no parent.
  vm_.DoString("GameObject.Find('child').transform.parent = nil");
  EXPECT_FALSE(child->transform()->parent());
}

TEST_F(BinderTest, DestroyedObjectReadsAsNilAndRefusesUse) {
  // Both handles are globals so that they outlive this chunk; the later chunks use them after the
  // object is gone.
  vm_.DoString(R"(
    kept = GameObject.New("doomed")
    keptTransform = kept.transform
    UnityEngine.Object.DestroyImmediate(kept)
  )");
  EXPECT_FALSE(GameObject::Find("doomed"));
  EXPECT_EQ(Number("return GameObject.Find('doomed') == nil and 1 or 0"), 1);
  EXPECT_NE(ErrorOf("kept:SetActive(false)").find("the UnityEngine.GameObject object has been destroyed"),
            std::string::npos);
  // The transform goes with its GameObject, so a handle to the component is refused as well.
  EXPECT_NE(ErrorOf("local g = keptTransform.gameObject").find("has been destroyed but is still being accessed"),
            std::string::npos);

  // A destroyed object handed back to Lua as a result is nil.
  auto gone = GameObject::Create("gone");
  engine::EngineObject::DestroyImmediate(gone);
  lua_State* L = vm_.GetState();
  // The C++ pointer itself is not null here; nil has to come from the object's destroyed state.
  lua::LuaConvert<std::shared_ptr<GameObject>>::Push(L, gone);
  EXPECT_TRUE(lua_isnil(L, -1));
  // Takes the pushed value off again, leaving the Lua stack as it was.
  lua_pop(L, 1);
}

TEST_F(BinderTest, ArgumentErrorsNameTheProblem) {
  vm_.DoString("go = GameObject.New('args')");
  struct Case {
    const char* chunk;
    const char* text;
  };
  // The "wrong number" counts include the object before the colon: go:SetActive() passes 1 and
  // go:SetActive(true, false) passes 3. The overload message and "argument #1" count from the
  // first value in the brackets. In Lua 0/0 is NaN and 1/0 is infinity, neither of which fits an
  // integer.
  const Case cases[] = {
      {"go:SetActive()", "wrong number of arguments: 1"},
      {"go:SetActive(true, false)", "wrong number of arguments: 3"},
      {"go:SetActive(5)", "boolean expected, got number"},
      {"go.layer = 'x'", "number expected, got string"},
      {"go.transform.position = 5", "Vector3"},
      {"go.transform:Translate('a')", "no overload of 'Transform.Translate' takes these 1 arguments"},
      {"go.transform:IsChildOf(nil)", "Transform expected, got nil"},
      // Numbers an integer parameter cannot hold, never an undefined cast.
      {"go.transform:GetChild(1e10)", "bad argument #1 to 'GetChild' (number has no integer representation)"},
      {"go.transform:GetChild(-1e300)", "number has no integer representation"},
      {"go.layer = 0/0", "number has no integer representation"},
      {"go.layer = 1/0", "number has no integer representation"},
      {"GameObject.SetActive(nil, true)", "is null"},
      {"GameObject.SetActive(go.transform, true)", "GameObject"},
  };
  for (const Case& c : cases) {
    const std::string message = ErrorOf(c.chunk);
    EXPECT_NE(message.find(c.text), std::string::npos) << c.chunk << " -> " << message;
  }
  // A failed call leaves the VM usable.
  EXPECT_EQ(Number("go:SetActive(false); return go.activeSelf and 1 or 0"), 0);
}

TEST_F(BinderTest, OverloadsAreChosenByCountAndType) {
  // The position goes (1, 0, 0), then (1, 2, 0). After the quarter turn about y, the world move
  // gives (1, 2, 1), and the last one follows the turned forward axis, +x, to (2, 2, 1). Were the
  // fourth call to ignore its space argument, it would move along x too.
  vm_.DoString(R"(
    local t = GameObject.New("mover").transform
    t:Translate(Vector3.New(1, 0, 0))
    t:Translate(0, 2, 0)
    t:Rotate(Vector3.New(0, 1, 0), 90)
    t:Translate(Vector3.New(0, 0, 1), 0)   -- Space.World: not along the rotated axes
    t:Translate(Vector3.New(0, 0, 1))      -- Space.Self: along the rotated forward (+x)
  )");
  auto mover = GameObject::Find("mover")->transform();
  ExpectNear(mover->position(), Vector3(2, 2, 1));

  // The script leaves its results in the globals lookedAtPoint and lookedAtTarget, which the next
  // two chunks read.
  vm_.DoString(moon::test::ReadScript("bindings", "look_at_point_and_target"));
  EXPECT_NEAR(Number("return lookedAtPoint.x"), 1, 1e-4);
  EXPECT_NEAR(Number("return lookedAtTarget.z"), -1, 1e-4);
}

TEST_F(BinderTest, StaticLibrariesReadAndWriteTheEngine) {
  vm_.DoString("Time.timeScale = 0.5");
  EXPECT_FLOAT_EQ(engine::Time::timeScale(), 0.5f);
  // Moves the frame count on, so that the comparison is made after a real frame.
  player_.Step();
  EXPECT_EQ(Number("return Time.frameCount"), engine::Time::frameCount());
  EXPECT_NE(ErrorOf("Time.timeScale = 'fast'").find("number expected"), std::string::npos);
  EXPECT_EQ(Number("return Application.isPlaying and 1 or 0"), engine::Application::isPlaying() ? 1 : 0);
  // The time scale belongs to the engine, not to this VM, so it is put back for the tests that
  // follow.
  vm_.DoString("Time.timeScale = 1");
}

TEST_F(BinderTest, DeclarationsFillTheReflectionTables) {
  const core::TypeInfo& type = core::TypeOf<Transform>();
  const auto& methods = type.Methods();
  // The three overloads take a vector, a vector with a space, and three numbers.
  EXPECT_EQ(std::count_if(methods.begin(), methods.end(), [](const core::MethodInfo& m) { return m.name == "Translate"; }), 3);
  auto property = std::find_if(type.Properties().begin(), type.Properties().end(),
                               [](const core::PropertyInfo& p) { return p.name == "position"; });
  ASSERT_NE(property, type.Properties().end());
  EXPECT_EQ(property->type, &core::TypeOf<Vector3>());

  auto go = GameObject::Create("reflected");
  core::Variant target(go->transform());
  property->set(target, {}, core::ToVariant(Vector3(1, 1, 1)));
  // The name alone would match three methods, so the parameter count picks the one taking x, y and
  // z.
  auto translate = std::find_if(methods.begin(), methods.end(), [](const core::MethodInfo& m) {
    return m.name == "Translate" && m.parameters.size() == 3;
  });
  ASSERT_NE(translate, methods.end());
  // Passed as doubles, which the call must convert for the method. Added to (1, 1, 1) they give
  // (2, 3, 4).
  core::Variant args[] = {1.0, 2.0, 3.0};
  translate->invoke(target, args);
  ExpectNear(go->transform()->position(), Vector3(2, 3, 4));
  EXPECT_EQ(core::FromVariant<Vector3>(property->get(target, {})), Vector3(2, 3, 4));
  // Two values for the three-number overload: the reflected method checks the count itself and
  // does not look for another overload.
  EXPECT_THROW(translate->invoke(target, std::span<core::Variant>(args, 2)), core::ArgumentError);

  // A second VM binds again without recording the members twice.
  lua::LuaVm second;
  // The type tables are shared by all VMs, and methods refers to the live list, so entries added
  // by a second binding would show in the recount.
  Binder::Bind(second);
  EXPECT_EQ(std::count_if(methods.begin(), methods.end(), [](const core::MethodInfo& m) { return m.name == "Translate"; }), 3);
  const auto& ctors = core::TypeOf<GameObject>().Constructors();
  ASSERT_EQ(ctors.size(), 2u);
  core::Variant name[] = {std::string("made")};
  // The constructors stand in a fixed order, and the one at index 1 takes the name.
  auto made = core::FromVariant<std::shared_ptr<GameObject>>(ctors[1].invoke(name));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->name(), "made");
}

}  // namespace
}  // namespace moon::bindings
