/*
 * Answers ray, sphere-sweep and overlap questions about the physics world, and gives access to
 * gravity, the trigger default and the layer table, which PhysicsWorld holds. A query first turns
 * away unusable input, then calls Sync, then runs a Bullet test with a callback object. The
 * callback filters by whole object in needsCollision and by collider part in addSingleResult, and
 * remembers what it accepts. For rays and sweeps MakeHit turns that into a RaycastHit, with
 * Bullet's fraction scaled by the cast length to a distance.
 */
#include "engine/physics/Physics.h"

#include <algorithm>
#include <cmath>

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include "PhysicsWorld.h"
#include "core/Exception.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/GameObject.h"

namespace moon::engine {

namespace {

// Bullet works on segments: an endless ray is a very long one.
constexpr float kLongestRay = 1e6f;

using Object = PhysicsWorld::Object;

void CheckLayer(int layer) {
  if (layer < 0 || layer > 31) throw core::ArgumentOutOfRangeError("layers are numbered 0 to 31");
}

bool HitsTriggers(QueryTriggerInteraction q) {
  // The shared default is looked up when the query runs, so changing it takes effect with the next
  // query.
  return q == QueryTriggerInteraction::Collide ||
         (q == QueryTriggerInteraction::UseGlobal && PhysicsWorld::queriesHitTriggers);
}

bool Accepts(const Collider& c, int layerMask, bool triggers) { return PhysicsWorld::Accepts(c, layerMask, triggers); }

// The cheap test first, on the object; a body's parts are checked one by one.
bool AcceptsObject(const btCollisionObject* o, int layerMask, bool triggers) {
  const auto* info = static_cast<const Object*>(o->getUserPointer());
  if (info == nullptr) return false;
  // No single collider means the object is a body with several parts: it passes here, and the
  // callbacks test the part that was hit.
  if (info->collider == nullptr) return true;
  return Accepts(*info->collider, layerMask, triggers);
}

float Length(float maxDistance) {
  // NaN and negative lengths become 0, which the callers answer with no hit; infinity becomes
  // kLongestRay.
  if (std::isnan(maxDistance) || maxDistance < 0.0f) return 0.0f;
  return std::min(maxDistance, kLongestRay);
}

bool Usable(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

RaycastHit MakeHit(Collider* c, const Vector3& point, const Vector3& normal, float distance) {
  RaycastHit hit;
  hit.point = point;
  hit.normal = normal;
  hit.distance = distance;
  hit.collider = std::static_pointer_cast<Collider>(c->shared_from_this());
  hit.rigidbody = c->attachedRigidbody();
  // A collider under a body reports the body's transform, which may belong to an ancestor object;
  // hit.collider still names the part.
  hit.transform = hit.rigidbody ? hit.rigidbody->transform() : c->transform();
  return hit;
}

struct RayFilter {
  int mask;
  bool triggers;

  // A part of the ray's start point counts as inside: the engine does not
  // report a collider the ray begins in.
  Collider* Check(const btCollisionWorld::LocalRayResult& r) const {
    if (r.m_hitFraction <= 0.0f) return nullptr;
    int part = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : 0;
    Collider* c = PhysicsWorld::ColliderOf(r.m_collisionObject, part);
    if (c == nullptr) return nullptr;
    const auto* info = static_cast<const Object*>(r.m_collisionObject->getUserPointer());
    // `info` needs no null test, since AcceptsObject already refused objects without one. Objects
    // with a single collider were filtered there too, so only the parts of a body are tested
    // again.
    if (info->collider == nullptr && !Accepts(*c, mask, triggers)) return nullptr;
    return c;
  }
};

// What both ray queries share: the filter, one-sided triangles, and the
// cheap test on each object the ray's box meets.
struct RayQuery : btCollisionWorld::RayResultCallback {
  RayFilter filter;
  // Mesh triangles face one way: a ray meets them from the front only.
  explicit RayQuery(RayFilter f) : filter(f) { m_flags |= btTriangleRaycastCallback::kF_FilterBackfaces; }
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return AcceptsObject(static_cast<btCollisionObject*>(proxy->m_clientObject), filter.mask, filter.triggers);
  }
};

struct ClosestRay final : RayQuery {
  Collider* collider = nullptr;
  btVector3 normal;
  using RayQuery::RayQuery;
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    Collider* c = filter.Check(r);
    if (c == nullptr) return m_closestHitFraction;
    collider = c;
    // Lowering the fraction makes Bullet pass over anything farther, so the last hit accepted is
    // the nearest. A refused hit returns the old fraction and changes nothing.
    m_closestHitFraction = r.m_hitFraction;
    m_collisionObject = r.m_collisionObject;
    normal = PhysicsWorld::WorldNormal(r.m_collisionObject, r.m_hitNormalLocal, normalInWorldSpace);
    return r.m_hitFraction;
  }
};

struct AllRays final : RayQuery {
  struct Found {
    Collider* collider;
    float fraction;
    btVector3 normal;
  };
  std::vector<Found> found;
  using RayQuery::RayQuery;
  // The fraction keeps its starting value on every path; lowering it would make Bullet leave out
  // colliders behind the first hit.
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    Collider* c = filter.Check(r);
    if (c == nullptr) return m_closestHitFraction;
    btVector3 n = PhysicsWorld::WorldNormal(r.m_collisionObject, r.m_hitNormalLocal, normalInWorldSpace);
    // A concave part reports each triangle; one hit per collider, the nearest.
    for (Found& f : found)
      if (f.collider == c) {
        // A collider seen at 0.6 and then at 0.4 keeps 0.4 and that triangle's normal.
        if (r.m_hitFraction < f.fraction) f = {c, r.m_hitFraction, n};
        return m_closestHitFraction;
      }
    found.push_back({c, r.m_hitFraction, n});
    m_collisionObject = r.m_collisionObject;
    return m_closestHitFraction;
  }
};

