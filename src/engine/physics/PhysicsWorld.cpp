/*
 * Mirrors the scene's colliders, rigidbodies and spring joints in one Bullet world and steps it.
 * Adding or changing a component only marks its record dirty; a sync then compares the records
 * with the scene, first the liveness of bodies, then colliders, then the bodies built from their
 * shapes. A fixed step runs in a set order: full sync, gravity and drag, joint forces, simulation,
 * transforms written back, contacts collected, messages sent. Bullet leads back to the scene
 * through user pointers, from an object to its record's info and from a shape to its collider.
 * Registered pointers are not owned, so components must be removed before they are freed; only
 * contacts keep colliders alive.
 */
#include "PhysicsWorld.h"

#include <algorithm>
#include <bitset>
#include <cmath>

#include "core/Exception.h"
#include "engine/log/Debug.h"
#include "engine/physics/CharacterController.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Collision.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SpringJoint.h"
#include "engine/runtime/FramePhase.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/MonoBehaviour.h"
#include "engine/scene/Transform.h"
#include "engine/time/Time.h"

namespace moon::engine {

// Step hands this to each moving body anew, so a change takes effect at the next step without
// marking anything dirty.
Vector3 PhysicsWorld::gravity{0.0f, -9.81f, 0.0f};
bool PhysicsWorld::queriesHitTriggers = true;

namespace {

// The engine's default surface: friction 0.6, no bounce.
constexpr float kFriction = 0.6f;
// Contacts farther apart than this are near misses, not touches.
constexpr float kTouchDistance = 0.01f;
// Bodies slower than this (m/s, rad/s) for two seconds fall asleep.
constexpr float kSleepLinear = 0.1f;
constexpr float kSleepAngular = 0.1f;

// A local static, so it exists from the first call whatever order other statics start in. The bits
// start clear: at first no two layers ignore each other.
std::array<std::bitset<32>, 32>& IgnoredLayers() {
  static std::array<std::bitset<32>, 32> ignored;
  return ignored;
}

using Object = PhysicsWorld::Object;

// The pointer leads into a ColliderRec or BodyRec, so a record must stay where it is for as long
// as its Bullet object is in use.
const Object* InfoOf(const btCollisionObject* o) { return static_cast<const Object*>(o->getUserPointer()); }

// Pairs the broadphase keeps: not two static colliders, not two parts of
// one body, not two layers the matrix keeps apart.
struct LayerFilter final : btOverlapFilterCallback {
  // Bullet asks this when two bounding boxes start to overlap and then keeps the pair, so a later
  // change of layer or matrix counts only once the object is added again. The body test also
  // covers triggers and controllers under a body: their info names that body, so they do not pair
  // with it.
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    const Object* a = InfoOf(static_cast<btCollisionObject*>(p0->m_clientObject));
    const Object* b = InfoOf(static_cast<btCollisionObject*>(p1->m_clientObject));
    if (a == nullptr || b == nullptr) return false;
    if (a->kind == Object::Kind::Static && b->kind == Object::Kind::Static) return false;
    if (a->body != nullptr && a->body == b->body) return false;
    return !PhysicsWorld::LayerIgnored(a->layer, b->layer);
  }
};

template <typename T>
std::shared_ptr<T> SharedOf(T* object) {
  // The object must already be owned by a shared_ptr, or shared_from_this throws.
  return object ? std::static_pointer_cast<T>(object->shared_from_this()) : nullptr;
}

btTransform MakeTransform(const Vector3& p, const Quaternion& q) {
  return btTransform(PhysicsWorld::ToBt(q), PhysicsWorld::ToBt(p));
}

Vector3 Scaled(const Vector3& v, const Vector3& s) { return {v.x * s.x, v.y * s.y, v.z * s.z}; }

// Read from Bullet as the step left it, without a sync; a collider that is
// not a body's own object has none.
Vector3 VelocityOf(const btCollisionObject* object) {
  const auto* body = btRigidBody::upcast(object);
  return body != nullptr ? PhysicsWorld::FromBt(body->getLinearVelocity()) : Vector3::zero();
}

// By the engine's type records, which are cheaper than dynamic_cast on
// the paths that run for every collider and contact of every step.
bool Is(const core::Object& o, const core::TypeInfo& type) {
  // The exact type is one pointer comparison; the base types are asked about only when that fails.
  const core::TypeInfo& t = o.GetType();
  return &t == &type || t.IsSubclassOf(type);
}

bool HasScripts(const GameObject* go) {
  if (go == nullptr) return false;
  for (const auto& c : go->components())
    if (Is(*c, core::TypeOf<MonoBehaviour>())) return true;
  return false;
}

// Matches the exact type only; a type derived from it would be treated as an ordinary collider.
bool IsController(const Collider& c) { return &c.GetType() == &core::TypeOf<CharacterController>(); }

}  // namespace

// Walks from go up through its parents and returns the first Rigidbody not destroyed, or null. A
// destroyed one is passed over, so the search goes on above it. Whether the body's object is
// active is not looked at; SyncCollider checks that.
Rigidbody* PhysicsWorld::FindBody(GameObject* go) {
  for (GameObject* g = go; g != nullptr;) {
    for (const auto& c : g->components())
      if (&c->GetType() == &core::TypeOf<Rigidbody>() && !c->IsDestroyed()) return static_cast<Rigidbody*>(c.get());
    auto parent = g->transformRef().parent();
    g = parent ? parent->gameObject().get() : nullptr;
  }
  return nullptr;
}

