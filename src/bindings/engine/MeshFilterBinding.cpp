/*
 * Lets Lua read and replace a MeshFilter's mesh through two separate properties, mesh and
 * sharedMesh, each with its own engine getter and setter.
 */
#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "engine/render/MeshFilter.h"

namespace moon::bindings {

void BindMeshFilter(lua::Registrar& registrar) {
  using engine::MeshFilter;
  ClassBinder<MeshFilter>(registrar)
      .Property<&MeshFilter::mesh, &MeshFilter::SetMesh>("mesh")
      .Property<&MeshFilter::sharedMesh, &MeshFilter::SetSharedMesh>("sharedMesh");
}

}  // namespace moon::bindings
