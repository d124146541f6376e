// WaitForFixedUpdate: resumes the routine right after the next fixed step's
// FixedUpdate calls.
#pragma once

#include "core/TypeInfo.h"
#include "engine/coroutine/YieldInstruction.h"

namespace moon::engine {

class WaitForFixedUpdate final : public YieldInstruction {
  MOON_OBJECT(WaitForFixedUpdate)
};

inline MOON_DEFINE_TYPE(WaitForFixedUpdate, "UnityEngine", YieldInstruction, Sealed)

}  // namespace moon::engine
