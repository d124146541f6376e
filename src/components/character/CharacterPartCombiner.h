// CharacterPartCombiner: builds one skinned mesh from the five slots of a
// PartSet. Bones are skeleton bone indices (0 to 63), numbered in the
// combined mesh by first use; each bone's bind pose comes from the first
// part that uses it. Texture coordinates move into each part's atlas region
// and all triangles land in one sub-mesh. Failures are thrown and may leave
// the target mesh partly filled. Main thread.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <vector>

#include "components/character/CharacterParts.h"
#include "components/character/UvScaleOffset.h"
#include "engine/math/Bounds.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Rect.h"
#include "engine/math/Vector2.h"
#include "engine/render/Mesh.h"

namespace moon::components {

// Skeleton bone index -> combined bone index, in order of first use.
class BoneIndexRemap {
 public:
  static constexpr int kTableSize = 64;

  // The combined index of skeleton bone s, or -1 when it has none yet. An s
  // outside 0 to 63 is an IndexOutOfRangeError, as for Add.
  int Lookup(int s) const;
  // Gives s the next combined index and returns it.
  int Add(int s);
  // Skeleton bone indices in combined order.
  std::vector<int> ToArray() const { return order_; }

 private:
  static void Check(int s);

  // Entry s: 0 when unassigned, else the combined index + 1.
  std::array<int, kTableSize> table_{};
  std::vector<int> order_;
};

struct PartCombineResult {
  std::shared_ptr<engine::Mesh> mesh;
  // Skeleton bone index of each combined bone.
  std::vector<int> boneIndices;
  engine::Bounds bounds;
};

class CharacterPartCombiner {
 public:
  CharacterPartCombiner() = delete;

  // Atlas regions in pixels of a 512 x 512 atlas, by layout (row) and slot.
  static constexpr std::array<std::array<engine::Rect, PartSet::kSlotCount>, 4> DefaultRegions{{
      {{{0, 0, 320, 512}, {320, 384, 192, 128}, {320, 0, 192, 384}, {0, 384, 0, 0}, {192, 0, 0, 0}}},
      {{{192, 128, 320, 384}, {0, 0, 192, 128}, {0, 128, 192, 384}, {192, 0, 320, 128}, {192, 0, 0, 0}}},
      {{{192, 128, 320, 384}, {0, 0, 192, 128}, {0, 128, 192, 384}, {192, 0, 320, 128}, {192, 0, 0, 0}}},
      {{{192, 128, 320, 384}, {0, 0, 192, 128}, {0, 128, 192, 384}, {192, 0, 0, 0}, {192, 0, 0, 0}}},
  }};

  // Fills `target` from the live slots of `parts`. The result's bounds are
  // the parts' boxes (grown to reach the origin) or, with `fixedBounds`, a
  // box of extents 5 at the origin. A null set or mesh is a
  // NullReferenceError; an atlas size that is not positive an
  // ArgumentOutOfRangeError.
  static PartCombineResult Combine(const std::shared_ptr<PartSet>& parts, std::shared_ptr<engine::Mesh>& target,
                                   bool fixedBounds);

  // dst[dstStart + i] = src[srcStart + i] with its four bone indices
  // rewritten by AddBone, slots 0 to 3, zero weights included.
  static void CopyBoneWeights(std::span<const engine::BoneWeight> src, int srcStart,
                              std::span<engine::BoneWeight> dst, int dstStart, int count,
                              std::span<const int> boneMap, std::span<const engine::Matrix4x4> bindposes,
                              BoneIndexRemap& remap, std::vector<engine::Matrix4x4>& bindposeList);
  // The combined index of the part's bone b; on first use of its skeleton
  // bone, the part's bind pose b joins the list.
  static int AddBone(int b, std::span<const int> boneMap, std::span<const engine::Matrix4x4> bindposes,
                     BoneIndexRemap& remap, std::vector<engine::Matrix4x4>& bindposeList);
  // dst[dstStart + i] = transform.Apply(src[i]) for i below count.
  static void TransformUvs(std::span<const engine::Vector2> src, int dstStart, int count,
                           std::span<engine::Vector2> dst, const UvScaleOffset& transform);
  // dst[dstStart + i] = src[srcStart + i] + vertexOffset.
  static void CopyTriangles(std::span<const int> src, int srcStart, std::span<int> dst, int dstStart, int count,
                            int vertexOffset);
};

}  // namespace moon::components
