/*
 * Builds the type record of CustomYieldInstruction once, on first request, as an abstract class
 * under YieldInstruction.
 */
#include "engine/coroutine/CustomYieldInstruction.h"

#include "core/TypeInfo.h"

namespace moon::engine {

const core::TypeInfo& CustomYieldInstruction::StaticType() {
  static const auto type =
      core::TypeInfo::CreateClass("CustomYieldInstruction", "UnityEngine", &YieldInstruction::StaticType(), core::TypeFlags::Abstract);
  return *type;
}

}  // namespace moon::engine
