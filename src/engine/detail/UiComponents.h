// The UI's component types, as the component factory declares them: how
// each is made from its name and the fields it keeps when copied or stored.
#pragma once

#include <utility>
#include <vector>

#include "engine/scene/ComponentFactory.h"

namespace moon::engine {

std::vector<std::pair<const core::TypeInfo*, ComponentFactory::Make>> UiComponentTypes();
std::vector<std::pair<const core::TypeInfo*, std::vector<SerializedField>>> UiComponentFields();

}  // namespace moon::engine