namespace {

template <typename F>
void SendTo(GameObject* go, F&& send) {
  // Checked at delivery, because an earlier handler may have destroyed or deactivated the object
  // since the event was taken. The test on each script below does the same for scripts destroyed
  // by the ones before them.
  if (go == nullptr || go->IsDestroyed() || !go->activeInHierarchy()) return;
  for (auto& b : go->GetComponents<MonoBehaviour>()) {
    if (b->IsDestroyed()) continue;
    try {
      // One script's exception is logged and the rest still get the message; nothing thrown here
      // reaches the step.
      send(*b);
    } catch (...) {
      Debug::LogException(std::current_exception());
    }
  }
}

}  // namespace

// Rejects NaN and both infinities. Returning the value lets a caller check it and use it in one
// expression.
float CheckedFinite(float v, const char* what) {
  if (!std::isfinite(v)) throw core::ArgumentOutOfRangeError(std::string(what) + " must be finite");
  return v;
}

float CheckedNonNegative(float v, const char* what) {
  // Written as a negated comparison so that NaN fails it too; zero passes.
  if (!(v >= 0.0f) || !std::isfinite(v))
    throw core::ArgumentOutOfRangeError(std::string(what) + " must be a finite non-negative number");
  return v;
}

// Returns the reference it was given, so a result checked from a temporary lasts no longer than
// that temporary.
const Vector3& CheckedFinite(const Vector3& v, const char* what) {
  if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
    throw core::ArgumentOutOfRangeError(std::string(what) + " must be finite");
  return v;
}

PhysicsWorld& PhysicsWorld::Get() {
  // Allocated and not deleted, so components freed while the program shuts down can still
  // unregister.
  static PhysicsWorld* world = new PhysicsWorld;
  return *world;
}

// The world keeps raw pointers to the configuration, dispatcher, broadphase and solver, so these
// must be built before it and outlive it. The initializers read earlier members, which ties them
// to the declaration order.
PhysicsWorld::PhysicsWorld()
    : config_(std::make_unique<btDefaultCollisionConfiguration>()),
      dispatcher_(std::make_unique<btCollisionDispatcher>(config_.get())),
      broadphase_(std::make_unique<btDbvtBroadphase>()),
      solver_(std::make_unique<btSequentialImpulseConstraintSolver>()),
      world_(std::make_unique<btDiscreteDynamicsWorld>(dispatcher_.get(), broadphase_.get(), solver_.get(),
                                                       config_.get())),
      filter_(std::make_unique<LayerFilter>()) {
  // With a callback set, Bullet asks it instead of comparing its own collision groups and masks,
  // so those have no effect on which pairs form.
  world_->getPairCache()->setOverlapFilterCallback(filter_.get());
  // Static colliders move only when their transforms do; Sync refreshes them.
  world_->setForceUpdateAllAabbs(false);
}

PhysicsWorld::~PhysicsWorld() = default;

// Masking keeps any layer within the table: 33 reads as layer 1.
bool PhysicsWorld::LayerIgnored(int a, int b) { return IgnoredLayers()[a & 31][b & 31]; }

void PhysicsWorld::SetLayerIgnored(int a, int b, bool ignore) {
  // Not masked here, so both layers must already be 0..31. Both orders are written, which lets the
  // lookup take its two layers either way round.
  IgnoredLayers()[a][b] = ignore;
  IgnoredLayers()[b][a] = ignore;
  Get().LayerMatrixChanged();
}

// Reads the component itself and not the record, so the answer holds even before the next sync.
bool PhysicsWorld::Live(const Collider& c) {
  if (c.IsDestroyed() || !c.enabled_) return false;
  GameObject* go = c.gameObjectRaw();
  return go != nullptr && go->activeInHierarchy();
}

bool PhysicsWorld::Accepts(const Collider& c, int layerMask, bool triggers) {
  if (!Live(c) || (c.isTrigger_ && !triggers)) return false;
  // The mask has one bit per layer. Under the default mask ~4, layer 2 gives 4 & ~4 = 0 and is
  // refused, while layer 0 gives 1 & ~4 = 1 and passes.
  return (layerMask & (1 << (c.gameObjectRaw()->layer() & 31))) != 0;
}

// Finds the collider behind a Bullet object. An object with one collider names it in its info;
// otherwise its shape must be the body's compound, which the cast relies on, and part is the index
// of a child in it. An index out of range falls back to the first child, and an empty compound
// gives null.
Collider* PhysicsWorld::ColliderOf(const btCollisionObject* object, int part) {
  const Object* info = InfoOf(object);
  if (info == nullptr) return nullptr;
  if (info->collider != nullptr) return info->collider;
  const auto* compound = static_cast<const btCompoundShape*>(object->getCollisionShape());
  if (part < 0 || part >= compound->getNumChildShapes()) part = 0;
  if (compound->getNumChildShapes() == 0) return nullptr;
  return static_cast<Collider*>(compound->getChildShape(part)->getUserPointer());
}

// ---- registration -----------------------------------------------------------

void PhysicsWorld::EnsureHooked() {
  // Does nothing without a current player or while the last hook's token lives, so the calls from
  // every Add cannot hook the step twice.
  Player* player = Player::Current();
  if (player == nullptr || !hook_.expired()) return;
  // The token dies with the player's hook list; the next player hooks anew.
  struct Token {
    // Contacts hold their colliders alive and remember that they were entered; dropping them keeps
    // the next player from getting Stay or Exit for pairs of this one.
    ~Token() { PhysicsWorld::Get().ClearContacts(); }
  };
  auto token = std::make_shared<Token>();
  hook_ = token;
  player->AddHook(FramePhase::FixedStep, [token] { PhysicsWorld::Get().Step(Time::fixedDeltaTime()); });
}

// Only makes the record; the shape and any Bullet object come at the next sync.
void PhysicsWorld::Add(Collider* c) {
  colliders_.push_back(c);
  colliderRecs_[c].collider = c;
  dirty_ = true;
  EnsureHooked();
}

