// The event system's component types and their serialized fields, for the
// component factory.
#pragma once

#include <vector>

#include "engine/audio/AudioComponents.h"

namespace moon::engine {

std::vector<ComponentDeclaration> EventSystemComponentDeclarations();
// The fields every control derived from Selectable keeps.
std::vector<SerializedField> SelectableFields();

}  // namespace moon::engine
