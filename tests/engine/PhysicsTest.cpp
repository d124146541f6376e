/*
 * Drives the physics engine through its public calls and checks the results against numbers that
 * can be worked out by hand. Simulation tests build a small scene, advance a manual clock and step
 * the player, so a run covers a known count of physics steps whatever the real time. Query,
 * character and copy tests act on the scene directly and run no frame. Listener components record
 * the messages their objects receive, and the tests read those records afterwards. Gravity, the
 * trigger query setting and the layer matrix are static state shared between tests, so the fixture
 * puts them back after each one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "engine/coroutine/Routine.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/CharacterController.h"
#include "engine/physics/Collision.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "engine/physics/SpringJoint.h"
#include "engine/physics/TerrainCollider.h"
#include "engine/render/Mesh.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/MonoBehaviour.h"
#include "engine/scene/World.h"
#include "engine/terrain/TerrainData.h"
#include "engine/time/ManualClock.h"
#include "engine/time/Time.h"
#include "support/MathExpect.h"

using namespace moon::engine;
using moon::engine::test::ExpectNear;

namespace {

// Counts the physics messages its object hears.
class Listener : public MonoBehaviour {
 public:
  int triggerEnter = 0, triggerStay = 0, triggerExit = 0;
  int collisionEnter = 0, collisionExit = 0;
  // Written by both enter and exit, so after a full pass through a trigger it holds the collider
  // that was left. Stay messages do not touch it.
  std::shared_ptr<Collider> lastOther;
  Collision lastCollision;
  // Kept in order of arrival. It grows with each reported hit until a test clears it, so a test
  // that cares about one stretch of movement must clear it first.
  std::vector<ControllerColliderHit> controllerHits;

 protected:
  void OnTriggerEnter(const std::shared_ptr<Collider>& other) override {
    ++triggerEnter;
    lastOther = other;
  }
  void OnTriggerStay(const std::shared_ptr<Collider>&) override { ++triggerStay; }
  void OnTriggerExit(const std::shared_ptr<Collider>& other) override {
    ++triggerExit;
    lastOther = other;
  }
  void OnCollisionEnter(const Collision& c) override {
    ++collisionEnter;
    // Copied so that the contacts can still be read after the callback has returned. The exit
    // message leaves it alone, so it keeps describing the last contact that began.
    lastCollision = c;
  }
  void OnCollisionExit(const Collision&) override { ++collisionExit; }
  void OnControllerColliderHit(const ControllerColliderHit& hit) override { controllerHits.push_back(hit); }
};

class PhysicsTest : public ::testing::Test {
 protected:
  // The expected values below are worked out for steps of 0.02 s. Another step would change the
  // five steps per frame that Run gives, and with them the drag and force results.
  void SetUp() override { Time::SetFixedDeltaTime(0.02f); }
  // GoogleTest calls this even when a fatal assertion ended the test early, so a failed test does
  // not hand its gravity or layer rules to the next one.
  void TearDown() override {
    Physics::SetGravity({0, -9.81f, 0});
    Physics::SetQueriesHitTriggers(true);
    // Goes over the full 32 x 32 matrix, so a test may ignore any pair of layers without having to
    // undo it.
    for (int a = 0; a < 32; ++a)
      for (int b = 0; b < 32; ++b) Physics::IgnoreLayerCollision(a, b, false);
  }

  // Runs `seconds` of frames of 0.1 s (five fixed steps each).
  void Run(double seconds) {
    // The margin of 1e-9 absorbs rounding in the sum of 0.1s. For 1.0 s, ten additions give
    // 0.9999999999999999, which is still below 1.0 and would run an eleventh frame.
    for (double t = 0; t < seconds - 1e-9; t += 0.1) {
      clock_.Advance(0.1);
      player_.Step();
    }
  }

  // Gives back the collider; the object is reached through it. The size is the full edge length,
  // so a box of height 1 at y = 0 has its top at 0.5. No Rigidbody is added, so the box is static
  // unless the test adds one.
  static std::shared_ptr<BoxCollider> Box(const std::string& name, Vector3 position, Vector3 size, int layer = 0) {
    auto go = GameObject::Create(name);
    go->transform()->SetPosition(position);
    go->SetLayer(layer);
    auto box = go->AddComponent<BoxCollider>();
    box->SetSize(size);
    return box;
  }
  static std::shared_ptr<SphereCollider> Ball(const std::string& name, Vector3 position, float radius) {
    auto go = GameObject::Create(name);
    go->transform()->SetPosition(position);
    auto sphere = go->AddComponent<SphereCollider>();
    sphere->SetRadius(radius);
    return sphere;
  }

  // Must stay declared before player_, because members are built in order of declaration and the
  // player is constructed from this clock.
  ManualClock clock_;
  Player player_{clock_};
};

TEST_F(PhysicsTest, DroppedSphereFallsRestsOnTheBoxAndSleeps) {
  auto floor = Box("floor", {0, 0, 0}, {4, 1, 4});
  auto ball = Ball("ball", {0, 3, 0}, 0.5f);
  auto body = ball->gameObject()->AddComponent<Rigidbody>();
  auto heard = ball->gameObject()->AddComponent<Listener>();

  // Free fall first: y = 3 - g t^2 / 2 within the integrator's step.
  Run(0.5);
  // The exact fall gives 3 - 1.226 = 1.774. Stepping velocity and position 25 times at 0.02 s
  // differs from that by about 0.049, hence the tolerance of 0.06. The ball's lowest point is then
  // near 1.27, still clear of the box top at 0.5.
  EXPECT_NEAR(3.0f - 0.5f * 9.81f * 0.25f, ball->transform()->position().y, 0.06f);
  EXPECT_LT(body->velocity().y, -4.5f);
  EXPECT_EQ(0, heard->collisionEnter);

  Run(4.5);
  // The box top is at 0.5 and the radius is 0.5, so the centre rests at 1.0.
  ExpectNear({0, 1.0f, 0}, ball->transform()->position(), 0.02f);
  EXPECT_TRUE(body->IsSleeping());
  EXPECT_NEAR(0.0f, body->velocity().magnitude(), 1e-3f);
  // One contact began, and it never ended.
  EXPECT_EQ(1, heard->collisionEnter);
  EXPECT_EQ(0, heard->collisionExit);
  EXPECT_EQ(floor, heard->lastCollision.collider);
  // The floor has no Rigidbody, so the collision names a collider but no body.
  EXPECT_EQ(nullptr, heard->lastCollision.rigidbody);
  ASSERT_FALSE(heard->lastCollision.contacts.empty());
  // The normal points from the floor towards the object that hears the message, here upwards.
  EXPECT_GT(heard->lastCollision.contacts[0].normal.y, 0.9f);

  // A force wakes it; a script's move of the transform moves the body.
  body->AddForce({0, 400, 0});
  // Checked before another frame runs: adding the force must wake the body at once, not at the
  // next step.
  EXPECT_FALSE(body->IsSleeping());
  ball->transform()->SetPosition({10, 5, 0});
  Run(0.1);
  EXPECT_NEAR(10.0f, body->position().x, 1e-3f);
  EXPECT_GT(ball->transform()->position().y, 4.5f);
}

TEST_F(PhysicsTest, ForceModesAndDragChangeVelocityAsTheEngineDoes) {
  Physics::SetGravity({0, 0, 0});
  auto go = GameObject::Create("body");
  go->AddComponent<SphereCollider>();
  auto body = go->AddComponent<Rigidbody>();
  body->SetMass(2.0f);
  body->AddForce({4, 0, 0}, ForceMode::Impulse);  // 4 / 2
  ExpectNear({2, 0, 0}, body->velocity());
  // A velocity change is not divided by the mass: 2 + 1 = 3.
  body->AddForce({1, 0, 0}, ForceMode::VelocityChange);
  ExpectNear({3, 0, 0}, body->velocity());
  // Force and acceleration act over the next step: 0.02 s each.
  body->AddForce({100, 0, 0}, ForceMode::Force);
  body->AddForce({0, 50, 0}, ForceMode::Acceleration);
  Run(0.1);
  // The force is divided by the mass and the acceleration is not: x gains 100 / 2 * 0.02 = 1 and y
  // gains 50 * 0.02 = 1. The frame has five steps, so both must be used up by the first one; if
  // they lasted, x would reach 8 and y 5.
  ExpectNear({4, 1, 0}, body->velocity(), 1e-3f);

  // Drag 5 over one step of 0.02 s divides the speed by 1.1.
  body->SetDrag(5.0f);
  body->SetVelocity({1.1f, 0, 0});
  Run(0.1);
  // Five steps divide 1.1 by 1.1 five times, which leaves about 0.683.
  EXPECT_NEAR(1.1f / std::pow(1.1f, 5.0f), body->velocity().x, 1e-3f);

  // The mass must be above zero, while for drag a negative value is refused.
  EXPECT_THROW(body->SetMass(0.0f), moon::core::ArgumentOutOfRangeError);
  EXPECT_THROW(body->SetDrag(-1.0f), moon::core::ArgumentOutOfRangeError);

  // A kinematic body ignores forces and follows its transform.
  body->SetIsKinematic(true);
  body->AddForce({100, 0, 0}, ForceMode::Impulse);
  go->transform()->SetPosition({0, 7, 0});
  Run(0.1);
  ExpectNear({0, 7, 0}, body->position());
  ExpectNear({0, 7, 0}, go->transform()->position());
}

TEST_F(PhysicsTest, CastsReportTheNearestHit) {
  // Along z the trigger spans 1.5 to 2.5, the wall 4.5 to 5.5 and the ball 9 to 11. The side box
  // stands at x = 3, off that line, and alone on layer 8. The expected distances follow from these
  // faces.
  auto trigger = Box("trigger", {0, 0, 2}, {1, 1, 1});
  trigger->SetIsTrigger(true);
  auto wall = Box("wall", {0, 0, 5}, {1, 1, 1});
  auto ball = Ball("ball", {0, 0, 10}, 1.0f);
  auto ballBody = ball->gameObject()->AddComponent<Rigidbody>();
  ballBody->SetUseGravity(false);
  auto side = Box("side", {3, 0, 5}, {1, 1, 1}, 8);

  struct Case {
    const char* what;
    Vector3 origin, direction;
    float maxDistance;
    int mask;
    QueryTriggerInteraction triggers;
    std::shared_ptr<Collider> collider;  // none: no hit
    float distance;
    Vector3 normal;
  };
  const auto all = Physics::kDefaultRaycastLayers;
  const auto inf = Physics::kInfinity;
  const auto global = QueryTriggerInteraction::UseGlobal;
  const auto ignore = QueryTriggerInteraction::Ignore;
  // The ray that starts at z = 5 is inside the wall, so it reports the ball at 9 - 5 = 4. The ray
  // with direction (0, 0, 2) still expects 4.5, because distance is measured in world units and
  // not in multiples of the direction's length.
  const Case cases[] = {
      {"triggers are hit by default", {0, 0, 0}, {0, 0, 1}, inf, all, global, trigger, 1.5f, {0, 0, -1}},
      {"past the ignored trigger", {0, 0, 0}, {0, 0, 1}, inf, all, ignore, wall, 4.5f, {0, 0, -1}},
      {"a body's collider", {0, 0, 7}, {0, 0, 1}, inf, all, global, ball, 2.0f, {0, 0, -1}},
      {"not the collider it starts in", {0, 0, 5}, {0, 0, 1}, inf, all, global, ball, 4.0f, {0, 0, -1}},
      {"too short", {0, 0, 0}, {0, 0, 1}, 1.0f, all, global, nullptr, 0, {}},
      {"layer outside the mask", {3, 0, 0}, {0, 0, 1}, inf, ~(1 << 8), global, nullptr, 0, {}},
      {"layer in the mask", {3, 0, 0}, {0, 0, 2}, inf, 1 << 8, global, side, 4.5f, {0, 0, -1}},
      {"from the side", {-5, 0, 5}, {1, 0, 0}, inf, all, global, wall, 4.5f, {-1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RaycastHit hit;
    bool found = Physics::Raycast(c.origin, c.direction, &hit, c.maxDistance, c.mask, c.triggers);
    // Fatal, because the checks below read a hit that would not be filled in as expected.
    ASSERT_EQ(c.collider != nullptr, found);
    if (!found) continue;
    EXPECT_EQ(c.collider, hit.collider);
    EXPECT_NEAR(c.distance, hit.distance, 1e-3f);
    ExpectNear(c.origin + c.direction.normalized() * c.distance, hit.point, 1e-3f);
    ExpectNear(c.normal, hit.normal, 1e-3f);
    auto body = c.collider->attachedRigidbody();
    EXPECT_EQ(body, hit.rigidbody);
    // A hit names the body's transform when the collider belongs to a body, and the collider's own
    // transform otherwise.
    EXPECT_EQ(body ? body->transform() : c.collider->transform(), hit.transform);
  }

  // Every hit along the line, nearest first.
  auto hits = Physics::RaycastAll(Ray({0, 0, 0}, {0, 0, 1}));
  ASSERT_EQ(3u, hits.size());
  EXPECT_EQ(trigger, hits[0].collider);
  EXPECT_EQ(wall, hits[1].collider);
  EXPECT_EQ(ball, hits[2].collider);
  EXPECT_NEAR(9.0f, hits[2].distance, 1e-3f);

  // The sphere stops where its surface meets the wall.
  RaycastHit hit;
  ASSERT_TRUE(Physics::SphereCast({0, 0, 0}, 0.5f, {0, 0, 1}, &hit, inf, all, ignore));
  EXPECT_EQ(wall, hit.collider);
  // The distance is how far the sphere's centre travels, 4.5 - 0.5 = 4.0, while the hit point lies
  // on the wall's face at 4.5.
  EXPECT_NEAR(4.0f, hit.distance, 1e-3f);
  ExpectNear({0, 0, 4.5f}, hit.point, 1e-3f);
  ExpectNear({0, 0, -1}, hit.normal, 1e-3f);
  // Starting inside the wall: the wall is left out, the ball is next.
  ASSERT_TRUE(Physics::SphereCast({0, 0, 4.8f}, 0.5f, {0, 0, 1}, &hit, inf, all, ignore));
  EXPECT_EQ(ball, hit.collider);
  EXPECT_EQ(ballBody, hit.rigidbody);
  // The centre stops one ball radius and one cast radius short of z = 10, so it travels 3.7 from
  // 4.8.
  EXPECT_NEAR(10.0f - 1.0f - 0.5f - 4.8f, hit.distance, 1e-3f);

  auto touching = Physics::OverlapSphere({0, 0, 2}, 0.6f);
  ASSERT_EQ(1u, touching.size());
  EXPECT_EQ(trigger, touching[0]);
  // This sphere reaches from z = 2.6 to 4.6: it misses the trigger's far face by 0.1 and enters
  // the wall by 0.1.
  touching = Physics::OverlapSphere({0, 0, 3.6f}, 1.0f);
  ASSERT_EQ(1u, touching.size());
  EXPECT_EQ(wall, touching[0]);

  // A collider on a child of a body is part of the body, and moves with the child.
  auto carrier = GameObject::Create("carrier");
  carrier->transform()->SetPosition({20, 0, 0});
  auto carried = carrier->AddComponent<Rigidbody>();
  carried->SetUseGravity(false);
  auto part = Box("part", {20, 0, 5}, {1, 1, 1});
  part->transform()->SetParent(carrier->transform());
  ASSERT_TRUE(Physics::Raycast({20, 0, 0}, {0, 0, 1}, &hit));
  // The part was placed at world z = 5 before it got its parent. A near face at 4.5 and x = 20
  // shows that SetParent kept the world position.
  EXPECT_NEAR(4.5f, hit.distance, 1e-3f);
  EXPECT_EQ(part, hit.collider);
  EXPECT_EQ(carried, hit.rigidbody);
  EXPECT_EQ(carrier->transform(), hit.transform);
  part->transform()->SetLocalPosition({0, 0, 8});
  ASSERT_TRUE(Physics::Raycast({20, 0, 0}, {0, 0, 1}, &hit));
  EXPECT_NEAR(7.5f, hit.distance, 1e-3f);

  // Queries see a moved transform, a disabled collider and a destroyed one at once.
  wall->transform()->SetPosition({0, 0, 6});
  ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, &hit, inf, all, ignore));
  // No frame has run since the wall moved, so the query itself must pick up the new near face at
  // 5.5.
  EXPECT_NEAR(5.5f, hit.distance, 1e-3f);
  wall->SetEnabled(false);
  ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, &hit, inf, all, ignore));
  EXPECT_EQ(ball, hit.collider);
  World::DestroyImmediate(ball);
  EXPECT_FALSE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, &hit, inf, all, ignore));
}

TEST_F(PhysicsTest, TriggerInteractionFollowsTheQueryAndTheGlobalSetting) {
  auto trigger = Box("trigger", {0, 0, 2}, {1, 1, 1});
  trigger->SetIsTrigger(true);
  struct Case {
    bool global;
    QueryTriggerInteraction query;
    bool hitsTrigger;
  };
  const Case cases[] = {
      {true, QueryTriggerInteraction::UseGlobal, true},  {false, QueryTriggerInteraction::UseGlobal, false},
      {false, QueryTriggerInteraction::Collide, true},   {true, QueryTriggerInteraction::Ignore, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "global " << c.global << ", query " << static_cast<int>(c.query));
    Physics::SetQueriesHitTriggers(c.global);
    // The hit argument may be null when only the yes or no answer matters.
    EXPECT_EQ(c.hitsTrigger, Physics::Raycast({0, 0, 0}, {0, 0, 1}, nullptr, Physics::kInfinity,
                                              Physics::kDefaultRaycastLayers, c.query));
    // The overlap query must follow the same rule as the ray: UseGlobal defers to the setting,
    // while Collide and Ignore override it.
    EXPECT_EQ(c.hitsTrigger ? 1u : 0u, Physics::OverlapSphere({0, 0, 2}, 0.2f, Physics::kAllLayers, c.query).size());
  }
}

TEST_F(PhysicsTest, LayerMatrixDecidesWhatCollides) {
  struct Case {
    int ballLayer, floorLayer;
    bool ignore;
    bool rests;
  };
  // The rows with 8 and 9 swapped check that a rule holds whichever layer is named first; the last
  // row sets a layer against itself.
  const Case cases[] = {{0, 0, false, true}, {8, 9, true, false}, {9, 8, true, false}, {8, 8, true, false}};
  float x = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ballLayer << " on " << c.floorLayer << (c.ignore ? " ignored" : ""));
    // Clears the pairs the earlier rows may have set, so that each row starts from the same
    // matrix.
    Physics::IgnoreLayerCollision(8, 9, false);
    Physics::IgnoreLayerCollision(8, 8, false);
    Physics::IgnoreLayerCollision(c.ballLayer, c.floorLayer, c.ignore);
    EXPECT_EQ(c.ignore, Physics::GetIgnoreLayerCollision(c.ballLayer, c.floorLayer));
    EXPECT_EQ(c.ignore, Physics::GetIgnoreLayerCollision(c.floorLayer, c.ballLayer));
    Box("floor", {x, 0, 0}, {2, 1, 2}, c.floorLayer);
    auto ball = Ball("ball", {x, 2, 0}, 0.5f);
    ball->gameObject()->SetLayer(c.ballLayer);
    ball->gameObject()->AddComponent<Rigidbody>();
    Run(1.0);
    // A ball that is held rests at 0.5 + 0.5 = 1.0. One that passes through falls about 4.9 m in
    // the second, to near -2.9, so 0.9 separates the two clearly.
    EXPECT_EQ(c.rests, ball->transform()->position().y > 0.9f) << ball->transform()->position().y;
    // Moves the next pair 10 m along, away from the floors and balls that earlier rows leave in
    // the scene.
    x += 10;
  }
  // A rule set after the contact began ends it.
  auto floor = Box("floor", {x, 0, 0}, {2, 1, 2}, 9);
  auto ball = Ball("ball", {x, 1.5f, 0}, 0.5f);
  ball->gameObject()->SetLayer(8);
  ball->gameObject()->AddComponent<Rigidbody>();
  Physics::IgnoreLayerCollision(8, 9, false);
  Run(1.0);
  EXPECT_NEAR(1.0f, ball->transform()->position().y, 0.02f);
  Physics::IgnoreLayerCollision(8, 9, true);
  // The ball may have gone to sleep while resting, so it is woken before the run that should let
  // it fall through.
  ball->attachedRigidbody()->WakeUp();
  Run(1.0);
  EXPECT_LT(ball->transform()->position().y, 0.0f);

  // Layers run from 0 to 31. The two calls put the bad value in different arguments, one too high
  // and one too low.
  EXPECT_THROW(Physics::IgnoreLayerCollision(32, 0), moon::core::ArgumentOutOfRangeError);
  EXPECT_THROW(Physics::GetIgnoreLayerCollision(0, -1), moon::core::ArgumentOutOfRangeError);
}

TEST_F(PhysicsTest, TriggerFiresEnterAndExitOnce) {
  auto zone = Box("zone", {0, 0, 0}, {2, 2, 2});
  zone->SetIsTrigger(true);
  auto zoneHears = zone->gameObject()->AddComponent<Listener>();
  auto mover = Ball("mover", {-5, 0, 0}, 0.5f);
  mover->gameObject()->AddComponent<Rigidbody>()->SetIsKinematic(true);
  auto moverHears = mover->gameObject()->AddComponent<Listener>();
  // A disabled behaviour still hears, so that a contact can enable it.
  moverHears->SetEnabled(false);

  // Steps of 0.5 are exact in a float, so the loop visits 21 positions and ends on 5. The zone
  // reaches to 1 and the radius is 0.5, so the ball is well inside from -1 to 1: five positions of
  // five steps each, far more than the ten stays asked for below.
  for (float x = -5; x <= 5; x += 0.5f) {
    mover->transform()->SetPosition({x, 0, 0});
    Run(0.1);
  }
  EXPECT_EQ(1, zoneHears->triggerEnter);
  EXPECT_EQ(1, zoneHears->triggerExit);
  EXPECT_GT(zoneHears->triggerStay, 10);
  EXPECT_EQ(mover, zoneHears->lastOther);
  EXPECT_EQ(1, moverHears->triggerEnter);
  EXPECT_EQ(1, moverHears->triggerExit);
  EXPECT_EQ(zone, moverHears->lastOther);
  EXPECT_EQ(0, zoneHears->collisionEnter);

  // Two static colliders never report each other.
  auto still = Ball("still", {0, 0, 0}, 0.5f);
  Run(0.2);
  // The new ball sits inside the zone, but neither has a Rigidbody, so the count must stay at 1.
  // The mover is at x = 5 by now and cannot add to it.
  EXPECT_EQ(1, zoneHears->triggerEnter);
  (void)still;
}

TEST_F(PhysicsTest, CharacterControllerWalksClimbsAStepAndStopsAtAWall) {
  Box("ground", {0, -0.5f, 0}, {20, 1, 20});
  Box("step", {0, 0.1f, 3}, {4, 0.2f, 2});                  // top at 0.2, from z = 2 to 4
  auto wall = Box("wall", {0, 1.0f, 6.1f}, {4, 2, 0.2f});   // near face at z = 6
  auto go = GameObject::Create("walker");
  go->transform()->SetPosition({0, 1.08f, -2});
  auto cc = go->AddComponent<CharacterController>();
  auto heard = go->AddComponent<Listener>();
  const float bottomAt = 1.0f + cc->skinWidth();  // centre height over what it stands on

  // On the plane: grounded, no side contact, height kept.
  CollisionFlags flags = cc->Move({0, -0.1f, 0.1f});
  EXPECT_EQ(CollisionFlags::Below, flags);
  EXPECT_TRUE(cc->isGrounded());
  EXPECT_NEAR(bottomAt, go->transform()->position().y, 0.01f);
  EXPECT_NEAR(-1.9f, go->transform()->position().z, 1e-3f);

  // Up the step, which is lower than the step offset.
  while (go->transform()->position().z < 2.5f) cc->Move({0, -0.1f, 0.1f});
  EXPECT_NEAR(0.2f + bottomAt, go->transform()->position().y, 0.01f);
  EXPECT_TRUE(cc->isGrounded());

  // On to the wall, which is taller than the step offset: stopped short of it.
  heard->controllerHits.clear();
  // 60 moves ask for 6 m from about z = 2.5, more than the way to the wall, and lead down off the
  // step at z = 4. Only the flags of the last move are kept, when the walker is pressed against
  // the wall.
  for (int i = 0; i < 60; ++i) flags = cc->Move({0, -0.1f, 0.1f});
  EXPECT_NEAR(6.0f - cc->radius() - cc->skinWidth(), go->transform()->position().z, 0.02f);
  EXPECT_TRUE(HasFlag(flags, CollisionFlags::Sides));
  EXPECT_TRUE(HasFlag(flags, CollisionFlags::Below));
  bool wallHeard = false;
  // The ground is hit as well, so the wall has to be looked for among the hits.
  for (const auto& hit : heard->controllerHits)
    if (hit.collider == wall) {
      wallHeard = true;
      EXPECT_LT(hit.normal.z, -0.9f);
      EXPECT_EQ(cc, hit.controller);
    }
  EXPECT_TRUE(wallHeard);

  // Pushing into the wall at an angle slides along it.
  float x = go->transform()->position().x;
  cc->Move({0.1f, -0.1f, 0.1f});
  // The wall takes away only the part of the move that points into it; the sideways 0.1 is kept in
  // full.
  EXPECT_NEAR(x + 0.1f, go->transform()->position().x, 0.01f);
  EXPECT_NEAR(6.0f - cc->radius() - cc->skinWidth(), go->transform()->position().z, 0.02f);
}

TEST_F(PhysicsTest, SpringJointPullsTheConnectedBodyToItsAnchor) {
  Physics::SetGravity({0, 0, 0});
  auto anchor = GameObject::Create("anchor");
  anchor->AddComponent<Rigidbody>()->SetIsKinematic(true);
  auto joint = anchor->AddComponent<SpringJoint>();
  auto ball = Ball("ball", {0, 0, 0}, 0.5f);
  auto body = ball->gameObject()->AddComponent<Rigidbody>();
  joint->SetConnectedBody(body);
  joint->SetSpring(50);
  // The damper takes energy out of the swing, so the ball can come to rest within the run below.
  joint->SetDamper(5);
  joint->SetMaxDistance(0.2f);
  Run(0.1);  // the connected anchor is taken where the bodies are now
  // Moved only after the first run. Had the anchor been moved before it, the 3 m gap would have
  // been taken as the joint's normal layout and nothing would pull the ball.
  anchor->transform()->SetPosition({3, 0, 0});
  Run(6.0);
  // Held within the spring's slack of the anchor.
  EXPECT_NEAR(3.0f, ball->transform()->position().x, 0.25f);
  EXPECT_LT(body->velocity().magnitude(), 0.1f);
  EXPECT_THROW(joint->SetSpring(-1), moon::core::ArgumentOutOfRangeError);
}

TEST_F(PhysicsTest, MeshAndTerrainCollidersTakeTheirShapesPlacesAndScales) {
  // A 1 x 1 quad facing up, scaled by 2 and raised to y = 1.
  auto quad = std::make_shared<Mesh>("quad");
  quad->SetVertices({{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}});
  // The order of the corners decides which side is the front. For 0, 1, 2 the cross product of the
  // edges (0, 0, 1) and (1, 0, 1) is (0, 1, 0), so the face points up and the ray from below must
  // miss.
  quad->SetTriangles({0, 1, 2, 0, 2, 3});
  auto floor = GameObject::Create("floor");
  floor->transform()->SetPosition({0, 1, 0});
  floor->transform()->SetLocalScale({2, 2, 2});
  auto mesh = floor->AddComponent<MeshCollider>();
  mesh->SetSharedMesh(quad);

  // A 33 x 33 heightmap over 32 x 32 m, 10 m high, rising along x; its corner at (100, 0, 0).
  auto data = std::make_shared<TerrainData>();
  data->SetHeightmapResolution(33);
  data->SetSize({32, 10, 32});
  // Indexed by row and then column, with values from 0 to 1 that are scaled by the terrain's
  // height. 33 samples over 32 m put one sample at each metre.
  Grid<float> heights(33, 33);
  for (int y = 0; y < 33; ++y)
    for (int x = 0; x < 33; ++x) heights(y, x) = static_cast<float>(x) / 32.0f;
  data->SetHeights(0, 0, heights);
  auto land = GameObject::Create("land");
  land->transform()->SetPosition({100, 0, 0});
  auto terrain = land->AddComponent<TerrainCollider>();
  terrain->SetTerrainData(data);

  struct Case {
    const char* what;
    Vector3 origin;
    Vector3 direction;
    std::shared_ptr<Collider> collider;
    float y;
  };
  // The quad covers 0 to 2 after scaling, so x = 1.5 hits only if the scale is applied. At x = 116
  // the terrain is 16 / 32 * 10 = 5 high; with x and z swapped, z = 8 would give 2.5 instead.
  const Case cases[] = {
      {"down on the scaled quad", {1.5f, 5, 1.5f}, {0, -1, 0}, mesh, 1.0f},
      {"past the quad's scaled edge", {2.5f, 5, 1.5f}, {0, -1, 0}, nullptr, 0},
      {"up at the quad's back", {1.5f, -5, 1.5f}, {0, 1, 0}, nullptr, 0},
      {"terrain near its low edge", {101, 20, 16}, {0, -1, 0}, terrain, 10.0f / 32.0f},
      {"terrain in the middle", {116, 20, 8}, {0, -1, 0}, terrain, 5.0f},
      {"beside the terrain", {99, 20, 16}, {0, -1, 0}, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RaycastHit hit;
    ASSERT_EQ(c.collider != nullptr, Physics::Raycast(c.origin, c.direction, &hit));
    if (!c.collider) continue;
    EXPECT_EQ(c.collider, hit.collider);
    EXPECT_NEAR(c.y, hit.point.y, 1e-3f);
  }

  // A ball comes to rest on the quad.
  auto ball = Ball("ball", {1, 3, 1}, 0.25f);
  ball->gameObject()->AddComponent<Rigidbody>();
  Run(2.0);
  // The quad lies at y = 1 and the radius is 0.25. The ball lands at (1, 1) in x and z, on the
  // edge shared by the two triangles.
  EXPECT_NEAR(1.25f, ball->transform()->position().y, 0.02f);
}

TEST_F(PhysicsTest, CopiesKeepTheSettingsOfTheirPhysicsComponents) {
  auto original = GameObject::Create("crate");
  auto box = original->AddComponent<BoxCollider>();
  box->SetSize({2, 3, 4});
  box->SetCenter({0, 1, 0});
  box->SetIsTrigger(true);
  auto body = original->AddComponent<Rigidbody>();
  body->SetMass(7);
  body->SetIsKinematic(true);
  body->SetUseGravity(false);
  auto joint = original->AddComponent<SpringJoint>();
  joint->SetSpring(42);
  joint->SetMaxDistance(0.5f);
  auto cc = GameObject::Create("walker")->AddComponent<CharacterController>();
  cc->SetStepOffset(0.5f);
  cc->SetSlopeLimit(30);

  auto copy = std::dynamic_pointer_cast<GameObject>(EngineObject::Instantiate(original));
  ASSERT_NE(nullptr, copy);
  auto copiedBox = copy->GetComponent<BoxCollider>();
  ExpectNear({2, 3, 4}, copiedBox->size());
  ExpectNear({0, 1, 0}, copiedBox->center());
  EXPECT_TRUE(copiedBox->isTrigger());
  auto copiedBody = copy->GetComponent<Rigidbody>();
  // Exact comparison is right here, since the value is carried over and not computed, and 7 is
  // exact in a float.
  EXPECT_EQ(7.0f, copiedBody->mass());
  EXPECT_TRUE(copiedBody->isKinematic());
  EXPECT_FALSE(copiedBody->useGravity());
  EXPECT_EQ(42.0f, copy->GetComponent<SpringJoint>()->spring());
  EXPECT_EQ(0.5f, copy->GetComponent<SpringJoint>()->maxDistance());
  auto copiedCc = std::dynamic_pointer_cast<GameObject>(EngineObject::Instantiate(cc->gameObject()))
                      ->GetComponent<CharacterController>();
  EXPECT_EQ(0.5f, copiedCc->stepOffset());
  EXPECT_EQ(30.0f, copiedCc->slopeLimit());
}

// Records a falling body's height in FixedUpdate and after the fixed step.
class StepWatcher : public MonoBehaviour {
 public:
  std::vector<std::pair<const char*, float>> seen;

 protected:
  void Start() override { StartCoroutine(AfterSteps()); }
  void FixedUpdate() override { seen.push_back({"FixedUpdate", transform()->position().y}); }
  Routine AfterSteps() {
    // Endless on purpose: each pass waits at the co_yield for one fixed step and then records one
    // height.
    for (;;) {
      co_yield WaitForFixedUpdate();
      seen.push_back({"after", transform()->position().y});
    }
  }
};

TEST_F(PhysicsTest, SimulationStepsBetweenFixedUpdateAndTheFixedUpdateWaits) {
  auto ball = Ball("ball", {0, 10, 0}, 0.5f);
  ball->gameObject()->AddComponent<Rigidbody>();
  auto watcher = ball->gameObject()->AddComponent<StepWatcher>();
  clock_.Advance(0.04);
  player_.Step();  // two fixed steps
  // Two records per step, one from FixedUpdate and one from the coroutine. Start must therefore
  // have begun the coroutine before the first step ended.
  ASSERT_EQ(4u, watcher->seen.size());
  EXPECT_STREQ("FixedUpdate", watcher->seen[0].first);
  EXPECT_STREQ("after", watcher->seen[1].first);
  // The body moved in between, and not again before the next FixedUpdate.
  EXPECT_LT(watcher->seen[1].second, watcher->seen[0].second);
  // Compared exactly: nothing may move the body between the end of one step and the next
  // FixedUpdate, so both read the same height.
  EXPECT_EQ(watcher->seen[1].second, watcher->seen[2].second);
  EXPECT_LT(watcher->seen[3].second, watcher->seen[2].second);
}

}  // namespace
