// WaitForEndOfFrame: resumes the routine at the end of the current frame,
// after LateUpdate and before deferred destruction.
#pragma once

#include "engine/coroutine/YieldInstruction.h"

namespace moon::engine {

class WaitForEndOfFrame final : public YieldInstruction {
  MOON_OBJECT(WaitForEndOfFrame)
};

}  // namespace moon::engine
