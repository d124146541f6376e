// StartupStage: where the start-up state machine stands. The loading screen
// reads it; scripts see it read-only.
#pragma once

#include <cstdint>

namespace moon::startup {

enum class StartupStage : std::uint8_t {
  Created = 0,
  Ready = 1,
  Updating = 2,
  StartingScripts = 3,
  Running = 4,
};

// The stage's name as it appears in the log ("Created", ..., "Running").
const char* StageName(StartupStage stage);

}  // namespace moon::startup
