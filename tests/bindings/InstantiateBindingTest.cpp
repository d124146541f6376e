// Object.Instantiate and hideFlags as scripts reach them: each way of
// placing the copy, a component copying its object, and bad originals
// raised as Lua errors.
#include <gtest/gtest.h>

#include <string>

#include "engine/EngineObject.h"
#include "engine/render/Camera.h"
#include "engine/scene/GameObject.h"
#include "support/BoundVmTest.h"

namespace moon::bindings {
namespace {

using engine::GameObject;
using engine::Vector3;

class InstantiateBindingTest : public test::BoundVmTest {
 protected:
  InstantiateBindingTest() : BoundVmTest("GameObject = UnityEngine.GameObject; Object = UnityEngine.Object") {}
};

TEST_F(InstantiateBindingTest, ScriptsCopyObjectsWhereTheyAsk) {
  vm_.DoString(R"(
    local ship = GameObject.New('ship')
    ship.transform.localPosition = Vector3.New(1, 2, 3)
    ship:AddComponent('Camera').fieldOfView = 33
    ship.hideFlags = 52
    local dock = GameObject.New('dock')
    dock.transform.position = Vector3.New(10, 0, 0)
    plain = Object.Instantiate(ship)
    docked = Object.Instantiate(ship, dock.transform)
    placed = Object.Instantiate(ship, Vector3.New(0, 5, 0), Quaternion.Euler(0, 90, 0))
    under = Object.Instantiate(ship, Vector3.New(0, 5, 0), Quaternion.Euler(0, 90, 0), dock.transform)
    lens = Object.Instantiate(ship:GetComponent('Camera'))
    plain.name = 'plain'
    docked.name = 'docked'
    placed.name = 'placed'
    under.name = 'under'
    lens.gameObject.name = 'lens'
  )");
  auto ship = GameObject::Find("ship");
  auto plain = GameObject::Find("plain");
  auto docked = GameObject::Find("dock/docked");
  auto placed = GameObject::Find("placed");
  auto under = GameObject::Find("dock/under");
  auto lens = GameObject::Find("lens");
  ASSERT_TRUE(ship && plain && docked && placed && under && lens);
  EXPECT_NE(ship, plain);
  EXPECT_EQ(Vector3(1, 2, 3), plain->transform()->position());
  EXPECT_EQ(Vector3(11, 2, 3), docked->transform()->position());
  EXPECT_EQ(Vector3(0, 5, 0), placed->transform()->position());
  EXPECT_EQ(Vector3(0, 5, 0), under->transform()->position());
  EXPECT_FLOAT_EQ(33, lens->GetComponent<engine::Camera>()->fieldOfView());
  EXPECT_EQ(engine::HideFlags::DontSave, placed->hideFlags());
  EXPECT_EQ(1, Number("return Object.Instantiate(GameObject.Find('ship')).transform.position.x"));
}

TEST_F(InstantiateBindingTest, BadOriginalsAreLuaErrors) {
  for (const char* chunk : {"Object.Instantiate(nil)", "Object.Instantiate(42)",
                            "local g = GameObject.New('g'); Object.DestroyImmediate(g); Object.Instantiate(g)"}) {
    const std::string message = ErrorOf(chunk);
    EXPECT_FALSE(message.empty()) << chunk;
  }
  EXPECT_NE(std::string::npos, ErrorOf("Object.Instantiate(nil)").find("null")) << ErrorOf("Object.Instantiate(nil)");
}

}  // namespace
}  // namespace moon::bindings
