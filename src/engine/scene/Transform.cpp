/*
 * Keeps the parent and child links of the object hierarchy and converts between local and world
 * placement. Only values relative to the parent are stored; world position, rotation and scale are
 * worked out on request through the chain of parents, and the world setters convert back to local
 * values. Each link exists twice, as parent_ and as an entry in the parent's children_, so Detach
 * and SetParent change both sides together. The links are raw pointers, and Self turns them into
 * shared ones for callers.
 */
#include "engine/scene/Transform.h"

#include <algorithm>

#include "core/Exception.h"
#include "core/TypeInfo.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/World.h"

namespace moon::engine {

MOON_DEFINE_TYPE(Transform, "UnityEngine", Component)

std::shared_ptr<Transform> Transform::Self() const {
  // The const_cast is needed because shared_from_this on a const object gives a pointer to const.
  // The transform must already be owned by a shared_ptr, or the call throws.
  return std::static_pointer_cast<Transform>(const_cast<Transform*>(this)->shared_from_this());
}

std::shared_ptr<Transform> Transform::parent() const { return parent_ ? parent_->Self() : nullptr; }

void Transform::Detach() {
  if (parent_ == nullptr) return;
  auto& siblings = parent_->children_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  parent_ = nullptr;
  ++changeCount_;
}

void Transform::SetParent(const std::shared_ptr<Transform>& newParent, bool worldPositionStays) {
  Transform* target = newParent.get();
  if (IsDestroyed() || (target != nullptr && target->IsDestroyed()))
    throw core::InvalidOperationError("Cannot change the parent of a destroyed transform");
  // Setting the same parent again only moves this transform to the end of its siblings; the local
  // values stay as they are and ParentChanged is not called.
  if (target == parent_) {
    if (target != nullptr) SetAsLastSibling();
    return;
  }
  // Walks up from the new parent. Meeting this transform there would close a loop, and walks such
  // as root() would never end.
  for (const Transform* t = target; t != nullptr; t = t->parent_)
    if (t == this) throw core::ArgumentError("Cannot make a transform a child of itself or of its own descendant");

  GameObject* go = gameObjectRaw();
  bool wasActive = go != nullptr && go->activeInHierarchy();
  // World values depend on the old parents, so they must be read before Detach.
  Vector3 worldPosition = position();
  Quaternion worldRotation = rotation();
  Vector3 worldScale = lossyScale();
  // A root leaving for another parent takes that parent's scene; a child
  // that becomes a root stays in the scene it was in.
  int scene = go != nullptr ? go->scene().handle : 0;

  Transform* oldParent = parent_;
  Detach();
  if (target != nullptr) {
    parent_ = target;
    target->children_.push_back(this);
    ++changeCount_;
  } else if (go != nullptr) {
    go->sceneHandle_ = scene;
  }

  if (worldPositionStays) {
    SetPosition(worldPosition);
    SetRotation(worldRotation);
    Vector3 parentScale = parent_ ? parent_->lossyScale() : Vector3::one();
    // A world scale of 6 under a parent scale of 2 becomes a local 3. Under a parent scale of 0
    // the world value is kept, as no local scale could restore it.
    auto divide = [](float a, float b) { return b != 0.0f ? a / b : a; };
    SetLocalScale({divide(worldScale.x, parentScale.x), divide(worldScale.y, parentScale.y),
                   divide(worldScale.z, parentScale.z)});
  }

  ParentChanged(oldParent, worldPositionStays);

  // Asked again after the move, so that activation is passed on only if the new place in the
  // hierarchy changed it.
  bool nowActive = go != nullptr && go->activeInHierarchy();
  if (wasActive != nowActive)
    if (World* world = World::TryCurrent()) world->PropagateActivation(*go, nowActive);
}

std::shared_ptr<Transform> Transform::GetChild(int index) const {
  if (index < 0 || index >= childCount()) throw core::ArgumentOutOfRangeError("Transform child out of bounds");
  return children_[static_cast<size_t>(index)]->Self();
}

// Goes down one name at a time: "Arm/Hand" looks for the child "Arm", then for "Hand" below it.
// Empty parts are skipped, so "/Arm//Hand" finds the same. The first child with a matching name is
// taken without turning back: if it has no "Hand", a second "Arm" is not tried.
std::shared_ptr<Transform> Transform::Find(std::string_view path) const {
  const Transform* current = this;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (part.empty()) continue;
    const Transform* next = nullptr;
    for (const Transform* child : current->children_) {
      GameObject* go = child->gameObjectRaw();
      if (go != nullptr && go->name() == part) {
        next = child;
        break;
      }
    }
    if (next == nullptr) return nullptr;
    current = next;
  }
  // An empty path, or one of slashes only, finds nothing rather than this transform.
  return current == this ? nullptr : current->Self();
}

