/*
 * Makes Mesh usable from Lua, so a script can build geometry by creating an empty mesh and
 * assigning its arrays. vertexCount and bounds are read-only results.
 */
#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "engine/render/Mesh.h"

namespace moon::bindings {

namespace {

using engine::Mesh;

std::shared_ptr<Mesh> NewMesh() { return std::make_shared<Mesh>(); }
// The array arrives by value and is moved on, so a long index list is not copied again here.
void SetTriangles(Mesh& mesh, std::vector<int> triangles) { mesh.SetTriangles(std::move(triangles)); }

}  // namespace

void BindMesh(lua::Registrar& registrar) {
  ClassBinder<Mesh>(registrar)
      .Constructor<&NewMesh>()
      .Property<&Mesh::vertexCount>("vertexCount")
      .Property<&Mesh::vertices, &Mesh::SetVertices>("vertices")
      .Property<&Mesh::normals, &Mesh::SetNormals>("normals")
      .Property<&Mesh::uv, &Mesh::SetUv>("uv")
      .Property<&Mesh::triangles, &SetTriangles>("triangles")
      .Property<&Mesh::bounds>("bounds")
      .Method<&Mesh::RecalculateBounds>("RecalculateBounds");
}

}  // namespace moon::bindings
