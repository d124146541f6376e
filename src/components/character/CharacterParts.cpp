/*
 * Defines the three asset types and sets up a part set's atlas, where ApplyDefaultLayout writes
 * regions into the parts themselves, so a part shared by two sets changes for both.
 */
#include "components/character/CharacterParts.h"

#include "components/character/CharacterPartCombiner.h"
#include "core/Object.h"

namespace moon::components {

MOON_DEFINE_TYPE(SkinnedPartData, "", engine::ScriptableObject, Sealed)
MOON_DEFINE_TYPE(AttachedPartData, "", engine::ScriptableObject, Sealed)
MOON_DEFINE_TYPE(PartSet, "", engine::ScriptableObject, Sealed)

void PartSet::Set(std::uint8_t layout_, int width, int height) {
  layout = layout_;
  atlasWidth = width;
  atlasHeight = height;
}

void PartSet::ApplyDefaultLayout() {
  Set(0, 512, 512);
  // Read after Set, which has just stored the layout that picks the row.
  const auto& row = CharacterPartCombiner::DefaultRegions[layout];
  for (int k = 0; k < kSkinnedSlots; ++k)
    if (!core::IsNull(skinnedSlots[k].get())) skinnedSlots[k]->atlasRegion = row[k];
  // Attached slots follow the skinned ones in the row, so k = 1 reads entry 4.
  for (int k = 0; k < kAttachedSlots; ++k)
    if (!core::IsNull(attachedSlots[k].get())) attachedSlots[k]->atlasRegion = row[kSkinnedSlots + k];
}

}  // namespace moon::components
