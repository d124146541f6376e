/*
 * Holds mesh data on the CPU and checks it on the way in. Setters validate before storing and then
 * bump the version, which tells a GPU copy it is stale. Vertices come first: the other per-vertex
 * channels and the triangle indices are checked against the current vertex count. Channel access
 * throws once the mesh is marked not readable, while vertexCount, bounds and RecalculateBounds
 * keep working.
 */
#include "engine/render/Mesh.h"

#include <string>

#include "core/Exception.h"

namespace moon::engine {

MOON_DEFINE_TYPE(Mesh, "UnityEngine", EngineObject, Sealed)

Mesh::Mesh(std::string name) : EngineObject(std::move(name)) {}

// Only data is copied. The new mesh starts readable, with its own version count and an empty GPU
// slot, so it shares no GPU copy with the source.
std::shared_ptr<Mesh> Mesh::Clone(std::string name) const {
  CheckReadable();
  auto copy = std::make_shared<Mesh>(std::move(name));
  copy->vertices_ = vertices_;
  copy->normals_ = normals_;
  copy->tangents_ = tangents_;
  copy->uv_ = uv_;
  copy->uv2_ = uv2_;
  copy->colors_ = colors_;
  copy->boneWeights_ = boneWeights_;
  copy->bindposes_ = bindposes_;
  copy->subMeshes_ = subMeshes_;
  copy->bounds_ = bounds_;
  copy->indexFormat_ = indexFormat_;
  return copy;
}

void Mesh::CheckReadable() const {
  if (!readable_) throw core::InvalidOperationError("Mesh '" + name() + "' is not readable");
}

// An empty channel means the mesh has none, so it passes whatever the vertex count.
template <typename T>
void Mesh::CheckChannel(const std::vector<T>& channel, const char* what) const {
  if (!channel.empty() && channel.size() != vertices_.size())
    throw core::ArgumentError(std::string("Mesh.") + what + " needs " + std::to_string(vertices_.size()) +
                              " entries, not " + std::to_string(channel.size()));
}

void Mesh::SetIndexFormat(IndexFormat format) {
  // 65535 vertices still fit; 65536 do not. SetVertices applies the same limit, so a large mesh
  // must switch to UInt32 before its vertices are set.
  if (format == IndexFormat::UInt16 && vertexCount() > kMaxUInt16Vertices)
    throw core::ArgumentError("Mesh with more than 65535 vertices needs 32-bit indices");
  indexFormat_ = format;
  Touch();
}

const std::vector<Vector3>& Mesh::vertices() const {
  CheckReadable();
  return vertices_;
}

void Mesh::SetVertices(std::vector<Vector3> vertices) {
  CheckReadable();
  if (indexFormat_ == IndexFormat::UInt16 && vertices.size() > static_cast<size_t>(kMaxUInt16Vertices))
    throw core::ArgumentError("Mesh.vertices is too large: " + std::to_string(vertices.size()) +
                              " vertices need 32-bit indices");
  size_t n = vertices.size();
  vertices_ = std::move(vertices);
  // Keeps each channel empty or exactly `n` long. Going from 4 to 6 vertices keeps the 4 normals
  // and adds 2 default ones; an empty channel stays empty. Bounds are not updated here.
  auto fit = [n](auto& channel) {
    if (!channel.empty()) channel.resize(n);
  };
  fit(normals_);
  fit(tangents_);
  fit(uv_);
  fit(uv2_);
  fit(colors_);
  fit(boneWeights_);
  Touch();
}

// Defines the getter and setter of one per-vertex channel. The size check runs before the move, so
// a rejected value leaves the old channel and version as they were.
#define MOON_MESH_CHANNEL(Getter, Setter, member, Type, what) \
  const std::vector<Type>& Mesh::Getter() const {             \
    CheckReadable();                                          \
    return member;                                            \
  }                                                           \
  void Mesh::Setter(std::vector<Type> value) {                \
    CheckReadable();                                          \
    CheckChannel(value, what);                                \
    member = std::move(value);                                \
    Touch();                                                  \
  }

MOON_MESH_CHANNEL(normals, SetNormals, normals_, Vector3, "normals")
MOON_MESH_CHANNEL(tangents, SetTangents, tangents_, Vector4, "tangents")
MOON_MESH_CHANNEL(uv, SetUv, uv_, Vector2, "uv")
MOON_MESH_CHANNEL(uv2, SetUv2, uv2_, Vector2, "uv2")
MOON_MESH_CHANNEL(boneWeights, SetBoneWeights, boneWeights_, BoneWeight, "boneWeights")
#undef MOON_MESH_CHANNEL

// Bind poses are per bone, not per vertex.
const std::vector<Matrix4x4>& Mesh::bindposes() const {
  CheckReadable();
  return bindposes_;
}
// No size check against the vertices, because the count follows the bones.
void Mesh::SetBindposes(std::vector<Matrix4x4> poses) {
  CheckReadable();
  bindposes_ = std::move(poses);
  Touch();
}

std::vector<Color> Mesh::colors() const {
  CheckReadable();
  return colors_;
}

void Mesh::SetColors(std::span<const Color> colors) {
  CheckReadable();
  std::vector<Color> value(colors.begin(), colors.end());
  CheckChannel(value, "colors");
  colors_ = std::move(value);
  Touch();
}

// Builds a new vector, converting each stored Color to Color32.
std::vector<Color32> Mesh::colors32() const {
  CheckReadable();
  return {colors_.begin(), colors_.end()};
}

// Shares storage with SetColors: the bytes are converted to Color, replacing colours set earlier
// in either form.
void Mesh::SetColors32(std::span<const Color32> colors) {
  CheckReadable();
  std::vector<Color> value(colors.begin(), colors.end());
  CheckChannel(value, "colors32");
  colors_ = std::move(value);
  Touch();
}

void Mesh::SetSubMeshCount(int count) {
  if (count < 0) throw core::ArgumentOutOfRangeError("Mesh.subMeshCount cannot be negative");
  // A count of 0 is accepted; SetTriangles and GetTriangles then reject every sub-mesh index.
  subMeshes_.resize(static_cast<size_t>(count));
  Touch();
}

void Mesh::SetTriangles(std::vector<int> triangles, int subMesh) {
  CheckReadable();
  if (subMesh < 0 || subMesh >= subMeshCount())
    throw core::ArgumentOutOfRangeError("Mesh has no sub-mesh " + std::to_string(subMesh));
  if (triangles.size() % 3 != 0)
    throw core::ArgumentError("Mesh triangles come in threes, not " + std::to_string(triangles.size()));
  // Every index is checked before anything is stored. With 4 vertices, 0 to 3 pass and 4 throws,
  // so the vertices must be set first.
  for (int index : triangles)
    if (index < 0 || index >= vertexCount())
      throw core::ArgumentOutOfRangeError("Mesh triangle index " + std::to_string(index) + " is outside the " +
                                          std::to_string(vertexCount()) + " vertices");
  subMeshes_[static_cast<size_t>(subMesh)] = std::move(triangles);
  // Covers all vertices, not just those this sub-mesh uses, and overwrites a box given through
  // SetBounds.
  RecalculateBounds();
  Touch();
}

const std::vector<int>& Mesh::GetTriangles(int subMesh) const {
  CheckReadable();
  if (subMesh < 0 || subMesh >= subMeshCount())
    throw core::ArgumentOutOfRangeError("Mesh has no sub-mesh " + std::to_string(subMesh));
  return subMeshes_[static_cast<size_t>(subMesh)];
}

std::vector<int> Mesh::triangles() const {
  CheckReadable();
  std::vector<int> all;
  for (const auto& s : subMeshes_) all.insert(all.end(), s.begin(), s.end());
  return all;
}

void Mesh::SetTriangles(std::vector<int> triangles) {
  // Must come first: it drops the other sub-meshes and makes sure sub-mesh 0 exists, even if the
  // count was 0.
  SetSubMeshCount(1);
  SetTriangles(std::move(triangles), 0);
}

void Mesh::RecalculateBounds() {
  if (vertices_.empty()) {
    bounds_ = Bounds();
    return;
  }
  // Starts from a real vertex, not zero, which would stretch the box to the origin. Vertices (5,
  // 1, 0) and (6, 3, 0) give a minimum of (5, 1, 0) and a maximum of (6, 3, 0).
  Vector3 lo = vertices_[0], hi = vertices_[0];
  for (const Vector3& v : vertices_) {
    lo = Vector3::Min(lo, v);
    hi = Vector3::Max(hi, v);
  }
  bounds_.SetMinMax(lo, hi);
}

void Mesh::Clear() {
  vertices_.clear();
  normals_.clear();
  tangents_.clear();
  uv_.clear();
  uv2_.clear();
  colors_.clear();
  boneWeights_.clear();
  bindposes_.clear();
  // One empty sub-mesh is kept so that SetTriangles(..., 0) works straight after. Name, index
  // format and readability are not reset.
  subMeshes_.assign(1, {});
  bounds_ = Bounds();
  Touch();
}

}  // namespace moon::engine