// Every collider part a shape at a placement touches.
struct Touching final : btCollisionWorld::ContactResultCallback {
  int mask;
  bool triggers;
  const btCollisionObject* self;
  std::vector<Collider*> found;
  Touching(int m, bool t, const btCollisionObject* s) : mask(m), triggers(t), self(s) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
    return o != self && AcceptsObject(o, mask, triggers);
  }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* a, int, int indexA,
                           const btCollisionObjectWrapper* b, int, int indexB) override {
    // Bullet may pass the probe as either side, and the index has to be taken from the same side
    // as the other object.
    bool selfFirst = a->getCollisionObject() == self;
    const btCollisionObjectWrapper* other = selfFirst ? b : a;
    int index = selfFirst ? indexB : indexA;
    // Bullet can also report points that are near but still apart, with a positive distance;
    // touching at exactly 0 counts.
    if (cp.getDistance() > 0.0f) return 0;
    Collider* c = PhysicsWorld::ColliderOf(other->getCollisionObject(), index);
    if (c == nullptr || !Accepts(*c, mask, triggers)) return 0;
    // One collider can give several contact points but is listed once.
    if (std::find(found.begin(), found.end(), c) == found.end()) found.push_back(c);
    return 0;
  }
};

std::vector<Collider*> Overlapping(btCollisionShape& shape, const Vector3& position, int mask, bool triggers) {
  // contactTest accepts an object that is not in the world, so the probe stays a local and leaves
  // nothing to remove.
  btCollisionObject probe;
  probe.setCollisionShape(&shape);
  probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), PhysicsWorld::ToBt(position)));
  Touching touching(mask, triggers, &probe);
  PhysicsWorld::Get().world().contactTest(&probe, touching);
  return touching.found;
}

struct ClosestSweep final : btCollisionWorld::ConvexResultCallback {
  int mask;
  bool triggers;
  // Held by reference, so the caller's vector must live until the sweep is over.
  const std::vector<Collider*>& excluded;
  Collider* collider = nullptr;
  btVector3 point, normal;
  ClosestSweep(int m, bool t, const std::vector<Collider*>& e) : mask(m), triggers(t), excluded(e) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return AcceptsObject(static_cast<btCollisionObject*>(proxy->m_clientObject), mask, triggers);
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
    int part = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : 0;
    Collider* c = PhysicsWorld::ColliderOf(r.m_hitCollisionObject, part);
    if (c == nullptr || !Accepts(*c, mask, triggers)) return m_closestHitFraction;
    // Skipped without lowering the fraction, so a collider behind the excluded one can still be
    // found.
    if (std::find(excluded.begin(), excluded.end(), c) != excluded.end()) return m_closestHitFraction;
    collider = c;
    m_closestHitFraction = r.m_hitFraction;
    point = r.m_hitPointLocal;
    normal = PhysicsWorld::WorldNormal(r.m_hitCollisionObject, r.m_hitNormalLocal, normalInWorldSpace);
    return r.m_hitFraction;
  }
};

}  // namespace

Vector3 Physics::gravity() { return PhysicsWorld::gravity; }

void Physics::SetGravity(const Vector3& g) {
  // Checked before the assignment, so a refused value leaves the old gravity in place.
  if (!Usable(g)) throw core::ArgumentError("gravity must be finite");
  PhysicsWorld::gravity = g;
}

bool Physics::queriesHitTriggers() { return PhysicsWorld::queriesHitTriggers; }
void Physics::SetQueriesHitTriggers(bool value) { PhysicsWorld::queriesHitTriggers = value; }

void Physics::IgnoreLayerCollision(int layer1, int layer2, bool ignore) {
  CheckLayer(layer1);
  CheckLayer(layer2);
  // The sweeps of CharacterController ask this same table, so the setting also decides what blocks
  // a controller.
  PhysicsWorld::SetLayerIgnored(layer1, layer2, ignore);
}

bool Physics::GetIgnoreLayerCollision(int layer1, int layer2) {
  CheckLayer(layer1);
  CheckLayer(layer2);
  return PhysicsWorld::LayerIgnored(layer1, layer2);
}

