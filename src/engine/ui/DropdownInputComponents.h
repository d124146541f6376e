// The dropdown's and the input field's component types and their
// serialized fields, for the component factory.
#pragma once

#include <vector>

#include "engine/audio/AudioComponents.h"

namespace moon::engine {

std::vector<ComponentDeclaration> DropdownInputComponentDeclarations();

}  // namespace moon::engine
