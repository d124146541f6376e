// RoutineEndCallback: called once with a routine's record and the reason it
// ended. A script's function reaches the runner wrapped in one.
#pragma once

#include <functional>
#include <memory>

#include "app/RoutineEndReason.h"

namespace moon::app {

class DelayedCall;

using RoutineEndCallback = std::function<void(const std::shared_ptr<DelayedCall>& record, RoutineEndReason reason)>;

}  // namespace moon::app
