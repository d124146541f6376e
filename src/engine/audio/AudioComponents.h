// The audio component types as the component factory makes and copies
// them: each type's maker and serialized fields.
#pragma once

#include <vector>

#include "engine/scene/ComponentFactory.h"

namespace moon::engine {

struct ComponentDeclaration {
  const core::TypeInfo* type;
  ComponentFactory::Make make;
  std::vector<SerializedField> fields;
};

std::vector<ComponentDeclaration> AudioComponentDeclarations();

}  // namespace moon::engine
