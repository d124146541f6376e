/*
 * Moves an upright capsule through the physics world by sweeps instead of forces. The setters
 * check and store the settings, and those that alter the capsule also ask for a new shape. Move
 * works on a local position p in three stages, up, sideways with sliding, then down, and each
 * sweep uses a Blocker to find the nearest collider in the way. Contacts are gathered in a list
 * meanwhile; they reach the object's behaviours only after the transform, velocity_ and flags_ are
 * written.
 */
#include "engine/physics/CharacterController.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "PhysicsWorld.h"
#include "core/Exception.h"
#include "engine/log/Debug.h"
#include "engine/math/Mathf.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/MonoBehaviour.h"
#include "engine/time/Time.h"

namespace moon::engine {

MOON_DEFINE_TYPE(CharacterController, "UnityEngine", Collider, Sealed)

namespace {

constexpr int kSlideIterations = 4;
constexpr float kTiny = 1e-5f;

using Object = PhysicsWorld::Object;

// The nearest blocking collider a sweep meets: no triggers, not the
// controller itself, nothing on a layer its own ignores.
struct Blocker final : btCollisionWorld::ConvexResultCallback {
  const btCollisionObject* self;
  int layer;
  Collider* collider = nullptr;
  btVector3 point, normal;
  Blocker(const btCollisionObject* s, int l) : self(s), layer(l) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
    const auto* info = static_cast<const Object*>(o->getUserPointer());
    if (o == self || info == nullptr || info->trigger) return false;
    return !PhysicsWorld::LayerIgnored(layer, info->layer);
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
    int part = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : 0;
    Collider* c = PhysicsWorld::ColliderOf(r.m_hitCollisionObject, part);
    // Returning the unchanged fraction turns this part down and keeps the hit found before it, so
    // something behind a trigger part can still block.
    if (c == nullptr || c->isTrigger() || !PhysicsWorld::Live(*c)) return m_closestHitFraction;
    btVector3 n = PhysicsWorld::WorldNormal(r.m_hitCollisionObject, r.m_hitNormalLocal, normalInWorldSpace);
    collider = c;
    m_closestHitFraction = r.m_hitFraction;
    point = r.m_hitPointLocal;
    normal = n.normalized();
    return r.m_hitFraction;
  }
};

}  // namespace

void CharacterController::SetCenter(const Vector3& c) {
  center_ = CheckedFinite(c, "center");
  ShapeChanged();
}

void CharacterController::SetRadius(float r) {
  radius_ = CheckedNonNegative(r, "radius");
  ShapeChanged();
}

void CharacterController::SetHeight(float h) {
  height_ = CheckedNonNegative(h, "height");
  ShapeChanged();
}

void CharacterController::SetStepOffset(float s) {
  stepOffset_ = CheckedNonNegative(s, "step offset");
}

void CharacterController::SetSlopeLimit(float degrees) {
  slopeLimit_ = std::clamp(CheckedFinite(degrees, "slope limit"), 0.0f, 180.0f);
}

void CharacterController::SetSkinWidth(float w) {
  // Written as !(w > 0) so that NaN fails too; infinity passes that test and needs isfinite.
  if (!(w > 0.0f) || !std::isfinite(w)) throw core::ArgumentOutOfRangeError("skin width must be positive");
  skinWidth_ = w;
}

std::unique_ptr<btCollisionShape> CharacterController::MakeShape(const Vector3& scale) const {
  return MakeCapsule(radius_, height_, 1, scale);
}