bool Physics::Raycast(const Vector3& origin, const Vector3& direction, RaycastHit* hit, float maxDistance,
                      int layerMask, QueryTriggerInteraction triggers) {
  float length = Length(maxDistance);
  Vector3 dir = direction.normalized();
  // A zero direction gives no ray to cast and is turned away here, before any work is spent on
  // Sync.
  if (length <= 0.0f || !Usable(origin) || dir.sqrMagnitude() == 0.0f) return false;
  PhysicsWorld& world = PhysicsWorld::Get();
  world.Sync();
  btVector3 from = PhysicsWorld::ToBt(origin), to = PhysicsWorld::ToBt(origin + dir * length);
  ClosestRay result({layerMask, HitsTriggers(triggers)});
  world.world().rayTest(from, to, result);
  if (result.collider == nullptr) return false;
  if (hit != nullptr) {
    // The fraction runs from 0 to 1 along the segment: 0.25 of a length of 40 is a distance of 10.
    // On a miss `*hit` is left as it was, and a null `hit` asks for the yes or no alone.
    float distance = result.m_closestHitFraction * length;
    *hit = MakeHit(result.collider, origin + dir * distance, PhysicsWorld::FromBt(result.normal.normalized()),
                   distance);
  }
  return true;
}

std::vector<RaycastHit> Physics::RaycastAll(const Ray& ray, float maxDistance, int layerMask,
                                            QueryTriggerInteraction triggers) {
  std::vector<RaycastHit> hits;
  float length = Length(maxDistance);
  Vector3 dir = ray.direction.normalized();
  if (length <= 0.0f || !Usable(ray.origin) || dir.sqrMagnitude() == 0.0f) return hits;
  PhysicsWorld& world = PhysicsWorld::Get();
  world.Sync();
  AllRays result({layerMask, HitsTriggers(triggers)});
  world.world().rayTest(PhysicsWorld::ToBt(ray.origin), PhysicsWorld::ToBt(ray.origin + dir * length), result);
  for (const auto& f : result.found) {
    float distance = f.fraction * length;
    hits.push_back(MakeHit(f.collider, ray.origin + dir * distance, PhysicsWorld::FromBt(f.normal.normalized()),
                           distance));
  }
  // Bullet does not promise to find objects in order of distance, so the hits are sorted nearest
  // first; equal distances come in no fixed order.
  std::sort(hits.begin(), hits.end(), [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
  return hits;
}

bool Physics::SphereCast(const Vector3& origin, float radius, const Vector3& direction, RaycastHit* hit,
                         float maxDistance, int layerMask, QueryTriggerInteraction triggers) {
  float length = Length(maxDistance);
  Vector3 dir = direction.normalized();
  // Written as !(radius > 0) to refuse NaN as well as zero and negative radii.
  if (!(radius > 0.0f) || !std::isfinite(radius) || length <= 0.0f || !Usable(origin) || dir.sqrMagnitude() == 0.0f)
    return false;
  PhysicsWorld& world = PhysicsWorld::Get();
  world.Sync();
  bool hitTriggers = HitsTriggers(triggers);
  btSphereShape sphere(radius);
  // What the sphere already overlaps at its start is never hit.
  std::vector<Collider*> excluded = Overlapping(sphere, origin, layerMask, hitTriggers);
  // Takes the same mask and trigger choice as the overlap test. `excluded` is declared first
  // because the callback only refers to it.
  ClosestSweep result(layerMask, hitTriggers, excluded);
  btTransform from(btQuaternion::getIdentity(), PhysicsWorld::ToBt(origin));
  btTransform to(btQuaternion::getIdentity(), PhysicsWorld::ToBt(origin + dir * length));
  world.world().convexSweepTest(&sphere, from, to, result);
  if (result.collider == nullptr) return false;
  // The distance is how far the sphere's centre travels, the point is where it touches. A sphere
  // of radius 1 cast 20 units straight at a wall 10 away stops at about fraction 0.45: distance 9,
  // with the point 10 from the origin.
  if (hit != nullptr)
    *hit = MakeHit(result.collider, PhysicsWorld::FromBt(result.point), PhysicsWorld::FromBt(result.normal.normalized()),
                   result.m_closestHitFraction * length);
  return true;
}

std::vector<std::shared_ptr<Collider>> Physics::OverlapSphere(const Vector3& position, float radius, int layerMask,
                                                              QueryTriggerInteraction triggers) {
  std::vector<std::shared_ptr<Collider>> out;
  // Unlike SphereCast, a radius of 0 is allowed here; NaN fails the comparison and gives an empty
  // list.
  if (!(radius >= 0.0f) || !std::isfinite(radius) || !Usable(position)) return out;
  PhysicsWorld& world = PhysicsWorld::Get();
  world.Sync();
  btSphereShape sphere(radius);
  // Overlapping returns raw pointers; they are turned into shared ones so that the caller may keep
  // them. The order is that in which Bullet reported the contacts, not distance.
  for (Collider* c : Overlapping(sphere, position, layerMask, HitsTriggers(triggers)))
    out.push_back(std::static_pointer_cast<Collider>(c->shared_from_this()));
  return out;
}

}  // namespace moon::engine
