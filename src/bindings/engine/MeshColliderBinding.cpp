/*
 * Lets Lua read and replace a MeshCollider's shared mesh and its convex flag; there is no
 * constructor entry, so this binding gives scripts no direct way to create one.
 */
#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "engine/physics/MeshCollider.h"
#include "engine/render/Mesh.h"

namespace moon::bindings {

void BindMeshCollider(lua::Registrar& registrar) {
  using engine::MeshCollider;
  ClassBinder<MeshCollider>(registrar)
      .Property<&MeshCollider::sharedMesh, &MeshCollider::SetSharedMesh>("sharedMesh")
      .Property<&MeshCollider::convex, &MeshCollider::SetConvex>("convex");
}

}  // namespace moon::bindings
