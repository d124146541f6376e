/*
 * Builds the type record of YieldInstruction, which the wait types name as their parent, directly
 * under core::Object.
 */
#include "engine/coroutine/YieldInstruction.h"

#include "core/TypeInfo.h"

namespace moon::engine {

const core::TypeInfo& YieldInstruction::StaticType() {
  static const auto type =
      core::TypeInfo::CreateClass("YieldInstruction", "UnityEngine", &core::Object::StaticType(), core::TypeFlags::None);
  return *type;
}

}  // namespace moon::engine
