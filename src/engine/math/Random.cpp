/*
 * Serves random numbers from one state shared by the whole process. Each draw advances that state
 * under its mutex, so threads take turns. The state seeds itself from the clock on first use; a
 * run repeats only after InitState, and only if the draws then happen in the same order.
 */
#include "engine/math/Random.h"

#include <chrono>
#include <mutex>

namespace moon::engine {

namespace {

struct State {
  std::mutex mutex;
  uint32_t x, y, z, w;

  State() { Seed(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count())); }
  void Seed(uint32_t seed) {
    // Spread the seed over the four words (the generator must not start at zero).
    x = seed;
    // Unsigned arithmetic wraps, and the + 1 keeps seed 0 from leaving all words zero: y becomes
    // 1.
    y = x * 1812433253u + 1;
    z = y * 1812433253u + 1;
    w = z * 1812433253u + 1;
  }
  uint32_t Next() {
    uint32_t t = x ^ (x << 11);
    x = y;
    y = z;
    z = w;
    w = w ^ (w >> 19) ^ t ^ (t >> 8);
    return w;
  }
};

State& GetState() {
  static State state;
  return state;
}

}  // namespace

void Random::InitState(int seed) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  s.Seed(static_cast<uint32_t>(seed));
}

float Random::value() {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  // 24 random bits over [0, 2^24 - 1], so 1 is reachable.
  return static_cast<float>(s.Next() >> 8) / static_cast<float>((1u << 24) - 1);
}

float Random::Range(float min, float max) { return min + (max - min) * value(); }

int Random::Range(int min, int max) {
  // Returns without advancing the generator.
  if (max <= min) return min;
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  // Computed in 64 bits because the distance between two ints can exceed the int range.
  uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - min);
  return static_cast<int>(min + static_cast<int64_t>(s.Next() % span));
}

}  // namespace moon::engine
