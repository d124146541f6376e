// Space: the frame a transform operation works in, with the engine's codes.
#pragma once

namespace moon::engine {

enum class Space : int {
  World = 0,
  Self = 1,
};

}  // namespace moon::engine
