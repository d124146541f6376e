// CustomYieldInstruction: a wait that ends when its own condition says so
// (a web request that finished, an asynchronous load). The scheduler asks it
// once per frame, after Update.
#pragma once

#include "core/TypeInfo.h"
#include "engine/coroutine/YieldInstruction.h"

namespace moon::engine {

class CustomYieldInstruction : public YieldInstruction {
  MOON_OBJECT(CustomYieldInstruction)

 public:
  // True while the routine must keep waiting.
  virtual bool keepWaiting() const = 0;
};

inline MOON_DEFINE_TYPE(CustomYieldInstruction, "UnityEngine", YieldInstruction, Abstract)

}  // namespace moon::engine
