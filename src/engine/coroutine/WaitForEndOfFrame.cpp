/*
 * Builds the type record of WaitForEndOfFrame on first request, as a sealed class under
 * YieldInstruction.
 */
#include "engine/coroutine/WaitForEndOfFrame.h"

#include "core/TypeInfo.h"

namespace moon::engine {

const core::TypeInfo& WaitForEndOfFrame::StaticType() {
  static const auto type =
      core::TypeInfo::CreateClass("WaitForEndOfFrame", "UnityEngine", &YieldInstruction::StaticType(), core::TypeFlags::Sealed);
  return *type;
}

}  // namespace moon::engine
