/*
 * Gives each start-up stage its log text through a switch that has no default case.
 */
#include "startup/StartupStage.h"

namespace moon::startup {

const char* StageName(StartupStage stage) {
  switch (stage) {
    case StartupStage::Created: return "Created";
    case StartupStage::Ready: return "Ready";
    case StartupStage::Updating: return "Updating";
    case StartupStage::StartingScripts: return "StartingScripts";
    case StartupStage::Running: return "Running";
  }
  // Reached only by a value outside the five stages, such as one cast from 7.
  return "Unknown";
}

}  // namespace moon::startup
