// YieldInstruction: base of the engine's wait objects that a routine yields
// to tell the scheduler when to resume it.
#pragma once

#include "core/Object.h"
#include "core/TypeInfo.h"

namespace moon::engine {

class YieldInstruction : public core::Object {
  MOON_OBJECT(YieldInstruction)

 public:
  ~YieldInstruction() override = default;
};

inline MOON_DEFINE_TYPE(YieldInstruction, "UnityEngine", core::Object)

}  // namespace moon::engine
