/*
 * Builds the type record of Coroutine once, as a sealed class derived from YieldInstruction.
 */
#include "engine/coroutine/Coroutine.h"

#include "core/TypeInfo.h"

namespace moon::engine {

const core::TypeInfo& Coroutine::StaticType() {
  static const auto type =
      core::TypeInfo::CreateClass("Coroutine", "UnityEngine", &YieldInstruction::StaticType(), core::TypeFlags::Sealed);
  return *type;
}

}  // namespace moon::engine
