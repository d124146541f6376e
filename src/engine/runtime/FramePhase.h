// FramePhase: the points of a frame where engine subsystems (input, physics,
// rendering) hook into the player's loop.
#pragma once

namespace moon::engine {

enum class FramePhase {
  // After the frame's times are set, before scene loads, Start and the fixed steps.
  FrameStart,
  // In each fixed step, after FixedUpdate and before WaitForFixedUpdate resumes.
  FixedStep,
  // After LateUpdate, before WaitForEndOfFrame resumes.
  Render,
};

}  // namespace moon::engine