CollisionFlags CharacterController::Move(const Vector3& motion) {
  CheckedFinite(motion, "motion");
  if (!PhysicsWorld::Live(*this)) {
    Debug::LogWarning("CharacterController.Move called on inactive controller");
    return CollisionFlags::None;
  }
  PhysicsWorld& world = PhysicsWorld::Get();
  const btCollisionObject* self = world.ObjectOf(this);
  GameObject* go = gameObjectRaw();
  Transform& t = go->transformRef();
  Vector3 scale = t.lossyScale();
  // The centre is scaled, then rotated into world space; the capsule itself is swept with identity
  // rotation and stays upright however the object is turned.
  Vector3 offset = t.rotation() * Vector3{center_.x * scale.x, center_.y * scale.y, center_.z * scale.z};
  Vector3 start = t.position();
  Vector3 p = start + offset;  // the capsule's centre
  float r = radius_ * std::max(std::fabs(scale.x), std::fabs(scale.z));
  // With radius 0.5, height 2 and scale 1, half is 1 and the cylinder between the caps is 2 * (1 -
  // 0.5) = 1.
  float half = std::max(height_ * std::fabs(scale.y) * 0.5f, r);
  btCapsuleShape capsule(r, 2.0f * (half - r));
  float skin = skinWidth_;
  float cosLimit = std::cos(slopeLimit_ * Mathf::Deg2Rad);
  CollisionFlags flags = CollisionFlags::None;
  std::vector<ControllerColliderHit> hits;

  // Sweeps the capsule from p by `delta`; contacts within the skin count.
  // Returns how far it may go and fills `blocker` on a contact.
  auto sweep = [&](const Vector3& delta, Blocker& blocker) {
    float length = delta.magnitude();
    if (length < kTiny) return 0.0f;
    Vector3 dir = delta / length;
    btTransform from(btQuaternion::getIdentity(), PhysicsWorld::ToBt(p));
    btTransform to(btQuaternion::getIdentity(), PhysicsWorld::ToBt(p + dir * (length + skin)));
    world.world().convexSweepTest(&capsule, from, to, blocker);
    if (blocker.collider == nullptr) return length;
    // Stop short by the skin measured along the surface's normal, so that a
    // slanting approach keeps the same gap as a head-on one.
    float facing = std::max(std::fabs(Vector3::Dot(PhysicsWorld::FromBt(blocker.normal), dir)), 0.2f);
    // With length 1, skin 0.08 and a head-on hit at fraction 0.5, this gives 0.54 - 0.08 = 0.46.
    // The 0.2 floor on `facing` caps the pull-back at five skins for grazing hits, and the clamp
    // keeps a capsule already within its skin from moving backwards.
    return std::clamp(blocker.m_closestHitFraction * (length + skin) - skin / facing, 0.0f, length);
  };
  // Reads p as it stands, so a stage must advance p before calling this. For a capsule centred at
  // y = 1 with half 1 and r 0.5, a point at y 0.3 is Below, 1.0 is Sides and 1.7 is Above.
  // `length` is the distance asked for, not the distance moved.
  auto record = [&](const Blocker& b, const Vector3& dir, float length) {
    Vector3 point = PhysicsWorld::FromBt(b.point);
    // Where on the capsule it touched: the bottom or top cap, or the side.
    float below = p.y - (half - r), above = p.y + (half - r);
    if (point.y < below - kTiny)
      flags = flags | CollisionFlags::Below;
    else if (point.y > above + kTiny)
      flags = flags | CollisionFlags::Above;
    else
      flags = flags | CollisionFlags::Sides;
    ControllerColliderHit hit;
    hit.collider = std::static_pointer_cast<Collider>(b.collider->shared_from_this());
    hit.rigidbody = b.collider->attachedRigidbody();
    hit.gameObject = b.collider->gameObject();
    hit.transform = b.collider->transform();
    hit.point = point;
    hit.normal = PhysicsWorld::FromBt(b.normal);
    hit.moveDirection = dir;
    hit.moveLength = length;
    hits.push_back(std::move(hit));
  };

  Vector3 horizontal{motion.x, 0.0f, motion.z};
  float up = std::max(motion.y, 0.0f), down = std::max(-motion.y, 0.0f);
  // Lifted by the step offset while walking, so that low steps pass under.
  float lift = horizontal.sqrMagnitude() > kTiny * kTiny ? stepOffset_ : 0.0f;

  float climbed = 0.0f;
  if (up + lift > kTiny) {
    Blocker b(self, go->layer());
    climbed = sweep({0.0f, up + lift, 0.0f}, b);
    p.y += climbed;
    // A ceiling that cuts short only the step lift is not reported; one that stops the asked-for
    // rise is.
    if (b.collider != nullptr && climbed < up + kTiny) record(b, Vector3::up(), up);
  }
  // Only the lift is taken back later: with up 0.2, lift 0.3 and a climb of 0.35, 0.15 comes down
  // again and the rise of 0.2 stays.
  float lifted = std::max(0.0f, climbed - up);

  Vector3 remaining = horizontal;
  for (int i = 0; i < kSlideIterations && remaining.sqrMagnitude() > kTiny * kTiny; ++i) {
    Blocker b(self, go->layer());
    float length = remaining.magnitude();
    Vector3 dir = remaining / length;
    float moved = sweep(remaining, b);
    p += dir * moved;
    if (b.collider == nullptr) break;
    record(b, dir, length);
    // At the default limit of 45 degrees cosLimit is about 0.707: a 30 degree slope has n.y 0.866
    // and is walked, a 60 degree one has 0.5 and is a wall.
    Vector3 n = PhysicsWorld::FromBt(b.normal);
    // Too steep to walk up: a wall, slid along without rising.
    if (n.y < cosLimit) {
      n.y = 0.0f;
      if (n.sqrMagnitude() < kTiny) break;
      n = n.normalized();
    }
    Vector3 left = dir * (length - moved);
    // Drops the part of the leftover that runs into the surface: (1, 0, 0) against normal (-0.6,
    // 0, 0.8) leaves (0.64, 0, 0.48). On a walkable slope the normal keeps its y, so the result
    // points uphill.
    remaining = left - n * Vector3::Dot(left, n);
    remaining.y = std::max(remaining.y, 0.0f);
  }

  // Back down by the lift and the downward part of the motion.
  if (lifted + down > kTiny) {
    Blocker b(self, go->layer());
    float moved = sweep({0.0f, -(lifted + down), 0.0f}, b);
    p.y -= moved;
    if (b.collider != nullptr) record(b, Vector3::down(), down);
  }

  // State is written before any handler runs, so a handler sees the finished move. A call with
  // zero motion sweeps nothing and stores None, so isGrounded is then false.
  t.SetPosition(p - offset);
  float dt = Time::deltaTime();
  velocity_ = dt > 0.0f ? (t.position() - start) / dt : Vector3::zero();
  flags_ = flags;
  auto keep = std::static_pointer_cast<CharacterController>(shared_from_this());
  for (ControllerColliderHit& hit : hits) {
    hit.controller = keep;
    // Asked anew for each hit, so components changed by an earlier handler are taken into account;
    // a throwing handler is logged and the rest still run.
    for (auto& behaviour : go->GetComponents<MonoBehaviour>()) {
      if (behaviour->IsDestroyed() || !go->activeInHierarchy()) continue;
      try {
        behaviour->OnControllerColliderHit(hit);
      } catch (...) {
        Debug::LogException(std::current_exception());
      }
    }
  }
  return flags;
}

}  // namespace moon::engine
