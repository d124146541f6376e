/*
 * Merges the meshes of up to five slots into one mesh with a shared bone list. Combine gathers
 * each slot's inputs, adds up the vertex and index counts, sizes the output arrays once, and then
 * fills them slot by slot at running offsets. One BoneIndexRemap and one bind pose list serve the
 * whole fill and must grow together, because entry r of both describes combined bone r. The target
 * is written only after every slot has been copied, so an error during copying leaves it
 * untouched.
 */
#include "components/character/CharacterPartCombiner.h"

#include <algorithm>
#include <string>

#include "core/Exception.h"
#include "core/Object.h"

namespace moon::components {

using engine::BoneWeight;
using engine::Bounds;
using engine::Matrix4x4;
using engine::Mesh;
using engine::Vector2;
using engine::Vector3;
using engine::Vector4;

namespace {

// One slot's inputs for one combine.
struct SlotData {
  // Null marks an empty slot, which both later loops skip.
  std::shared_ptr<Mesh> mesh;
  Bounds bounds;
  UvScaleOffset uvTransform;
  std::vector<int> boneMap;
  // Read once: the mesh builds the list anew on every call.
  std::vector<int> triangles;
};

// [start, start + count) must lie inside a span of `size`, as an array copy
// demands.
void CheckRange(std::size_t size, int start, int count, const char* what) {
  // The signs are tested before the casts, since a negative int would become a huge size. The sum
  // is formed in size_t, where two ints cannot overflow on 64-bit platforms. For size 10, start 8
  // with count 2 fits and count 3 does not.
  if (start < 0 || count < 0 || static_cast<std::size_t>(start) + static_cast<std::size_t>(count) > size)
    throw core::ArgumentError(std::string(what) + ": " + std::to_string(count) + " entries from " +
                              std::to_string(start) + " do not fit in " + std::to_string(size));
}

template <typename T>
void CopyChannel(const std::vector<T>& src, std::vector<T>& dst, int dstStart, int count, const char* what) {
  // A source longer than `count` is accepted and its rest ignored; a shorter one throws, so a mesh
  // with vertices but no normals or tangents cannot be combined.
  CheckRange(src.size(), 0, count, what);
  CheckRange(dst.size(), dstStart, count, what);
  std::copy_n(src.begin(), count, dst.begin() + dstStart);
}

// Order: width, x, height, y, each as a fraction of the atlas. Region {320, 0, 192, 384} in a 512
// x 512 atlas gives {0.375, 0.625, 0.75, 0}.
UvScaleOffset RegionTransform(const engine::Rect& region, float sU, float sV) {
  return {region.width * sU, region.x * sU, region.height * sV, region.y * sV};
}

}  // namespace

void BoneIndexRemap::Check(int s) {
  if (s < 0 || s >= kTableSize)
    throw core::IndexOutOfRangeError("skeleton bone index " + std::to_string(s) + " is outside 0 to 63");
}

int BoneIndexRemap::Lookup(int s) const {
  Check(s);
  // The stored value is one too high so that a zeroed table means unassigned: 0 gives -1, and 1
  // gives combined index 0.
  return table_[static_cast<std::size_t>(s)] - 1;
}

// Does not look for an earlier entry, so call it only after Lookup gave -1; a repeat would give
// the bone a second index. If the first bone added is 17, table_[17] becomes 1 and 0 is returned.
int BoneIndexRemap::Add(int s) {
  Check(s);
  order_.push_back(s);
  table_[static_cast<std::size_t>(s)] = static_cast<int>(order_.size());
  return static_cast<int>(order_.size()) - 1;
}

int CharacterPartCombiner::AddBone(int b, std::span<const int> boneMap, std::span<const Matrix4x4> bindposes,
                                   BoneIndexRemap& remap, std::vector<Matrix4x4>& bindposeList) {
  if (b < 0 || static_cast<std::size_t>(b) >= boneMap.size())
    throw core::IndexOutOfRangeError("bone index " + std::to_string(b) + " is beyond the part's bone map of " +
                                     std::to_string(boneMap.size()));
  const int s = boneMap[static_cast<std::size_t>(b)];
  const int r = remap.Lookup(s);
  // A bone already numbered returns before the bind pose check, so this part's own pose for it is
  // neither needed nor compared.
  if (r >= 0) return r;
  if (static_cast<std::size_t>(b) >= bindposes.size())
    throw core::IndexOutOfRangeError("bone index " + std::to_string(b) + " is beyond the part's " +
                                     std::to_string(bindposes.size()) + " bind poses");
  // The pose is appended together with the new index, which keeps both lists equally long.
  bindposeList.push_back(bindposes[static_cast<std::size_t>(b)]);
  return remap.Add(s);
}

void CharacterPartCombiner::CopyBoneWeights(std::span<const BoneWeight> src, int srcStart,
                                            std::span<BoneWeight> dst, int dstStart, int count,
                                            std::span<const int> boneMap, std::span<const Matrix4x4> bindposes,
                                            BoneIndexRemap& remap, std::vector<Matrix4x4>& bindposeList) {
  CheckRange(src.size(), srcStart, count, "bone weights");
  CheckRange(dst.size(), dstStart, count, "bone weights");
  for (int i = 0; i < count; ++i) {
    BoneWeight w = src[static_cast<std::size_t>(srcStart + i)];
    // Slot order matters, as first use decides the numbering. With bone map {4, 9}, index 1 means
    // skeleton bone 9, which becomes 0 if it is the first one seen. Even an index with zero weight
    // must lie inside the bone map.
    w.boneIndex0 = AddBone(w.boneIndex0, boneMap, bindposes, remap, bindposeList);
    w.boneIndex1 = AddBone(w.boneIndex1, boneMap, bindposes, remap, bindposeList);
    w.boneIndex2 = AddBone(w.boneIndex2, boneMap, bindposes, remap, bindposeList);
    w.boneIndex3 = AddBone(w.boneIndex3, boneMap, bindposes, remap, bindposeList);
    dst[static_cast<std::size_t>(dstStart + i)] = w;
  }
}

void CharacterPartCombiner::TransformUvs(std::span<const Vector2> src, int dstStart, int count,
                                         std::span<Vector2> dst, const UvScaleOffset& transform) {
  CheckRange(src.size(), 0, count, "texture coordinates");
  CheckRange(dst.size(), dstStart, count, "texture coordinates");
  for (int i = 0; i < count; ++i)
    dst[static_cast<std::size_t>(dstStart + i)] = transform.Apply(src[static_cast<std::size_t>(i)]);
}

// The offset is the number of vertices placed before this part: after 100 of them, index 2 becomes
// 102.
void CharacterPartCombiner::CopyTriangles(std::span<const int> src, int srcStart, std::span<int> dst, int dstStart,
                                          int count, int vertexOffset) {
  CheckRange(src.size(), srcStart, count, "triangle indices");
  CheckRange(dst.size(), dstStart, count, "triangle indices");
  for (int i = 0; i < count; ++i)
    dst[static_cast<std::size_t>(dstStart + i)] = src[static_cast<std::size_t>(srcStart + i)] + vertexOffset;
}

PartCombineResult CharacterPartCombiner::Combine(const std::shared_ptr<PartSet>& parts,
                                                 std::shared_ptr<Mesh>& target, bool fixedBounds) {
  if (!parts) throw core::NullReferenceError("CharacterPartCombiner.Combine needs a part set");
  if (!target) throw core::NullReferenceError("CharacterPartCombiner.Combine needs a target mesh");
  // A zero or negative size would put every coordinate at infinity or NaN.
  if (parts->atlasWidth <= 0 || parts->atlasHeight <= 0)
    throw core::ArgumentOutOfRangeError("the atlas size " + std::to_string(parts->atlasWidth) + " x " +
                                        std::to_string(parts->atlasHeight) + " is not positive");

  PartCombineResult result;
  std::array<SlotData, PartSet::kSlotCount> slots;
  const float sU = 1.0f / static_cast<float>(parts->atlasWidth);
  const float sV = 1.0f / static_cast<float>(parts->atlasHeight);
  for (int k = 0; k < PartSet::kSkinnedSlots; ++k) {
    const auto& part = parts->skinnedSlots[static_cast<std::size_t>(k)];
    // An empty or destroyed part leaves the default SlotData, whose mesh is null.
    if (core::IsNull(part.get())) continue;
    slots[static_cast<std::size_t>(k)] = {part->mesh, part->bounds, RegionTransform(part->atlasRegion, sU, sV),
                                          part->boneMap, {}};
  }
  for (int k = 0; k < PartSet::kAttachedSlots; ++k) {
    const auto& part = parts->attachedSlots[static_cast<std::size_t>(k)];
    if (core::IsNull(part.get())) continue;
    // The bone map has a single entry, so a weight that names any part bone but 0 throws in
    // AddBone.
    slots[static_cast<std::size_t>(PartSet::kSkinnedSlots + k)] = {
        part->mesh, part->bounds, RegionTransform(part->atlasRegion, sU, sV), {part->boneIndex}, {}};
  }

  // Both boxes start at the zero box, so they always hold the origin.
  Bounds meshBox;
  // Kept apart from meshBox: this one grows by the parts' own boxes and is returned, the other by
  // the mesh bounds and goes to the target.
  Bounds slotBox;
  std::size_t vertexTotal = 0;
  std::size_t indexTotal = 0;
  for (SlotData& slot : slots) {
    if (!slot.mesh) continue;
    vertexTotal += static_cast<std::size_t>(slot.mesh->vertexCount());
    slot.triangles = slot.mesh->triangles();
    indexTotal += slot.triangles.size();
    meshBox.Encapsulate(slot.mesh->bounds());
    slotBox.Encapsulate(slot.bounds);
  }

  std::vector<Vector3> positions(vertexTotal);
  std::vector<BoneWeight> weights(vertexTotal);
  std::vector<Vector3> normals(vertexTotal);
  std::vector<Vector2> uv(vertexTotal);
  std::vector<Vector4> tangents(vertexTotal);
  std::vector<int> indices(indexTotal);
  BoneIndexRemap remap;
  std::vector<Matrix4x4> bindposeList;
  // Enough for good, since at most 64 different skeleton bones can be numbered.
  bindposeList.reserve(BoneIndexRemap::kTableSize);

  int o = 0;
  int t = 0;
  for (const SlotData& slot : slots) {
    if (!slot.mesh) continue;
    const Mesh& mesh = *slot.mesh;
    const int n = mesh.vertexCount();
    CopyBoneWeights(mesh.boneWeights(), 0, weights, o, n, slot.boneMap, mesh.bindposes(), remap, bindposeList);
    CopyChannel(mesh.vertices(), positions, o, n, "positions");
    CopyChannel(mesh.normals(), normals, o, n, "normals");
    CopyChannel(mesh.tangents(), tangents, o, n, "tangents");
    TransformUvs(mesh.uv(), o, n, uv, slot.uvTransform);
    const int count = static_cast<int>(slot.triangles.size());
    CopyTriangles(slot.triangles, 0, indices, t, count, o);
    // Advanced only after CopyTriangles, which needs this slot's own first vertex. A first slot of
    // 100 vertices and 300 indices makes the second start at o = 100 and t = 300.
    o += n;
    t += count;
  }

  // The arrays are moved out, so nothing after these calls may read them.
  target->SetVertices(std::move(positions));
  target->SetBoneWeights(std::move(weights));
  target->SetBindposes(std::move(bindposeList));
  target->SetNormals(std::move(normals));
  target->SetTangents(std::move(tangents));
  target->SetUv(std::move(uv));
  target->SetSubMeshCount(1);
  target->SetTriangles(std::move(indices), 0);
  target->SetBounds(meshBox);

  result.mesh = target;
  result.boneIndices = remap.ToArray();
  if (fixedBounds) {
    // Changes only the returned box; the target mesh keeps meshBox.
    result.bounds.center = Vector3(0, 0, 0);
    result.bounds.extents = Vector3(5, 5, 5);
  } else {
    result.bounds = slotBox;
  }
  return result;
}

}  // namespace moon::components
