// Transform: position, rotation and scale of a game object, relative to its
// parent, and its place in the hierarchy. World values are computed from the
// parent chain on demand (local-to-world = parent's * TRS(local)).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/math/Matrix4x4.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector3.h"
#include "engine/scene/Component.h"
#include "engine/scene/Space.h"

namespace moon::engine {

class Transform : public Component {
  MOON_OBJECT(Transform)

 public:
  Transform() = default;

  // Hierarchy.
  std::shared_ptr<Transform> parent() const;
  // Moves this transform under `parent` (none: to the root), last among its
  // children. With worldPositionStays the world position, rotation and scale
  // are kept, else the local ones. A parent inside this transform's own
  // subtree is an ArgumentError.
  void SetParent(const std::shared_ptr<Transform>& parent, bool worldPositionStays = true);
  int childCount() const { return static_cast<int>(children_.size()); }
  // Child by index; out of range is an ArgumentOutOfRangeError.
  std::shared_ptr<Transform> GetChild(int index) const;
  // A direct child by name, or a descendant by a path "a/b/c"; none if absent.
  std::shared_ptr<Transform> Find(std::string_view path) const;
  std::shared_ptr<Transform> root() const;
  bool IsChildOf(const Transform& ancestor) const;
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  void SetAsLastSibling();
  void DetachChildren();

  // Relative to the parent.
  const Vector3& localPosition() const { return localPosition_; }
  void SetLocalPosition(const Vector3& p) {
    localPosition_ = p;
    ++changeCount_;
  }
  const Quaternion& localRotation() const { return localRotation_; }
  void SetLocalRotation(const Quaternion& q) {
    localRotation_ = q.normalized();
    ++changeCount_;
  }
  const Vector3& localScale() const { return localScale_; }
  void SetLocalScale(const Vector3& s) {
    localScale_ = s;
    ++changeCount_;
  }
  Vector3 localEulerAngles() const { return localRotation_.eulerAngles(); }
  void SetLocalEulerAngles(const Vector3& e) { SetLocalRotation(Quaternion::Euler(e)); }

  // In world space.
  Vector3 position() const;
  void SetPosition(const Vector3& p);
  Quaternion rotation() const;
  void SetRotation(const Quaternion& q);
  Vector3 eulerAngles() const { return rotation().eulerAngles(); }
  void SetEulerAngles(const Vector3& e) { SetRotation(Quaternion::Euler(e)); }
  // World scale, exact without skew; an approximation under rotated
  // non-uniform scaling, as in the engine.
  Vector3 lossyScale() const;
  Vector3 right() const { return rotation() * Vector3::right(); }
  Vector3 up() const { return rotation() * Vector3::up(); }
  Vector3 forward() const { return rotation() * Vector3::forward(); }

  Matrix4x4 localToWorldMatrix() const;

  // Grows with every change of any transform's placement or parent, so that
  // a system mirroring world placements can tell that nothing moved.
  static std::uint64_t changeCount() { return changeCount_; }
  Matrix4x4 worldToLocalMatrix() const { return localToWorldMatrix().inverse(); }

  // Local point to world (position, rotation and scale).
  Vector3 TransformPoint(const Vector3& p) const { return localToWorldMatrix().MultiplyPoint3x4(p); }
  Vector3 InverseTransformPoint(const Vector3& p) const { return worldToLocalMatrix().MultiplyPoint3x4(p); }
  // Local direction to world (rotation only).
  Vector3 TransformDirection(const Vector3& d) const { return rotation() * d; }
  Vector3 InverseTransformDirection(const Vector3& d) const { return Quaternion::Inverse(rotation()) * d; }
  // Local vector to world (rotation and scale).
  Vector3 TransformVector(const Vector3& v) const { return localToWorldMatrix().MultiplyVector(v); }
  Vector3 InverseTransformVector(const Vector3& v) const { return worldToLocalMatrix().MultiplyVector(v); }

  void Translate(const Vector3& translation, Space relativeTo = Space::Self);
  void Rotate(const Vector3& eulers, Space relativeTo = Space::Self);
  void Rotate(const Vector3& axis, float angle, Space relativeTo = Space::Self);
  // Turns the forward axis toward a world point, the up axis toward `worldUp`.
  void LookAt(const Vector3& worldPosition, const Vector3& worldUp = Vector3::up());
  void LookAt(const Transform& target, const Vector3& worldUp = Vector3::up()) {
    LookAt(target.position(), worldUp);
  }

 protected:
  // Called at the end of SetParent, `oldParent` still alive; a rect
  // transform keeps its anchored position when local values are kept.
  virtual void ParentChanged(const Transform* /*oldParent*/, bool /*worldPositionStays*/) {}

 private:
  friend class GameObject;
  friend class World;

  void Detach();
  std::shared_ptr<Transform> Self() const;

  static inline std::uint64_t changeCount_ = 0;

  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  Vector3 localPosition_;
  Quaternion localRotation_;
  Vector3 localScale_ = Vector3::one();
};

}  // namespace moon::engine
