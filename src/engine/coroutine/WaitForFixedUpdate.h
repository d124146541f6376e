// WaitForFixedUpdate: resumes the routine right after the next fixed step's
// FixedUpdate calls.
#pragma once

#include "engine/coroutine/YieldInstruction.h"

namespace moon::engine {

class WaitForFixedUpdate final : public YieldInstruction {
  MOON_OBJECT(WaitForFixedUpdate)
};

}  // namespace moon::engine