std::shared_ptr<Transform> Transform::root() const {
  const Transform* t = this;
  while (t->parent_ != nullptr) t = t->parent_;
  return t->Self();
}

bool Transform::IsChildOf(const Transform& ancestor) const {
  for (const Transform* t = this; t != nullptr; t = t->parent_)
    if (t == &ancestor) return true;
  return false;
}

int Transform::GetSiblingIndex() const {
  if (parent_ == nullptr) return 0;
  auto& siblings = parent_->children_;
  return static_cast<int>(std::find(siblings.begin(), siblings.end(), this) - siblings.begin());
}

// The index counts places after this transform has been taken out: in A, B, C, moving A to 1 gives
// B, A, C. Values out of range are clamped to the first or last place.
void Transform::SetSiblingIndex(int index) {
  if (parent_ == nullptr) return;
  auto& siblings = parent_->children_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  index = std::clamp(index, 0, static_cast<int>(siblings.size()));
  siblings.insert(siblings.begin() + index, this);
}

void Transform::SetAsLastSibling() {
  // The full size is one past the last place once this transform is taken out, and the clamp turns
  // it into the end.
  if (parent_ != nullptr) SetSiblingIndex(static_cast<int>(parent_->children_.size()));
}

// Each SetParent takes the child out of children_, which is what ends the loop; going from the
// back avoids shifting the rest.
void Transform::DetachChildren() {
  while (!children_.empty()) children_.back()->SetParent(nullptr, true);
}

// Each parent's matrix is multiplied on the left, so a point passes through this transform first
// and the root last.
Matrix4x4 Transform::localToWorldMatrix() const {
  Matrix4x4 m = Matrix4x4::TRS(localPosition_, localRotation_, localScale_);
  for (const Transform* t = parent_; t != nullptr; t = t->parent_)
    m = Matrix4x4::TRS(t->localPosition_, t->localRotation_, t->localScale_) * m;
  return m;
}

Vector3 Transform::position() const {
  return parent_ ? parent_->TransformPoint(localPosition_) : localPosition_;
}

void Transform::SetPosition(const Vector3& p) {
  localPosition_ = parent_ ? parent_->InverseTransformPoint(p) : p;
  ++changeCount_;
}

Quaternion Transform::rotation() const {
  Quaternion q = localRotation_;
  for (const Transform* t = parent_; t != nullptr; t = t->parent_) q = t->localRotation_ * q;
  return q;
}

void Transform::SetRotation(const Quaternion& q) {
  // The world rotation is parent times local, so the parent's inverse on the left leaves the local
  // part. Normalizing keeps rounding errors from building up.
  localRotation_ = (parent_ ? Quaternion::Inverse(parent_->rotation()) * q : q).normalized();
  ++changeCount_;
}

Vector3 Transform::lossyScale() const {
  // Undo the world rotation; the diagonal of what remains is the scale.
  Matrix4x4 m = Matrix4x4::Rotate(Quaternion::Inverse(rotation())) * localToWorldMatrix();
  // Under a rotated child of an unevenly scaled parent the matrix also holds shear, which three
  // numbers cannot express and which is dropped here.
  return {m(0, 0), m(1, 1), m(2, 2)};
}

void Transform::Translate(const Vector3& translation, Space relativeTo) {
  if (relativeTo == Space::World)
    SetPosition(position() + translation);
  else
    SetPosition(position() + TransformDirection(translation));
}

// A turn multiplied on the right is about the transform's own axes, one on the left about the
// world's.
void Transform::Rotate(const Vector3& eulers, Space relativeTo) {
  Quaternion delta = Quaternion::Euler(eulers);
  if (relativeTo == Space::Self)
    SetLocalRotation(localRotation_ * delta);
  else
    SetRotation(delta * rotation());
}

void Transform::Rotate(const Vector3& axis, float angle, Space relativeTo) {
  if (relativeTo == Space::Self) {
    SetLocalRotation(localRotation_ * Quaternion::AngleAxis(angle, axis));
  } else {
    SetRotation(Quaternion::AngleAxis(angle, axis) * rotation());
  }
}

void Transform::LookAt(const Vector3& worldPosition, const Vector3& worldUp) {
  Vector3 direction = worldPosition - position();
  // Squared length below 1e-12 means closer than 1e-6: there is no usable direction, so the
  // rotation stays.
  if (direction.sqrMagnitude() < 1e-12f) return;
  SetRotation(Quaternion::LookRotation(direction, worldUp));
}

}  // namespace moon::engine
