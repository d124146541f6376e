/*
 * Bends a mesh by its bones on the CPU. Skin builds one matrix per bone and blends each vertex and
 * normal over its bone weights. BakeMesh writes that result into another mesh together with the
 * UVs, colours and triangles, falling back to the unbent vertices and normals when Skin returns
 * false.
 */
#include "engine/render/SkinnedMeshRenderer.h"

#include "engine/scene/GameObject.h"

namespace moon::engine {

MOON_DEFINE_TYPE(SkinnedMeshRenderer, "UnityEngine", Renderer, Sealed)

bool SkinnedMeshRenderer::Skin(std::vector<Vector3>& vertices, std::vector<Vector3>& normals) const {
  GameObject* go = gameObjectRaw();
  if (!mesh_ || go == nullptr || !mesh_->isReadable() || bones_.empty()) return false;
  const auto& weights = mesh_->boneWeights();
  const auto& poses = mesh_->bindposes();
  const auto& src = mesh_->vertices();
  const auto& srcNormals = mesh_->normals();
  // Each vertex needs its own weight record and each bone a bind pose; surplus bind poses are
  // ignored.
  if (weights.size() != src.size() || poses.size() < bones_.size()) return false;
  Matrix4x4 toLocal = go->transformRef().worldToLocalMatrix();
  std::vector<Matrix4x4> skin(bones_.size());
  // The product applies right to left: mesh space to bone space, to world, to this renderer's
  // space. A missing bone gets the identity, so its share of a vertex stays at the mesh position.
  for (size_t b = 0; b < bones_.size(); ++b)
    skin[b] = bones_[b] ? toLocal * bones_[b]->localToWorldMatrix() * poses[b] : Matrix4x4::identity();
  vertices.resize(src.size());
  normals.resize(srcNormals.size());
  int maxBones = quality_ == SkinQuality::Auto ? 4 : static_cast<int>(quality_);
  for (size_t i = 0; i < src.size(); ++i) {
    const BoneWeight& w = weights[i];
    const float ws[4] = {w.weight0, w.weight1, w.weight2, w.weight3};
    const int bs[4] = {w.boneIndex0, w.boneIndex1, w.boneIndex2, w.boneIndex3};
    Vector3 p, n;
    float total = 0.0f;
    // Influences are taken in slot order, not by size. With Bone2 and weights 0.5, 0.3, 0.2, 0 the
    // first two count, total is 0.8, and dividing by it restores a full weight.
    for (int k = 0; k < maxBones; ++k) {
      if (ws[k] == 0.0f || bs[k] < 0 || static_cast<size_t>(bs[k]) >= skin.size()) continue;
      const Matrix4x4& m = skin[static_cast<size_t>(bs[k])];
      p += m.MultiplyPoint3x4(src[i]) * ws[k];
      if (!srcNormals.empty()) n += m.MultiplyVector(srcNormals[i]) * ws[k];
      total += ws[k];
    }
    // Weights below the quality's bone count are dropped; the rest are renormalised.
    vertices[i] = total > 0.0f ? p / total : src[i];
    if (!srcNormals.empty()) normals[i] = total > 0.0f ? n.normalized() : srcNormals[i];
  }
  return true;
}

void SkinnedMeshRenderer::BakeMesh(Mesh& out) const {
  if (!mesh_) {
    out.Clear();
    return;
  }
  std::vector<Vector3> v, n;
  bool skinned = Skin(v, n);
  out.Clear();
  out.SetVertices(skinned ? v : mesh_->vertices());
  out.SetNormals(skinned ? n : mesh_->normals());
  out.SetUv(mesh_->uv());
  out.SetColors(mesh_->colors());
  out.SetSubMeshCount(mesh_->subMeshCount());
  for (int s = 0; s < mesh_->subMeshCount(); ++s) out.SetTriangles(mesh_->GetTriangles(s), s);
}

}  // namespace moon::engine
