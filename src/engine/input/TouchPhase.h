// TouchPhase: the stage of a finger's contact, with the engine's codes.
#pragma once

namespace moon::engine {

enum class TouchPhase : int {
  Began = 0,
  Moved = 1,
  Stationary = 2,
  Ended = 3,
  Canceled = 4,
};

}  // namespace moon::engine
