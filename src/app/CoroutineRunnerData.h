// CoroutineRunnerData: a plain record of the framework; it holds nothing.
#pragma once

#include "core/Object.h"

namespace moon::app {

class CoroutineRunnerData final : public core::Object {
  MOON_OBJECT(CoroutineRunnerData)

 public:
  CoroutineRunnerData() = default;
};

}  // namespace moon::app
