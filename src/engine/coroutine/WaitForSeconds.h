// WaitForSeconds: resumes the routine once the given seconds of game time
// (scaled by Time::timeScale) have passed, at the first frame after Update.
#pragma once

#include "core/TypeInfo.h"
#include "engine/coroutine/YieldInstruction.h"

namespace moon::engine {

class WaitForSeconds final : public YieldInstruction {
  MOON_OBJECT(WaitForSeconds)

 public:
  explicit WaitForSeconds(float seconds) : seconds_(seconds) {}
  float seconds() const { return seconds_; }

 private:
  float seconds_;
};

inline MOON_DEFINE_TYPE(WaitForSeconds, "UnityEngine", YieldInstruction, Sealed)

}  // namespace moon::engine
