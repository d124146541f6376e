// The physics as scripts reach it: a ray cast's hit arrives in Lua with its
// collider, rigidbody and transform as the engine objects they are.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/physics/BoxCollider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "engine/scene/GameObject.h"
#include "lua/interop/LuaConvert.h"
#include "lua/interop/LuaStack.h"
#include "support/BoundVmTest.h"

namespace moon::bindings {
namespace {

using engine::GameObject;
using engine::Vector3;

// Places colliders from C++ or Lua, queries them through the script API and compares the hits with
// distances worked out by hand. The Lua checks go through True, which turns a chunk's result into
// a number for C++ to test. No frame is stepped, so queries and forces must take effect at once on
// objects as they were just placed.
class PhysicsBindingTest : public test::BoundVmTest {
 protected:
  PhysicsBindingTest()
      : BoundVmTest("Physics = UnityEngine.Physics; V = Vector3.New; GameObject = UnityEngine.GameObject") {}

  // Wrapping the chunk in a function lets it declare locals before its return. The result becomes
  // 1 or 0, so nil counts as false.
  bool True(const std::string& chunk) { return Number("return (function() " + chunk + " end)() and 1 or 0") == 1; }
};

TEST_F(PhysicsBindingTest, HitArrivesWithItsColliderRigidbodyAndTransform) {
  auto go = GameObject::Create("crate");
  // The box is one unit wide, so its near face is at z 4.5, and a ray from the origin hits it at
  // distance 4.5 with a normal facing back along z.
  go->transform()->SetPosition({0, 0, 5});
  go->AddComponent<engine::BoxCollider>();
  auto body = go->AddComponent<engine::Rigidbody>();
  // The wall gets no rigidbody. The second ray below reaches it because Ray.New takes the
  // direction first and then the origin: it starts at (4, 0, 0) and points along z.
  auto wall = GameObject::Create("wall");
  wall->transform()->SetPosition({4, 0, 5});
  wall->AddComponent<engine::BoxCollider>();

  EXPECT_TRUE(True(R"(
    local ok, hit = Physics.Raycast(V(0, 0, 0), V(0, 0, 1), 100)
    return ok and math.abs(hit.distance - 4.5) < 1e-4 and hit.point.z > 4.49 and hit.normal.z < -0.99
      and hit.collider.gameObject.name == 'crate' and hit.rigidbody.mass == 1
      and hit.transform == hit.rigidbody.transform and hit.collider.attachedRigidbody == hit.rigidbody)"));
  // A static collider's hit has no rigidbody; the transform is the collider's.
  EXPECT_TRUE(True(R"(
    local ok, hit = Physics.Raycast(Ray.New(V(0, 0, 1), V(4, 0, 0)))
    return ok and hit.rigidbody == nil and hit.transform.gameObject.name == 'wall')"));
  // A limit of 4 ends the ray before the face at 4.5; a miss gives false and a nil hit.
  EXPECT_TRUE(True("local ok, hit = Physics.Raycast(V(0, 0, 0), V(0, 0, 1), 4); return ok == false and hit == nil"));
  // The distance is how far the sphere's centre travels: 4.5 less the radius 0.25 is 4.25.
  EXPECT_TRUE(True(R"(
    local ok, hit = Physics.SphereCast(V(0, 0, 0), 0.25, V(0, 0, 1))
    return ok and math.abs(hit.distance - 4.25) < 1e-3 and hit.rigidbody ~= nil)"));
  // The ray runs along x through both boxes, and the crate at x 0 is expected ahead of the wall at
  // x 4.
  EXPECT_TRUE(True(R"(
    local hits = Physics.RaycastAll(V(-10, 0, 5), V(1, 0, 0))
    return #hits == 2 and hits[1].collider.gameObject.name == 'crate' and hits[2].rigidbody == nil)"));
  EXPECT_TRUE(True("local found = Physics.OverlapSphere(V(4, 0, 5), 0.1); return #found == 1 and found[1].isTrigger == false"));

  // Pushed from C++ as a whole value, too.
  engine::RaycastHit hit;
  ASSERT_TRUE(engine::Physics::Raycast({0, 0, 0}, {0, 0, 1}, &hit));
  lua_State* L = vm_.GetState();
  // Leaves the hit on the Lua stack for lua_setglobal to pop.
  lua::LuaStack::PushRaycastHit(L, hit);
  lua_setglobal(L, "pushed");
  EXPECT_TRUE(True("return pushed.collider.gameObject.name == 'crate' and pushed.rigidbody ~= nil"));
  EXPECT_EQ(body, hit.rigidbody);
}

TEST_F(PhysicsBindingTest, ComponentsAreScriptable) {
  // Force mode 1 is an impulse, which changes velocity at once: 3 divided by the default mass 1
  // gives 3, with no step needed.
  EXPECT_TRUE(True(R"(
    local go = GameObject.New('ball')
    local sphere = go:AddComponent('SphereCollider')
    sphere.radius = 2
    local body = go:AddComponent('Rigidbody')
    body.useGravity = false
    body:AddForce(V(0, 3, 0), 1)
    return body.velocity.y > 2.99 and sphere.radius == 2 and body:IsSleeping() == false)"));
  EXPECT_NE(std::string::npos, ErrorOf("GameObject.New('b'):AddComponent('Rigidbody').mass = -1").find("mass"));
  // The pair is set as (8, 9) and read as (9, 8), so the order of layers must not matter. The last
  // call restores the pair.
  EXPECT_TRUE(True(R"(
    Physics.IgnoreLayerCollision(8, 9)
    local ignored = Physics.GetIgnoreLayerCollision(9, 8)
    Physics.IgnoreLayerCollision(8, 9, false)
    return ignored and not Physics.GetIgnoreLayerCollision(8, 9))"));
}

}  // namespace
}  // namespace moon::bindings