void PhysicsWorld::Remove(Collider* c) {
  auto it = colliderRecs_.find(c);
  if (it != colliderRecs_.end()) {
    ColliderRec& rec = it->second;
    // Must come before the record is erased: the world holds a raw pointer to the object, and the
    // record frees it.
    if (rec.object && rec.object->getBroadphaseHandle() != nullptr) world_->removeCollisionObject(rec.object.get());
    if (rec.owner != nullptr) {
      auto body = bodyRecs_.find(rec.owner);
      if (body != bodyRecs_.end()) {
        auto& kids = body->second.children;
        kids.erase(std::remove(kids.begin(), kids.end(), c), kids.end());
        // The compound must not point at the shape about to go; the next
        // sync makes it again.
        ClearCompound(body->second);
      }
    }
    colliderRecs_.erase(it);
  }
  // No contact refers to it: contacts hold their colliders.
  colliders_.erase(std::remove(colliders_.begin(), colliders_.end(), c), colliders_.end());
  // A body that lost this shape is now out of the world, and the next sync puts it back.
  dirty_ = true;
}

void PhysicsWorld::Add(Rigidbody* rb) {
  bodies_.push_back(rb);
  bodyRecs_[rb].rb = rb;
  dirty_ = true;
  EnsureHooked();
}

// Takes the body out of the world at once and releases its colliders. Being marked, they are built
// again at the next sync, under another body further up or as objects of their own.
void PhysicsWorld::Remove(Rigidbody* rb) {
  auto it = bodyRecs_.find(rb);
  if (it != bodyRecs_.end()) {
    if (it->second.body && it->second.body->isInWorld()) world_->removeRigidBody(it->second.body.get());
    for (Collider* c : it->second.children) {
      auto rec = colliderRecs_.find(c);
      if (rec != colliderRecs_.end()) {
        // A stale owner would make SyncCollider look up the removed body and create a new, empty
        // record for it.
        rec->second.owner = nullptr;
        rec->second.shapeDirty = true;
      }
    }
    bodyRecs_.erase(it);
  }
  bodies_.erase(std::remove(bodies_.begin(), bodies_.end(), rb), bodies_.end());
  dirty_ = true;
}

// Needs no dirty mark: a joint has no Bullet counterpart, and ApplyJoints turns it into forces in
// each step.
void PhysicsWorld::Add(SpringJoint* j) {
  joints_.push_back(j);
  EnsureHooked();
}

void PhysicsWorld::Remove(SpringJoint* j) { joints_.erase(std::remove(joints_.begin(), joints_.end(), j), joints_.end()); }

void PhysicsWorld::Changed(Collider* c) {
  auto it = colliderRecs_.find(c);
  if (it != colliderRecs_.end()) it->second.shapeDirty = true;
  dirty_ = true;
}

void PhysicsWorld::Changed(Rigidbody* rb) {
  auto it = bodyRecs_.find(rb);
  if (it != bodyRecs_.end()) it->second.dirty = true;
  dirty_ = true;
}

// Null if rb is not registered, is destroyed or has no active object. A rebuild reuses the same
// btRigidBody, so the pointer holds until rb is removed.
btRigidBody* PhysicsWorld::BodyOf(const Rigidbody* rb) {
  // A body already in the simulation needs no sync: a moved transform
  // reaches it at the next step or query.
  auto known = bodyRecs_.find(rb);
  if (known != bodyRecs_.end() && known->second.live && !known->second.dirty && known->second.body) {
    // The record's live flag dates from the last sync, and the object may have been deactivated
    // since.
    GameObject* go = rb->gameObjectRaw();
    if (go != nullptr && go->activeInHierarchy()) return known->second.body.get();
  }
  Sync();
  auto it = bodyRecs_.find(rb);
  return it != bodyRecs_.end() && it->second.live ? it->second.body.get() : nullptr;
}

// For a collider that is part of a compound this is its body's object, shared with the body's
// other parts; null if the collider is not live.
btCollisionObject* PhysicsWorld::ObjectOf(const Collider* c) {
  Sync();
  auto it = colliderRecs_.find(c);
  if (it == colliderRecs_.end() || !it->second.live) return nullptr;
  if (it->second.object) return it->second.object.get();
  auto body = bodyRecs_.find(it->second.owner);
  return body != bodyRecs_.end() ? body->second.body.get() : nullptr;
}

// ---- mirroring the scene ----------------------------------------------------

void PhysicsWorld::Sync() {
  // Repeated calls with nothing changed between them cost only these comparisons.
  if (!dirty_ && !rebuildAll_ && syncedTransforms_ == Transform::changeCount()) return;
  FullSync();
}

// The order matters. SyncCollider attaches a collider only to a body marked live, so that flag is
// settled first; SyncCollider then fills the bodies' child lists and marks them dirty, which
// SyncBody needs to see in the same pass.
void PhysicsWorld::FullSync() {
  if (rebuildAll_) {
    // Pairs the layer matrix now forbids go with their objects.
    rebuildAll_ = false;
    // Taking an object out drops its pairs, and adding it back asks the filter again, so pairs the
    // matrix newly allows also appear.
    for (auto& [c, rec] : colliderRecs_)
      if (rec.object && rec.object->getBroadphaseHandle() != nullptr) {
        world_->removeCollisionObject(rec.object.get());
        world_->addCollisionObject(rec.object.get());
      }
    for (auto& [rb, rec] : bodyRecs_)
      if (rec.body && rec.body->isInWorld()) {
        world_->removeRigidBody(rec.body.get());
        world_->addRigidBody(rec.body.get());
      }
  }
  for (Rigidbody* rb : bodies_) {
    BodyRec& rec = bodyRecs_[rb];
    GameObject* go = rb->gameObjectRaw();
    bool live = !rb->IsDestroyed() && go != nullptr && go->activeInHierarchy();
    // SyncBody acts on the change: it takes a body out when it stops being live and adds it when
    // it becomes live again.
    if (live != rec.live) rec.dirty = true;
    rec.live = live;
  }
  for (Collider* c : colliders_) SyncCollider(colliderRecs_[c]);
  for (Rigidbody* rb : bodies_) SyncBody(bodyRecs_[rb]);
  dirty_ = false;
  syncedTransforms_ = Transform::changeCount();
}

