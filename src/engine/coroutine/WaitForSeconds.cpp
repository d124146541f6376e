/*
 * Creates the type record of WaitForSeconds on first use, as a sealed child of YieldInstruction.
 */
#include "engine/coroutine/WaitForSeconds.h"

#include "core/TypeInfo.h"

namespace moon::engine {

const core::TypeInfo& WaitForSeconds::StaticType() {
  static const auto type =
      core::TypeInfo::CreateClass("WaitForSeconds", "UnityEngine", &YieldInstruction::StaticType(), core::TypeFlags::Sealed);
  return *type;
}

}  // namespace moon::engine
