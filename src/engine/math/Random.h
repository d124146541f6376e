// Random: the engine's process-wide pseudo-random source (xorshift128),
// seedable so that runs can repeat. Thread-safe.
#pragma once

#include <cstdint>

namespace moon::engine {

class Random {
 public:
  static void InitState(int seed);
  // Uniform in [0, 1].
  static float value();
  // Uniform in [min, max], both included.
  static float Range(float min, float max);
  // Uniform in [min, max), max excluded; min when max <= min.
  static int Range(int min, int max);
};

}  // namespace moon::engine
