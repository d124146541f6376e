// The engine's physics against Bullet driven directly with the same scene:
// 1,000 ray casts into 1,000 static boxes (Physics.Raycast with a full hit
// against rayTest with the closest-hit callback), and one fixed step of 200
// falling spheres (the player's frame with its fixed step against
// stepSimulation). Both sides re-drop the spheres every 100 steps, outside
// the timing, so that the bodies never all sleep.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <random>
#include <vector>

#include "engine/physics/BoxCollider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/time/ManualClock.h"
#include "engine/time/Time.h"

namespace {

using namespace moon::engine;

// RayScene's index arithmetic ties this count to ten layers of a hundred, so another value would
// no longer fill a cube.
constexpr int kBoxes = 1000;
constexpr int kRays = 1000;
constexpr int kBodies = 200;
constexpr int kRedrop = 100;

// Boxes on a 10 x 10 x 10 grid 4 apart; rays from random points below the
// grid to random points above it.
struct RayScene {
  std::vector<Vector3> boxes, from, to;
  RayScene() {
    // The decimal digits of i pick the cell: i = 237 gives x = 7 * 4 = 28, y = 3 * 4 = 12 and z =
    // 2 * 4 = 8.
    for (int i = 0; i < kBoxes; ++i)
      boxes.push_back({static_cast<float>(i % 10) * 4.0f, static_cast<float>(i / 10 % 10) * 4.0f,
                       static_cast<float>(i / 100) * 4.0f});
    // A fixed seed gives the same rays on each run, so timings and hit counts can be compared
    // between runs.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> across(-2.0f, 38.0f);
    for (int i = 0; i < kRays; ++i) {
      // Box centres run from 0 to 36 on each axis, so rays start below the lowest box and end
      // above the highest. Values in a braced list are drawn left to right, so reordering the
      // draws changes the scene.
      from.push_back({across(random), -5.0f, across(random)});
      to.push_back({across(random), 45.0f, across(random)});
    }
  }
};

// Built on the first call and then shared, so both ray benchmarks cast the same rays at the same
// boxes.
const RayScene& Rays() {
  static RayScene scene;
  return scene;
}

// Places sphere i in rows of ten, 1.1 apart across and upwards, so spheres of diameter 1 start
// without overlap. For i = 57 that is x = 7.7, y = 2 + 5 * 1.1 = 7.5 and z = 0.3, since 57 % 7 is
// 1.
Vector3 DropPoint(int i) {
  return {static_cast<float>(i % 10) * 1.1f, 2.0f + static_cast<float>(i / 10) * 1.1f,
          static_cast<float>(i % 7) * 0.3f};
}

void BM_Raycast(benchmark::State& state) {
  ManualClock clock;
  Player player(clock);
  const RayScene& scene = Rays();
  for (const Vector3& p : scene.boxes) {
    auto go = GameObject::Create("box");
    go->transform()->SetPosition(p);
    go->AddComponent<BoxCollider>();
  }
  int hits = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRays; ++i) {
      RaycastHit hit;
      // The direction is not normalised; its length is passed separately as the distance limit, to
      // match the end point the baseline gives rayTest.
      Vector3 d = scene.to[i] - scene.from[i];
      hits += Physics::Raycast(scene.from[i], d, &hit, d.magnitude()) ? 1 : 0;
      benchmark::DoNotOptimize(hit.distance);
    }
  }
  // Hits add up over all iterations, so the division gives hits per 1,000 rays. Compare it with
  // the baseline's counter to see that both sides find the same boxes.
  state.counters["hits/frame"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Raycast)->Unit(benchmark::kMicrosecond);