// Compares the collider now with what its record was built from. A change of liveness, owner,
// scale, trigger flag or layer, or a shape marked dirty, rebuilds it and returns early; otherwise
// only a changed placement is carried over.
void PhysicsWorld::SyncCollider(ColliderRec& rec) {
  Collider& c = *rec.collider;
  bool live = Live(c);
  // The body it moves with: the nearest on its object or an ancestor.
  Rigidbody* owner = live ? FindBody(c.gameObjectRaw()) : nullptr;
  // If the nearest body is not live the collider counts as having none; bodies further up are not
  // tried.
  if (owner != nullptr) {
    auto body = bodyRecs_.find(owner);
    if (body == bodyRecs_.end() || !body->second.live) owner = nullptr;
  }
  bool controller = IsController(c);
  // Triggers and controllers are objects of their own that follow their
  // transforms; other colliders under a body are parts of its compound.
  Rigidbody* compoundOwner = (owner != nullptr && !c.isTrigger_ && !controller) ? owner : nullptr;
  GameObject* go = c.gameObjectRaw();
  // A collider that is not live keeps its recorded scale and layer, since it may have no object to
  // read them from.
  Vector3 scale = rec.scale;
  if (live) {
    // A root's world scale is its local one, without the matrix work.
    Transform& t = go->transformRef();
    scale = t.parent() ? t.lossyScale() : t.localScale();
  }
  int layer = live ? go->layer() : rec.info.layer;

  if (live != rec.live || compoundOwner != rec.owner || scale != rec.scale || c.isTrigger_ != rec.info.trigger ||
      layer != rec.info.layer || rec.shapeDirty) {
    if (rec.object && rec.object->getBroadphaseHandle() != nullptr) world_->removeCollisionObject(rec.object.get());
    if (rec.owner != nullptr) {
      // The old shape goes below; the compound is made again without it.
      BodyRec& old = bodyRecs_[rec.owner];
      // With an unchanged owner the collider keeps its place in the list, and the search below
      // prevents a second entry.
      if (rec.owner != compoundOwner)
        old.children.erase(std::remove(old.children.begin(), old.children.end(), &c), old.children.end());
      ClearCompound(old);
    }
    if (compoundOwner != nullptr) {
      BodyRec& body = bodyRecs_[compoundOwner];
      if (std::find(body.children.begin(), body.children.end(), &c) == body.children.end())
        body.children.push_back(&c);
      body.dirty = true;
    }
    // By now the world has let go of the object and the old body's compound of the shape, so
    // Bullet follows no pointer to what is freed here.
    rec.shape.reset();
    rec.object.reset();
    rec.live = live;
    rec.owner = compoundOwner;
    rec.scale = scale;
    rec.shapeDirty = false;
    rec.info = Object{};
    rec.info.collider = &c;
    rec.info.trigger = c.isTrigger_;
    rec.info.layer = layer;
    // The owner and not compoundOwner: a trigger or controller under a body still belongs to it,
    // for the layer filter and for finding who hears its messages.
    rec.info.body = owner;
    if (!live) return;
    rec.shape = c.MakeShape(scale);
    // Stands in when the collider yields no shape, so the code below can count on one.
    if (!rec.shape) rec.shape = std::make_unique<btEmptyShape>();
    // ColliderOf reads this to tell which collider a compound's child belongs to.
    rec.shape->setUserPointer(&c);
    // A part gets no object of its own; its body was marked dirty above, and SyncBody will take up
    // the new shape.
    if (compoundOwner != nullptr) return;
    rec.object = std::make_unique<btCollisionObject>();
    rec.object->setCollisionShape(rec.shape.get());
    rec.object->setUserPointer(&rec.info);
    rec.object->setFriction(kFriction);
    int flags = 0;
    if (owner != nullptr || controller) {
      rec.info.kind = Object::Kind::Kinematic;
      flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
      // Bullet skips a pair when neither side is active, so a follower that fell asleep could miss
      // what it overlaps.
      rec.object->setActivationState(DISABLE_DEACTIVATION);
    } else {
      rec.info.kind = Object::Kind::Static;
      flags |= btCollisionObject::CF_STATIC_OBJECT;
      // Statics need no activity of their own; the bodies touching them wake.
      rec.object->setActivationState(ISLAND_SLEEPING);
    }
    // Bullet still makes contact points for a trigger, which CollectContacts reads, but nothing is
    // pushed.
    if (c.isTrigger_) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    rec.object->setCollisionFlags(flags);
    // Placed before it is added, because adding computes its bounding box from this transform.
    PlaceObject(rec);
    world_->addCollisionObject(rec.object.get());
    return;
  }
  if (compoundOwner != nullptr && live) {
    // A part on a child object: moved relative to its body, the compound is
    // made again.
    GameObject* bodyObject = compoundOwner->gameObjectRaw();
    // A collider on the body's own object cannot move relative to it. For a child the placement is
    // taken in the body's frame: a body at (5,0,0) with no rotation and a child at (5,2,0) give p
    // = (0,2,0), which stays the same when both move together.
    if (bodyObject != go) {
      Transform& b = bodyObject->transformRef();
      Transform& t = go->transformRef();
      Quaternion inverse = Quaternion::Inverse(b.rotation());
      Vector3 p = inverse * (t.position() - b.position());
      Quaternion q = inverse * t.rotation();
      // The tolerances absorb rounding while the body moves; an exact test could rebuild the
      // compound at every step. They allow about 0.00001 units and 0.16 degrees. The absolute
      // value is needed because q and -q are the same rotation.
      if ((p - rec.position).sqrMagnitude() > 1e-10f || std::fabs(Quaternion::Dot(q, rec.rotation)) < 1.0f - 1e-6f) {
        rec.position = p;
        rec.rotation = q;
        bodyRecs_[compoundOwner].dirty = true;
      }
    }
  }
  if (rec.object && live) {
    Transform& t = go->transformRef();
    Vector3 p = t.position();
    Quaternion q = t.rotation();
    if (p != rec.position || q != rec.rotation) {
      PlaceObject(rec);
      // Bullet does not refresh a static object's box by itself here; without this it would go on
      // being found at its old place.
      world_->updateSingleAabb(rec.object.get());
    }
  }
}

