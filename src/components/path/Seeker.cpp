/*
 * Defines Seeker's runtime type as a sealed MonoBehaviour.
 */
#include "components/path/Seeker.h"

#include "core/TypeInfo.h"

namespace moon::components {

MOON_DEFINE_TYPE(Seeker, "", engine::MonoBehaviour, Sealed)

}  // namespace moon::components
