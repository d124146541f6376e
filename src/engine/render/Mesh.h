// Mesh: vertex channels, sub-meshes of triangle indices, skinning data and
// bounds. Every channel other than vertices is empty or one entry per
// vertex; colours are kept once and read as floats or bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/EngineObject.h"
#include "engine/math/Bounds.h"
#include "engine/math/Color.h"
#include "engine/math/Color32.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"
#include "engine/math/Vector4.h"
#include "engine/render/GpuSlot.h"

namespace moon::engine {

// Up to four bones influencing one vertex.
struct BoneWeight {
  float weight0 = 0.0f, weight1 = 0.0f, weight2 = 0.0f, weight3 = 0.0f;
  int boneIndex0 = 0, boneIndex1 = 0, boneIndex2 = 0, boneIndex3 = 0;
  bool operator==(const BoneWeight&) const = default;
};

enum class IndexFormat { UInt16 = 0, UInt32 = 1 };

class Mesh final : public EngineObject {
  MOON_OBJECT(Mesh)

 public:
  static constexpr int kMaxUInt16Vertices = 65535;

  explicit Mesh(std::string name = "");
  // A copy of every channel and sub-mesh, readable, named `name`.
  std::shared_ptr<Mesh> Clone(std::string name) const;

  // UInt16 meshes hold at most 65535 vertices.
  IndexFormat indexFormat() const { return indexFormat_; }
  void SetIndexFormat(IndexFormat format);

  int vertexCount() const { return static_cast<int>(vertices_.size()); }
  // Changing the count resizes the other non-empty channels to match.
  const std::vector<Vector3>& vertices() const;
  void SetVertices(std::vector<Vector3> vertices);
  const std::vector<Vector3>& normals() const;
  void SetNormals(std::vector<Vector3> normals);
  const std::vector<Vector4>& tangents() const;
  void SetTangents(std::vector<Vector4> tangents);
  const std::vector<Vector2>& uv() const;
  void SetUv(std::vector<Vector2> uv);
  const std::vector<Vector2>& uv2() const;
  void SetUv2(std::vector<Vector2> uv2);
  std::vector<Color> colors() const;
  void SetColors(std::span<const Color> colors);
  std::vector<Color32> colors32() const;
  void SetColors32(std::span<const Color32> colors);
  const std::vector<BoneWeight>& boneWeights() const;
  void SetBoneWeights(std::vector<BoneWeight> weights);
  const std::vector<Matrix4x4>& bindposes() const;
  void SetBindposes(std::vector<Matrix4x4> poses);

  // Sub-meshes. Growing the count adds empty ones; shrinking drops the last.
  int subMeshCount() const { return static_cast<int>(subMeshes_.size()); }
  void SetSubMeshCount(int count);
  // Indices in groups of three, each below vertexCount; sets the bounds.
  void SetTriangles(std::vector<int> triangles, int subMesh);
  const std::vector<int>& GetTriangles(int subMesh) const;
  // All sub-meshes' triangles, in order.
  std::vector<int> triangles() const;
  // One sub-mesh holding `triangles`.
  void SetTriangles(std::vector<int> triangles);

  const Bounds& bounds() const { return bounds_; }
  void SetBounds(const Bounds& b) { bounds_ = b; }
  // The box of the vertices (zero for none).
  void RecalculateBounds();

  // Removes every channel and sub-mesh (one empty sub-mesh remains).
  void Clear();

  // Once not readable, reading a channel is an InvalidOperationError.
  bool isReadable() const { return readable_; }
  void UploadMeshData(bool markNoLongerReadable) {
    if (markNoLongerReadable) readable_ = false;
  }

  // Bumped by every change, so that a GPU copy knows it is stale.
  uint64_t version() const { return version_; }
  GpuSlot& gpu() const { return gpu_; }

 private:
  // Uploads the channels whether readable or not.
  friend class GlDevice;

  void CheckReadable() const;
  template <typename T>
  void CheckChannel(const std::vector<T>& channel, const char* what) const;
  void Touch() { ++version_; }

  std::vector<Vector3> vertices_;
  std::vector<Vector3> normals_;
  std::vector<Vector4> tangents_;
  std::vector<Vector2> uv_;
  std::vector<Vector2> uv2_;
  std::vector<Color> colors_;
  std::vector<BoneWeight> boneWeights_;
  std::vector<Matrix4x4> bindposes_;
  std::vector<std::vector<int>> subMeshes_{1};
  Bounds bounds_;
  IndexFormat indexFormat_ = IndexFormat::UInt16;
  bool readable_ = true;
  uint64_t version_ = 1;
  mutable GpuSlot gpu_;
};

}  // namespace moon::engine