// Puts the shape's centre, not the object's origin, at Bullet's origin. An object at (1,0,0)
// without rotation, with centre (0,0.5,0) and scale 2, is placed at (1,1,0). The record keeps the
// transform's own position, which is what SyncCollider compares later.
void PhysicsWorld::PlaceObject(ColliderRec& rec) {
  Transform& t = rec.collider->gameObjectRaw()->transformRef();
  rec.position = t.position();
  rec.rotation = t.rotation();
  btTransform placement = MakeTransform(rec.position, rec.rotation) *
                          btTransform(btQuaternion::getIdentity(), ToBt(Scaled(rec.collider->shapeCenter(), rec.scale)));
  rec.object->setWorldTransform(placement);
  rec.object->setInterpolationWorldTransform(placement);
}

void PhysicsWorld::ClearCompound(BodyRec& rec) {
  if (!rec.compound) rec.compound = std::make_unique<btCompoundShape>();
  // Out of the world until SyncBody makes it again: its shape may be the
  // collider's own, about to go, and its pairs were made for that shape.
  if (rec.body) {
    if (rec.body->isInWorld()) world_->removeRigidBody(rec.body.get());
    rec.body->setCollisionShape(rec.compound.get());
  }
  while (rec.compound->getNumChildShapes() > 0) rec.compound->removeChildShapeByIndex(0);
  // Makes SyncBody fill the compound and put the body back in the world.
  rec.dirty = true;
}

// Expresses each child's world placement in the body's frame, so scale between the two objects is
// already included. A body at (0,1,0) without rotation and a child centred at (0,3,0) give an
// offset of (0,2,0). The children's shapes must have been synced before.
void PhysicsWorld::BuildCompound(BodyRec& rec) {
  ClearCompound(rec);
  GameObject* owner = rec.rb->gameObjectRaw();
  if (!rec.live || owner == nullptr) return;
  Transform& bodyTransform = owner->transformRef();
  Quaternion inverse = Quaternion::Inverse(bodyTransform.rotation());
  Vector3 origin = bodyTransform.position();
  for (Collider* c : rec.children) {
    ColliderRec& child = colliderRecs_[c];
    if (!child.shape || c->gameObjectRaw() == nullptr) continue;
    Transform& t = c->gameObjectRaw()->transformRef();
    Quaternion q = t.rotation();
    Vector3 center = t.position() + q * Scaled(c->shapeCenter(), child.scale);
    rec.compound->addChildShape(MakeTransform(inverse * (center - origin), inverse * q), child.shape.get());
  }
  rec.dirty = true;
}

