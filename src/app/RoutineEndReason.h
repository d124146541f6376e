// RoutineEndReason: how a routine run by the global coroutine runner ended.
#pragma once

namespace moon::app {

enum class RoutineEndReason : int {
  // The routine and all its nested routines ran out.
  Completed = 1,
  // Its deadline passed.
  TimedOut = 2,
  // A stop was requested.
  Stopped = 3,
  // A step threw.
  Failed = 4,
};

}  // namespace moon::app
