/*
 * Puts the engine's base object on the Lua side: its name, hide flags and instance id, plus the
 * static calls that clone and destroy objects. The binder takes functions as template arguments,
 * so small free functions give each argument list of Instantiate and Destroy an address of its
 * own. They hold no state and pass their arguments on unchanged, and the binder groups them under
 * one script name. DestroyImmediate needs no such wrapper and is bound directly.
 */
#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "engine/EngineObject.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector3.h"
#include "engine/scene/Transform.h"

namespace moon::bindings {

namespace {

using engine::EngineObject;

// C++ default arguments do not survive a function pointer: each bound arity
// is its own overload.
void Destroy1(const std::shared_ptr<EngineObject>& o) { EngineObject::Destroy(o); }
void Destroy2(const std::shared_ptr<EngineObject>& o, float delay) { EngineObject::Destroy(o, delay); }

using Original = const std::shared_ptr<EngineObject>&;
using Parent = const std::shared_ptr<engine::Transform>&;
std::shared_ptr<EngineObject> Instantiate1(Original o) { return EngineObject::Instantiate(o); }
std::shared_ptr<EngineObject> Instantiate2(Original o, Parent parent) { return EngineObject::Instantiate(o, parent); }
// Passes the flag on as given; Instantiate2 leaves that choice to the engine.
std::shared_ptr<EngineObject> Instantiate3(Original o, Parent parent, bool inWorldSpace) {
  return EngineObject::Instantiate(o, parent, inWorldSpace);
}
std::shared_ptr<EngineObject> InstantiateAt(Original o, const engine::Vector3& position,
                                            const engine::Quaternion& rotation) {
  return EngineObject::Instantiate(o, position, rotation);
}
// The position comes before the parent, so the type of the second argument sets this form apart
// from the ones that take a parent there.
std::shared_ptr<EngineObject> InstantiateAtUnder(Original o, const engine::Vector3& position,
                                                 const engine::Quaternion& rotation, Parent parent) {
  return EngineObject::Instantiate(o, position, rotation, parent);
}

}  // namespace

void BindEngineObject(lua::Registrar& registrar) {
  // The base registration opened this class already; the binder adds to it.
  ClassBinder<EngineObject>(registrar)
      .Property<&EngineObject::name, &EngineObject::SetName>("name")
      .Property<&EngineObject::hideFlags, &EngineObject::SetHideFlags>("hideFlags")
      .Method<&EngineObject::GetInstanceID>("GetInstanceID")
      .StaticMethod<&Instantiate1, &Instantiate2, &Instantiate3, &InstantiateAt, &InstantiateAtUnder>("Instantiate")
      .StaticMethod<&Destroy1, &Destroy2>("Destroy")
      .StaticMethod<&EngineObject::DestroyImmediate>("DestroyImmediate");
}

}  // namespace moon::bindings