void PhysicsWorld::SyncBody(BodyRec& rec) {
  Rigidbody& rb = *rec.rb;
  if (rec.dirty) {
    if (rec.body && rec.body->isInWorld()) world_->removeRigidBody(rec.body.get());
    // The Bullet body is kept, so its velocity is still there when the object becomes active
    // again.
    if (!rec.live) {
      rec.dirty = false;
      return;
    }
    BuildCompound(rec);
    // Cleared only now, since BuildCompound sets it.
    rec.dirty = false;
    rec.info = Object{};
    rec.info.kind = rb.isKinematic_ ? Object::Kind::Kinematic : Object::Kind::Body;
    rec.info.body = &rb;
    rec.info.layer = rb.gameObjectRaw()->layer();
    // A body of one collider placed at its origin uses that collider's shape
    // itself: Bullet's pairs of plain shapes are much cheaper than compounds.
    btCollisionShape* shape = rec.compound.get();
    if (rec.compound->getNumChildShapes() == 1) {
      const btTransform& child = rec.compound->getChildTransform(0);
      if (child.getOrigin().fuzzyZero() && child.getRotation() == btQuaternion::getIdentity()) {
        shape = rec.compound->getChildShape(0);
        // Tells ColliderOf not to treat this shape as a compound.
        rec.info.collider = static_cast<Collider*>(shape->getUserPointer());
      }
    }
    btVector3 inertia(0, 0, 0);
    float mass = rb.isKinematic_ ? 0.0f : rb.mass_;
    if (mass > 0.0f) {
      // Without a shape there is nothing to derive inertia from, and Bullet would not turn a body
      // whose inertia is zero. Mass 2 gives 0.2 on each axis.
      if (rec.compound->getNumChildShapes() > 0)
        shape->calculateLocalInertia(mass, inertia);
      else
        inertia = btVector3(1, 1, 1) * (mass * 0.4f * 0.25f);  // a ball of radius 0.5
    }
    // Velocities set before the Bullet body existed wait in the pending fields; after that the
    // body itself holds them. They are read here and put back once it is in the world.
    bool fresh = !rec.body;
    btVector3 velocity = fresh ? ToBt(rb.pendingVelocity_) : rec.body->getLinearVelocity();
    btVector3 spin = fresh ? ToBt(rb.pendingAngularVelocity_) : rec.body->getAngularVelocity();
    if (fresh) {
      // No motion state is given, so the body's world transform is set directly here and read
      // directly in WriteBack.
      btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
      info.m_friction = kFriction;
      info.m_linearSleepingThreshold = kSleepLinear;
      info.m_angularSleepingThreshold = kSleepAngular;
      rec.body = std::make_unique<btRigidBody>(info);
    } else {
      rec.body->setCollisionShape(shape);
      rec.body->setMassProps(mass, inertia);
    }
    rec.body->setUserPointer(&rec.info);
    // Read after setMassProps, which sets or clears the static flag according to the mass.
    int flags = rec.body->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT;
    if (rb.isKinematic_) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    rec.body->setCollisionFlags(flags);
    rec.body->setActivationState(rb.isKinematic_ ? DISABLE_DEACTIVATION : ACTIVE_TAG);
    // setActivationState has no effect on a body in DISABLE_DEACTIVATION, so one that was
    // kinematic until now has to be forced.
    if (!rb.isKinematic_) rec.body->forceActivationState(ACTIVE_TAG);
    // Set before the body is added, or Bullet would give it the world's gravity; Step sets gravity
    // for each body.
    rec.body->setFlags(rec.body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    Transform& t = rb.gameObjectRaw()->transformRef();
    rec.position = t.position();
    rec.rotation = t.rotation();
    btTransform placement = MakeTransform(rec.position, rec.rotation);
    rec.body->setWorldTransform(placement);
    rec.body->setInterpolationWorldTransform(placement);
    world_->addRigidBody(rec.body.get());
    if (!rb.isKinematic_) {
      rec.body->setLinearVelocity(velocity);
      rec.body->setAngularVelocity(spin);
    }
    // Comes after the velocities are restored, which would otherwise undo it. The request is used
    // up, so later rebuilds leave the body awake.
    if (rb.sleepRequested_) {
      rb.sleepRequested_ = false;
      rec.body->setLinearVelocity(btVector3(0, 0, 0));
      rec.body->setAngularVelocity(btVector3(0, 0, 0));
      rec.body->setActivationState(ISLAND_SLEEPING);
    }
    return;
  }
  if (!rec.live || !rec.body) return;
  // A script moved the object: the body goes there.
  Transform& t = rb.gameObjectRaw()->transformRef();
  Vector3 p = t.position();
  Quaternion q = t.rotation();
  if (p != rec.position || q != rec.rotation) {
    rec.position = p;
    rec.rotation = q;
    btTransform placement = MakeTransform(p, q);
    rec.body->setWorldTransform(placement);
    // A kinematic body's interpolation transform is left behind on purpose: Bullet derives its
    // velocity from the difference at the next step, so it can push what it meets. A moving body
    // is simply relocated, keeps its velocity and is woken.
    if (!rb.isKinematic_) {
      rec.body->setInterpolationWorldTransform(placement);
      rec.body->activate(true);
    }
    world_->updateSingleAabb(rec.body.get());
  }
}

// ---- the fixed step ---------------------------------------------------------

void PhysicsWorld::ApplyJoints() {
  for (SpringJoint* j : joints_) {
    if (j->IsDestroyed()) continue;
    GameObject* go = j->gameObjectRaw();
    if (go == nullptr || !go->activeInHierarchy()) continue;
    auto own = go->GetComponent<Rigidbody>();
    btRigidBody* a = own ? BodyOf(own.get()) : nullptr;
    if (a == nullptr) continue;
    auto other = j->connectedBody();
    btRigidBody* b = other && !other->IsDestroyed() ? BodyOf(other.get()) : nullptr;
    // A connected body that is gone or out of the simulation holds nothing.
    if (other != nullptr && b == nullptr) continue;
    Transform& t = go->transformRef();
    Vector3 anchor = t.TransformPoint(j->anchor_);
    // Done once, at the joint's first step: the connected anchor becomes the place where the
    // anchor is now, in the other body's local space or, without one, in world space.
    if (j->configurePending_) {
      j->configurePending_ = false;
      if (j->autoConfigure_)
        j->connectedAnchor_ = b != nullptr ? other->transform()->InverseTransformPoint(anchor) : anchor;
    }
    Vector3 target = b != nullptr ? other->transform()->TransformPoint(j->connectedAnchor_) : j->connectedAnchor_;
    Vector3 axis = target - anchor;
    float distance = axis.magnitude();
    // Anchors that coincide give no direction to pull in, and the division below would fail.
    if (distance < 1e-6f) continue;
    axis = axis / distance;
    // Between the two distances the spring is slack and only the damper acts. With limits 1 and 3,
    // a distance of 5 gives +2 and pulls, 0.5 gives -0.5 and pushes.
    float stretch = 0.0f;
    if (distance > j->maxDistance_)
      stretch = distance - j->maxDistance_;
    else if (distance < j->minDistance_)
      stretch = distance - j->minDistance_;
    btVector3 relA = ToBt(anchor) - a->getCenterOfMassPosition();
    btVector3 velA = a->getVelocityInLocalPoint(relA);
    btVector3 relB = b != nullptr ? ToBt(target) - b->getCenterOfMassPosition() : btVector3(0, 0, 0);
    btVector3 velB = b != nullptr ? b->getVelocityInLocalPoint(relB) : btVector3(0, 0, 0);
    // Positive while the target moves away from the anchor, so damping then adds pull: parting at
    // 2 with a damper of 0.5 adds 1 to the force.
    float closing = (velB - velA).dot(ToBt(axis));
    float magnitude = j->spring_ * stretch + j->damper_ * closing;
    btVector3 force = ToBt(axis) * magnitude;
    if (!a->isStaticOrKinematicObject()) {
      // A sleeping body would not respond to the force.
      a->activate(true);
      a->applyForce(force, relA);
    }
    if (b != nullptr && !b->isStaticOrKinematicObject()) {
      b->activate(true);
      b->applyForce(-force, relB);
    }
  }
}

// Runs one fixed step; a dt of zero or less does nothing. Transforms are written back before
// messages go out, so handlers see the scene as the step left it.
void PhysicsWorld::Step(float dt) {
  if (dt <= 0.0f) return;
  EnsureHooked();
  // The full pass and not Sync, so every record is compared whatever the flags say.
  FullSync();
  btVector3 g = ToBt(gravity);
  for (Rigidbody* rb : bodies_) {
    BodyRec& rec = bodyRecs_[rb];
    if (!rec.live || !rec.body || rb->isKinematic_) continue;
    rec.body->setGravity(rb->useGravity_ ? g : btVector3(0, 0, 0));
    // Drag as the engine applies it: v /= 1 + drag * dt each step.
    auto damping = [dt](float drag) {
      // Bullet scales velocity by (1 - damping)^dt, so this is solved to give 1 / (1 + drag * dt).
      // With drag 1 and dt 0.02, 1/1.02 to the power 50 is about 0.37, so damping is about 0.63,
      // and 0.37^0.02 returns to 0.98.
      return std::clamp(1.0f - std::pow(1.0f / (1.0f + drag * dt), 1.0f / dt), 0.0f, 1.0f);
    };
    rec.body->setDamping(damping(rb->drag_), damping(rb->angularDrag_));
  }
  ApplyJoints();
  // One step of exactly dt: the frame loop does the fixed-step accounting.
  world_->stepSimulation(dt, 0);
  WriteBack();
  CollectContacts();
  SendMessages();
}

void PhysicsWorld::WriteBack() {
  for (Rigidbody* rb : bodies_) {
    BodyRec& rec = bodyRecs_[rb];
    // Kinematic bodies take their place from the scene and not the reverse; sleeping ones are left
    // alone, which avoids needless transform changes.
    if (!rec.live || !rec.body || rb->isKinematic_ || !rec.body->isActive()) continue;
    const btTransform& placement = rec.body->getWorldTransform();
    Transform& t = rb->gameObjectRaw()->transformRef();
    t.SetPosition(FromBt(placement.getOrigin()));
    t.SetRotation(FromBt(placement.getRotation()));
    // Kept as read back, so that only a script's move counts as one.
    rec.position = t.position();
    rec.rotation = t.rotation();
  }
  // The transforms written here are the bodies' own; triggers and
  // controllers under them follow at the next sync.
  dirty_ = true;
}

// Matches this step's contact points to the pairs known from earlier steps. Entries left with seen
// false have parted, and SendMessages reports and drops them.
void PhysicsWorld::CollectContacts() {
  for (auto& [pair, contact] : contacts_) {
    contact.seen = false;
    contact.points.clear();
    contact.aFirst.clear();
  }
  int manifolds = dispatcher_->getNumManifolds();
  for (int m = 0; m < manifolds; ++m) {
    btPersistentManifold* manifold = dispatcher_->getManifoldByIndexInternal(m);
    const btCollisionObject* o0 = manifold->getBody0();
    const btCollisionObject* o1 = manifold->getBody1();
    for (int i = 0; i < manifold->getNumContacts(); ++i) {
      const btManifoldPoint& point = manifold->getContactPoint(i);
      // The point's index names the child when the object is a compound, so contacts are kept per
      // collider and not per body.
      Collider* c0 = ColliderOf(o0, point.m_index0);
      Collider* c1 = ColliderOf(o1, point.m_index1);
      if (c0 == nullptr || c1 == nullptr || c0 == c1) continue;
      bool trigger = c0->isTrigger_ || c1->isTrigger_;
      // Bullet also keeps points that are still slightly apart. A gap of 0.005 counts as a touch
      // between solid colliders but not for a trigger, which needs real contact or overlap.
      if (point.getDistance() > (trigger ? 0.0f : kTouchDistance)) continue;
      // Ordered by address, so a pair has one entry whichever object Bullet lists first.
      Pair key = c0 < c1 ? Pair{c0, c1} : Pair{c1, c0};
      auto [it, added] = contacts_.try_emplace(key);
      Contact& contact = it->second;
      if (added) {
        // Shared ownership keeps both colliders alive until their exit has been handled, even if
        // they are destroyed meanwhile.
        contact.a = SharedOf(key.first);
        contact.b = SharedOf(key.second);
        contact.trigger = trigger;
      }
      if (!contact.seen) {
        // Taken from the step's first point only, and swapped where needed so that A is the key's
        // first collider.
        contact.velocityA = VelocityOf(c0 == key.first ? o0 : o1);
        contact.velocityB = VelocityOf(c0 == key.first ? o1 : o0);
      }
      contact.seen = true;
      contact.points.push_back(point);
      // Runs parallel to points: entry i says whether a was Bullet's first object there, which
      // decides the sign of the normal.
      contact.aFirst.push_back(c0 == key.first);
    }
  }
}

void PhysicsWorld::ClearContacts() {
  // Moved out first: a collider freed with its last contact unregisters.
  auto old = std::move(contacts_);
  // A moved-from map has no specified content, so it is emptied explicitly before the old contacts
  // are freed on return.
  contacts_.clear();
}

namespace {

// What `self`'s side hears about `other`; `normals` point from other to self.
Collision Describe(const std::shared_ptr<Collider>& self, const std::shared_ptr<Collider>& other,
                   const std::vector<std::pair<Vector3, Vector3>>& points, bool exit, const Vector3& relative) {
  Collision c;
  c.collider = other;
  c.rigidbody = other->attachedRigidbody();
  c.gameObject = other->gameObject();
  c.transform = c.rigidbody ? c.rigidbody->transform() : other->transform();
  // An exit says only whom it concerns; its points were cleared when the pair was not seen.
  if (exit) return c;
  c.relativeVelocity = relative;
  for (const auto& [point, normal] : points) c.contacts.push_back({point, normal, self, other, 0.0f});
  return c;
}

// The objects that hear about a collider's contacts: its own and, when
// different, its body's.
std::array<GameObject*, 2> Listeners(const Collider& c) {
  // The second entry stays null when the body sits on the collider's own object or there is none;
  // SendTo ignores null.
  std::array<GameObject*, 2> out{};
  auto go = c.gameObject();
  out[0] = go.get();
  if (go)
    if (auto rb = go->GetComponentInParent<Rigidbody>())
      if (GameObject* body = rb->gameObject().get(); body != out[0]) out[1] = body;
  return out;
}

// Collision messages need a moving body on one side and no controller.
bool Collides(const Collider& a, const Rigidbody* bodyA, const Collider& b, const Rigidbody* bodyB) {
  if (IsController(a) || IsController(b)) return false;
  // Two kinematic bodies, or a kinematic one and a static collider, produce no collision messages.
  // Trigger contacts do not go through this test.
  return (bodyA != nullptr && !bodyA->isKinematic()) || (bodyB != nullptr && !bodyB->isKinematic());
}

}  // namespace

// Works in two passes: the first updates contacts_ and copies what must be told, the second calls
// scripts. Handlers thus run when contacts_ is no longer being walked.
void PhysicsWorld::SendMessages() {
  enum class Phase { Enter, Stay, Exit };
  struct Event {
    std::shared_ptr<Collider> a, b;
    bool trigger;
    Phase phase;
    // Contact points, with normals from b to a.
    std::vector<std::pair<Vector3, Vector3>> points;
    Vector3 relative;  // b's velocity relative to a's
  };
  // Taken first: a handler may add, remove or destroy colliders.
  std::vector<Event> events;
  for (auto it = contacts_.begin(); it != contacts_.end();) {
    Contact& c = it->second;
    // A pair touching in two steps and apart in the third gives Enter, Stay, Exit. The entered
    // mark is set even if nobody listens, so a script added during a contact hears Stay first.
    Phase phase = !c.seen ? Phase::Exit : c.entered ? Phase::Stay : Phase::Enter;
    c.entered = true;
    // Most contacts have no script on either side to hear them.
    auto bodyOf = [this](Collider* side) -> Rigidbody* {
      // Uses the owner noted at the last sync instead of searching the scene for each contact;
      // null if the collider is no longer registered.
      auto rec = colliderRecs_.find(side);
      return rec != colliderRecs_.end() ? rec->second.info.body : nullptr;
    };
    Rigidbody* bodyA = bodyOf(c.a.get());
    Rigidbody* bodyB = bodyOf(c.b.get());
    auto heardBy = [](Collider* side, Rigidbody* body) {
      return HasScripts(side->gameObjectRaw()) || (body != nullptr && HasScripts(body->gameObjectRaw()));
    };
    bool heard = (c.trigger || Collides(*c.a, bodyA, *c.b, bodyB)) && (heardBy(c.a.get(), bodyA) || heardBy(c.b.get(), bodyB));
    if (heard) {
      Event e{c.a, c.b, c.trigger, phase, {}, c.velocityB - c.velocityA};
      for (size_t i = 0; i < c.points.size(); ++i) {
        const btManifoldPoint& p = c.points[i];
        // Bullet's normal points from its second object to its first.
        Vector3 normal = FromBt(p.m_normalWorldOnB);
        if (!c.aFirst[i]) normal = -normal;
        e.points.push_back({FromBt(p.getPositionWorldOnB()), normal});
      }
      events.push_back(std::move(e));
    }
    // A heard event has its own pointers, so erasing the contact does not free the colliders
    // before their exit is delivered.
    it = c.seen ? std::next(it) : contacts_.erase(it);
  }
  for (const Event& e : events) {
    if (e.trigger) {
      auto tell = [&e](const std::shared_ptr<Collider>& self, const std::shared_ptr<Collider>& other) {
        for (GameObject* go : Listeners(*self))
          SendTo(go, [&](MonoBehaviour& b) {
            if (e.phase == Phase::Enter) b.OnTriggerEnter(other);
            else if (e.phase == Phase::Stay) b.OnTriggerStay(other);
            else b.OnTriggerExit(other);
          });
      };
      tell(e.a, e.b);
      tell(e.b, e.a);
      continue;
    }
    // Each side expects normals pointing from the other collider to itself, so b gets them
    // reversed.
    std::vector<std::pair<Vector3, Vector3>> flipped;
    for (const auto& [point, normal] : e.points) flipped.push_back({point, -normal});
    auto tell = [&e](const std::shared_ptr<Collider>& self, const std::shared_ptr<Collider>& other,
                     const std::vector<std::pair<Vector3, Vector3>>& points, const Vector3& relative) {
      Collision collision = Describe(self, other, points, e.phase == Phase::Exit, relative);
      for (GameObject* go : Listeners(*self))
        SendTo(go, [&](MonoBehaviour& b) {
          if (e.phase == Phase::Enter) b.OnCollisionEnter(collision);
          else if (e.phase == Phase::Stay) b.OnCollisionStay(collision);
          else b.OnCollisionExit(collision);
        });
    };
    tell(e.a, e.b, e.points, e.relative);
    // The relative velocity is the other side's minus one's own. With a at rest and b moving at
    // (-3,0,0), a hears (-3,0,0) and b hears (3,0,0).
    tell(e.b, e.a, flipped, -e.relative);
  }
}

}  // namespace moon::engine
