// CoroutineRunnerData: a plain record of the framework; it holds nothing.
#pragma once

#include "core/Object.h"
#include "core/TypeInfo.h"

namespace moon::app {

class CoroutineRunnerData final : public core::Object {
  MOON_OBJECT(CoroutineRunnerData)

 public:
  CoroutineRunnerData() = default;
};

inline MOON_DEFINE_TYPE(CoroutineRunnerData, "", core::Object, Sealed)

}  // namespace moon::app
