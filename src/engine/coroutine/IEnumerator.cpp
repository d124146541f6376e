/*
 * Defines the type of the IEnumerator interface and makes a Reset that is not overridden throw.
 */
#include "engine/coroutine/IEnumerator.h"

#include "core/Exception.h"
#include "core/TypeInfo.h"

namespace moon::engine {

MOON_DEFINE_TYPE(IEnumerator, "System.Collections", core::Object, Interface | Abstract)

void IEnumerator::Reset() { throw core::NotSupportedError("Specified method is not supported."); }

}  // namespace moon::engine
