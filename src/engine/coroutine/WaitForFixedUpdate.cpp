/*
 * Creates the type record of WaitForFixedUpdate the first time it is asked for, sealed and derived
 * from YieldInstruction.
 */
#include "engine/coroutine/WaitForFixedUpdate.h"

#include "core/TypeInfo.h"

namespace moon::engine {

const core::TypeInfo& WaitForFixedUpdate::StaticType() {
  static const auto type =
      core::TypeInfo::CreateClass("WaitForFixedUpdate", "UnityEngine", &YieldInstruction::StaticType(), core::TypeFlags::Sealed);
  return *type;
}

}  // namespace moon::engine
