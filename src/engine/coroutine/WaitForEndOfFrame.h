// WaitForEndOfFrame: resumes the routine at the end of the current frame,
// after LateUpdate and before deferred destruction.
#pragma once

#include "core/TypeInfo.h"
#include "engine/coroutine/YieldInstruction.h"

namespace moon::engine {

class WaitForEndOfFrame final : public YieldInstruction {
  MOON_OBJECT(WaitForEndOfFrame)
};

inline MOON_DEFINE_TYPE(WaitForEndOfFrame, "UnityEngine", YieldInstruction, Sealed)

}  // namespace moon::engine