void BM_Raycast_Baseline(benchmark::State& state) {
  const RayScene& scene = Rays();
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btDbvtBroadphase broadphase;
  btCollisionWorld world(&dispatcher, &broadphase, &config);
  // Bullet takes half extents, so this is a cube of side 1, shared by all the objects.
  btBoxShape shape(btVector3(0.5f, 0.5f, 0.5f));
  shape.setMargin(0.0f);
  // The world keeps raw pointers. Holding each object by unique_ptr keeps its address fixed when
  // the vector grows.
  std::vector<std::unique_ptr<btCollisionObject>> objects;
  for (const Vector3& p : scene.boxes) {
    auto o = std::make_unique<btCollisionObject>();
    o->setCollisionShape(&shape);
    o->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
    world.addCollisionObject(o.get());
    objects.push_back(std::move(o));
  }
  int hits = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRays; ++i) {
      btVector3 from(scene.from[i].x, scene.from[i].y, scene.from[i].z), to(scene.to[i].x, scene.to[i].y, scene.to[i].z);
      // A new callback for each ray, because it remembers the closest hit so far and a reused one
      // would reject farther hits of later rays.
      btCollisionWorld::ClosestRayResultCallback result(from, to);
      world.rayTest(from, to, result);
      hits += result.hasHit() ? 1 : 0;
      benchmark::DoNotOptimize(result.m_hitPointWorld);
    }
  }
  // The objects are destroyed before the world, whose destructor still visits whatever it holds,
  // so they must be taken out first.
  for (auto& o : objects) world.removeCollisionObject(o.get());
  state.counters["hits/frame"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Raycast_Baseline)->Unit(benchmark::kMicrosecond);

void BM_PhysicsFrame(benchmark::State& state) {
  ManualClock clock;
  Player player(clock);
  // Equal to the clock's advance per iteration below, so that a frame holds one fixed step. Change
  // the two together, along with the baseline's step.
  Time::SetFixedDeltaTime(0.02f);
  auto floor = GameObject::Create("floor");
  // Centred half a unit down with height 1, so the top face lies at y = 0.
  floor->transform()->SetPosition({5, -0.5f, 5});
  floor->AddComponent<BoxCollider>()->SetSize({40, 1, 40});
  std::vector<std::shared_ptr<Rigidbody>> bodies;
  for (int i = 0; i < kBodies; ++i) {
    auto go = GameObject::Create("ball");
    go->AddComponent<SphereCollider>();
    bodies.push_back(go->AddComponent<Rigidbody>());
  }
  int step = 0;
  for (auto _ : state) {
    // True at steps 0, 100, 200 and so on. The drop at step 0 is also what first places the
    // spheres.
    if (step++ % kRedrop == 0) {
      state.PauseTiming();
      for (int i = 0; i < kBodies; ++i) {
        bodies[i]->transform()->SetPosition(DropPoint(i));
        // Without this the spheres would keep the speed of their last fall.
        bodies[i]->SetVelocity({0, 0, 0});
      }
      state.ResumeTiming();
    }
    // Time moves only by this call, so it has to come before the step that uses it.
    clock.Advance(0.02);
    player.Step();
  }
}
BENCHMARK(BM_PhysicsFrame)->Unit(benchmark::kMicrosecond);

void BM_PhysicsFrame_Baseline(benchmark::State& state) {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
  world.setGravity(btVector3(0, -9.81f, 0));
  btBoxShape floorShape(btVector3(20, 0.5f, 20));
  // Zero mass makes the body static in Bullet. With no motion state, its transform is set directly
  // on the next line.
  btRigidBody floor(btRigidBody::btRigidBodyConstructionInfo(0, nullptr, &floorShape));
  floor.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(5, -0.5f, 5)));
  world.addRigidBody(&floor);
  btSphereShape ball(0.5f);
  btVector3 inertia;
  // For mass 1 and radius 0.5 this is 0.4 * 1 * 0.25 = 0.1 on each axis. Left at zero, the spheres
  // would never spin.
  ball.calculateLocalInertia(1, inertia);
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  for (int i = 0; i < kBodies; ++i) {
    bodies.push_back(std::make_unique<btRigidBody>(btRigidBody::btRigidBodyConstructionInfo(1, nullptr, &ball, inertia)));
    world.addRigidBody(bodies.back().get());
  }
  int step = 0;
  for (auto _ : state) {
    if (step++ % kRedrop == 0) {
      state.PauseTiming();
      for (int i = 0; i < kBodies; ++i) {
        Vector3 p = DropPoint(i);
        bodies[i]->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
        bodies[i]->setLinearVelocity(btVector3(0, 0, 0));
        // Setting a transform or velocity does not wake a sleeping body, so without this a settled
        // sphere would hang at its drop point.
        bodies[i]->activate(true);
      }
      state.ResumeTiming();
    }
    // Zero substeps makes Bullet take a single step of exactly 0.02. The default would split time
    // into steps of 1/60 instead.
    world.stepSimulation(0.02f, 0);
  }
  for (auto& b : bodies) world.removeRigidBody(b.get());
  world.removeRigidBody(&floor);
}
BENCHMARK(BM_PhysicsFrame_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace
