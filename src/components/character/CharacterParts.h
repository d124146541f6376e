// The data assets a character is assembled from: skinned parts (bound to
// skeleton bones through a bone map), attached parts (carried by one
// skeleton bone) and the PartSet of five slots that the part combiner reads.
// A destroyed part counts as an empty slot.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/assets/ScriptableObject.h"
#include "engine/math/Bounds.h"
#include "engine/math/Rect.h"
#include "engine/render/Mesh.h"

namespace moon::components {

class SkinnedPartData final : public engine::ScriptableObject {
  MOON_OBJECT(SkinnedPartData)

 public:
  SkinnedPartData() = default;

  std::shared_ptr<engine::Mesh> mesh;
  // The box the part occupies on the character.
  engine::Bounds bounds;
  // Entry b: the skeleton bone index of the part's bone b.
  std::vector<int> boneMap;
  // In atlas pixels; (x, y) is the minimum corner.
  engine::Rect atlasRegion;
};

class AttachedPartData final : public engine::ScriptableObject {
  MOON_OBJECT(AttachedPartData)

 public:
  AttachedPartData() = default;

  // Its weights all refer to its bone 0, which is skeleton bone boneIndex.
  std::shared_ptr<engine::Mesh> mesh;
  engine::Bounds bounds;
  int boneIndex = 0;
  engine::Rect atlasRegion;
};

class PartSet final : public engine::ScriptableObject {
  MOON_OBJECT(PartSet)

 public:
  static constexpr int kSkinnedSlots = 3;
  static constexpr int kAttachedSlots = 2;
  static constexpr int kSlotCount = kSkinnedSlots + kAttachedSlots;

  PartSet() = default;

  void Set(std::uint8_t layout_, int width, int height);
  // Layout 0 in a 512 x 512 atlas: every live slot gets its default region.
  void ApplyDefaultLayout();

  std::uint8_t layout = 0;
  int atlasWidth = 0;
  int atlasHeight = 0;
  // Slots 0 to 2.
  std::array<std::shared_ptr<SkinnedPartData>, kSkinnedSlots> skinnedSlots;
  // Slots 3 and 4.
  std::array<std::shared_ptr<AttachedPartData>, kAttachedSlots> attachedSlots;
};

}  // namespace moon::components
