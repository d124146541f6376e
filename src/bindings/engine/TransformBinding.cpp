/*
 * Exposes the engine's Transform to Lua: placement, hierarchy, movement and conversion between
 * spaces. Members with one plain signature are bound directly, while those with several call forms
 * go through small free functions, one per form, which BindTransform groups under a single script
 * name. The wrappers hold no state and only forward to the Transform they are given.
 */
#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "engine/scene/Space.h"
#include "engine/scene/Transform.h"

namespace moon::bindings {

namespace {

using engine::Space;
using engine::Transform;
using engine::Vector3;

// C++ default arguments do not survive a function pointer: each bound arity
// is its own overload.
void SetParent1(Transform& t, const std::shared_ptr<Transform>& parent) { t.SetParent(parent); }
// Passes the flag on explicitly, where SetParent1 leaves it to the engine's default.
void SetParent2(Transform& t, const std::shared_ptr<Transform>& parent, bool stays) { t.SetParent(parent, stays); }
// A property setter takes exactly one value, so assigning parent in a script behaves like
// SetParent with one argument.
void SetParentProperty(Transform& t, const std::shared_ptr<Transform>& parent) { t.SetParent(parent); }
void Translate1(Transform& t, const Vector3& v) { t.Translate(v); }
void Translate2(Transform& t, const Vector3& v, Space space) { t.Translate(v, space); }
// Packs three loose numbers into a vector, so Translate(1, 0, 0) does the same as passing
// Vector3(1, 0, 0) to Translate1; both use the engine's default space.
void Translate3(Transform& t, float x, float y, float z) { t.Translate(Vector3(x, y, z)); }
void Rotate1(Transform& t, const Vector3& eulers) { t.Rotate(eulers); }
// The second argument decides the meaning of the vector: alone it holds Euler angles (Rotate1),
// followed by a number it is an axis to turn about.
void Rotate2(Transform& t, const Vector3& axis, float angle) { t.Rotate(axis, angle); }
void Rotate3(Transform& t, const Vector3& axis, float angle, Space space) { t.Rotate(axis, angle, space); }
void LookAtPoint(Transform& t, const Vector3& point) { t.LookAt(point); }
void LookAtPointUp(Transform& t, const Vector3& point, const Vector3& up) { t.LookAt(point, up); }
// Takes the target by reference, so this form needs an actual Transform; a bare position goes
// through LookAtPoint.
void LookAtTarget(Transform& t, const Transform& target) { t.LookAt(target); }
void LookAtTargetUp(Transform& t, const Transform& target, const Vector3& up) { t.LookAt(target, up); }

}  // namespace

// Where a name lists several functions, the forms differ in argument count or type. SetParent's
// two differ by count, but LookAtPoint and LookAtTarget both take one argument and can be told
// apart only by whether it is a Vector3 or a Transform. A new form must stay distinguishable in
// the same way.
void BindTransform(lua::Registrar& registrar) {
  // Entries with a getter alone, such as lossyScale, forward and childCount, are read-only to
  // scripts.
  ClassBinder<Transform>(registrar)
      .Property<&Transform::position, &Transform::SetPosition>("position")
      .Property<&Transform::localPosition, &Transform::SetLocalPosition>("localPosition")
      .Property<&Transform::rotation, &Transform::SetRotation>("rotation")
      .Property<&Transform::localRotation, &Transform::SetLocalRotation>("localRotation")
      .Property<&Transform::eulerAngles, &Transform::SetEulerAngles>("eulerAngles")
      .Property<&Transform::localEulerAngles, &Transform::SetLocalEulerAngles>("localEulerAngles")
      .Property<&Transform::localScale, &Transform::SetLocalScale>("localScale")
      .Property<&Transform::lossyScale>("lossyScale")
      .Property<&Transform::right>("right")
      .Property<&Transform::up>("up")
      .Property<&Transform::forward>("forward")
      .Property<&Transform::parent, &SetParentProperty>("parent")
      .Property<&Transform::root>("root")
      .Property<&Transform::childCount>("childCount")
      .Method<&SetParent1, &SetParent2>("SetParent")
      .Method<&Transform::GetChild>("GetChild")
      .Method<&Transform::Find>("Find")
      .Method<&Transform::IsChildOf>("IsChildOf")
      .Method<&Transform::GetSiblingIndex>("GetSiblingIndex")
      .Method<&Transform::SetSiblingIndex>("SetSiblingIndex")
      .Method<&Transform::SetAsFirstSibling>("SetAsFirstSibling")
      .Method<&Transform::SetAsLastSibling>("SetAsLastSibling")
      .Method<&Transform::DetachChildren>("DetachChildren")
      .Method<&Translate1, &Translate2, &Translate3>("Translate")
      .Method<&Rotate1, &Rotate2, &Rotate3>("Rotate")
      .Method<&LookAtPoint, &LookAtPointUp, &LookAtTarget, &LookAtTargetUp>("LookAt")
      .Method<&Transform::TransformPoint>("TransformPoint")
      .Method<&Transform::InverseTransformPoint>("InverseTransformPoint")
      .Method<&Transform::TransformDirection>("TransformDirection")
      .Method<&Transform::InverseTransformDirection>("InverseTransformDirection")
      .Method<&Transform::TransformVector>("TransformVector")
      .Method<&Transform::InverseTransformVector>("InverseTransformVector");
}

}  // namespace moon::bindings
