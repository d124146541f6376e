// PhysicsWorld: the Bullet world behind the physics components. It mirrors
// the scene lazily: Sync brings Bullet up to date with the components and
// transforms (cheaply when nothing changed), Step runs one fixed step and
// sends the contact messages. Main thread only.
#pragma once

#include <btBulletDynamicsCommon.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/math/Quaternion.h"
#include "engine/math/Vector3.h"

namespace moon::engine {

class CharacterController;
class Collider;
class GameObject;

// The checks of the numbers the physics components take; a bad one is an
// ArgumentOutOfRangeError naming `what`.
float CheckedFinite(float v, const char* what);
float CheckedNonNegative(float v, const char* what);
const Vector3& CheckedFinite(const Vector3& v, const char* what);
// A capsule along `axis` (0 x, 1 y, 2 z) of the given radius and full
// height, stretched by the object's world scale.
std::unique_ptr<btCollisionShape> MakeCapsule(float radius, float height, int axis, const Vector3& scale);
class Rigidbody;
class SpringJoint;

class PhysicsWorld {
 public:
  // What a Bullet object stands for, in its user pointer.
  struct Object {
    enum class Kind : uint8_t { Static, Body, Kinematic };
    Kind kind = Kind::Static;
    // The collider of a single-collider object; none for a body's compound,
    // whose child shapes point at their colliders.
    Collider* collider = nullptr;
    Rigidbody* body = nullptr;
    bool trigger = false;
    int layer = 0;
  };

  static PhysicsWorld& Get();

  void Add(Collider* c);
  void Remove(Collider* c);
  void Add(Rigidbody* rb);
  void Remove(Rigidbody* rb);
  void Add(SpringJoint* j);
  void Remove(SpringJoint* j);
  // A collider's shape or kind changed; a body's settings changed.
  void Changed(Collider* c);
  void Changed(Rigidbody* rb);
  void LayerMatrixChanged() { rebuildAll_ = true; }

  // Brings Bullet up to date with the scene when anything changed since.
  void Sync();
  // One fixed step of `dt` seconds: joints, simulation, transforms written
  // back, contact messages.
  void Step(float dt);

  // The Bullet body of a rigidbody in the simulation, after a Sync; none
  // when it is not in it (inactive object).
  btRigidBody* BodyOf(const Rigidbody* rb);
  btCollisionObject* ObjectOf(const Collider* c);
  btDiscreteDynamicsWorld& world() { return *world_; }

  // The collider behind a hit on `object` (child `part` of a compound).
  static Collider* ColliderOf(const btCollisionObject* object, int part);
  // The nearest Rigidbody on the object or an ancestor, none without one.
  static Rigidbody* FindBody(GameObject* go);
  // Enabled, attached to an object active in the hierarchy, not destroyed.
  static bool Live(const Collider& c);
  // Live, on a layer in `layerMask`, and not a trigger unless `triggers`.
  static bool Accepts(const Collider& c, int layerMask, bool triggers);
  static bool LayerIgnored(int a, int b);
  static void SetLayerIgnored(int a, int b, bool ignore);
  static Vector3 gravity;
  static bool queriesHitTriggers;

  // A hit's normal in world space, as a query callback is handed it.
  static btVector3 WorldNormal(const btCollisionObject* o, const btVector3& n, bool inWorld) {
    return inWorld ? n : o->getWorldTransform().getBasis() * n;
  }
  static btVector3 ToBt(const Vector3& v) { return {v.x, v.y, v.z}; }
  static Vector3 FromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
  static btQuaternion ToBt(const Quaternion& q) { return {q.x, q.y, q.z, q.w}; }
  static Quaternion FromBt(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }

 private:
  struct ColliderRec {
    Collider* collider = nullptr;
    std::unique_ptr<btCollisionShape> shape;
    // A single-collider object (static, trigger, controller); none while
    // the collider is a child of its body's compound.
    std::unique_ptr<btCollisionObject> object;
    Object info;
    Rigidbody* owner = nullptr;  // the body whose compound holds the shape
    Vector3 scale;
    Vector3 position;
    Quaternion rotation;
    bool live = false;
    bool shapeDirty = true;
  };
  struct BodyRec {
    Rigidbody* rb = nullptr;
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<btRigidBody> body;
    Object info;
    std::vector<Collider*> children;
    // The placement last written to or read from the transform.
    Vector3 position;
    Quaternion rotation;
    bool live = false;
    bool dirty = true;
  };
  // A pair of colliders in contact, ordered by address.
  using Pair = std::pair<Collider*, Collider*>;
  struct Contact {
    std::shared_ptr<Collider> a, b;
    bool trigger = false;
    bool seen = false;
    bool entered = false;
    std::vector<btManifoldPoint> points;
    // Which side of each point is `a`.
    std::vector<bool> aFirst;
    // The sides' velocities when the step ended.
    Vector3 velocityA, velocityB;
  };

  PhysicsWorld();
  ~PhysicsWorld();

  void FullSync();
  void SyncCollider(ColliderRec& rec);
  void SyncBody(BodyRec& rec);
  void ClearCompound(BodyRec& rec);
  void BuildCompound(BodyRec& rec);
  void PlaceObject(ColliderRec& rec);
  void ApplyJoints();
  void WriteBack();
  void CollectContacts();
  void SendMessages();
  void EnsureHooked();
  void ClearContacts();

  std::unique_ptr<btDefaultCollisionConfiguration> config_;
  std::unique_ptr<btCollisionDispatcher> dispatcher_;
  std::unique_ptr<btDbvtBroadphase> broadphase_;
  std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
  std::unique_ptr<btDiscreteDynamicsWorld> world_;
  std::unique_ptr<btOverlapFilterCallback> filter_;

  std::vector<Collider*> colliders_;
  std::vector<Rigidbody*> bodies_;
  std::vector<SpringJoint*> joints_;
  std::unordered_map<const Collider*, ColliderRec> colliderRecs_;
  std::unordered_map<const Rigidbody*, BodyRec> bodyRecs_;
  std::map<Pair, Contact> contacts_;

  uint64_t syncedTransforms_ = ~uint64_t{0};
  bool dirty_ = true;
  bool rebuildAll_ = false;
  // Alive while the running player holds the fixed-step hook.
  std::weak_ptr<void> hook_;
};

}  // namespace moon::engine
