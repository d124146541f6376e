#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "engine/EngineObject.h"

namespace moon::bindings {

namespace {

using engine::EngineObject;

// C++ default arguments do not survive a function pointer: each bound arity
// is its own overload.
void Destroy1(const std::shared_ptr<EngineObject>& o) { EngineObject::Destroy(o); }
void Destroy2(const std::shared_ptr<EngineObject>& o, float delay) { EngineObject::Destroy(o, delay); }

}  // namespace

void BindEngineObject(lua::Registrar& registrar) {
  // The base registration opened this class already; the binder adds to it.
  ClassBinder<EngineObject>(registrar)
      .Property<&EngineObject::name, &EngineObject::SetName>("name")
      .Method<&EngineObject::GetInstanceID>("GetInstanceID")
      .StaticMethod<&Destroy1, &Destroy2>("Destroy")
      .StaticMethod<&EngineObject::DestroyImmediate>("DestroyImmediate");
}

}  // namespace moon::bindings
