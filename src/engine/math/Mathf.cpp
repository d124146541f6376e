#include "engine/math/Mathf.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace moon::engine {

namespace {

// A fixed shuffle of 0..255 (a linear congruential walk, so the table is
// the same on every build), doubled so lattice hashing needs no wrap.
const std::array<std::uint8_t, 512>& Permutation() {
  static const std::array<std::uint8_t, 512> table = [] {
    std::array<std::uint8_t, 256> p{};
    for (int i = 0; i < 256; ++i) p[i] = static_cast<std::uint8_t>(i);
    std::uint32_t state = 0x2545F491u;
    for (int i = 255; i > 0; --i) {
      state = state * 1664525u + 1013904223u;
      const int j = static_cast<int>((state >> 8) % static_cast<std::uint32_t>(i + 1));
      std::swap(p[i], p[j]);
    }
    std::array<std::uint8_t, 512> doubled{};
    for (int i = 0; i < 512; ++i) doubled[i] = p[i & 255];
    return doubled;
  }();
  return table;
}

float Fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

// Dot product of the offset with one of eight unit-ish lattice gradients.
float Gradient(std::uint8_t hash, float x, float y) {
  switch (hash & 7) {
    case 0: return x + y;
    case 1: return -x + y;
    case 2: return x - y;
    case 3: return -x - y;
    case 4: return x;
    case 5: return -x;
    case 6: return y;
    default: return -y;
  }
}

}  // namespace

float Mathf::PerlinNoise(float x, float y) {
  // No lattice cell holds an infinite or NaN coordinate.
  if (!std::isfinite(x) || !std::isfinite(y)) return std::numeric_limits<float>::quiet_NaN();
  const auto& p = Permutation();
  const float fx = std::floor(x);
  const float fy = std::floor(y);
  // The lattice repeats every 256 cells; fmod keeps huge coordinates in
  // int range and the mask puts negative cells in 0..255.
  const int xi = static_cast<int>(std::fmod(fx, 256.0f)) & 255;
  const int yi = static_cast<int>(std::fmod(fy, 256.0f)) & 255;
  const float dx = x - fx;
  const float dy = y - fy;
  const float u = Fade(dx);
  const float v = Fade(dy);
  const int a = p[xi] + yi;
  const int b = p[xi + 1] + yi;
  const float bottom = LerpUnclamped(Gradient(p[a], dx, dy), Gradient(p[b], dx - 1.0f, dy), u);
  const float top = LerpUnclamped(Gradient(p[a + 1], dx, dy - 1.0f), Gradient(p[b + 1], dx - 1.0f, dy - 1.0f), u);
  // The raw value lies in about [-1, 1].
  return Clamp01(0.5f + 0.5f * LerpUnclamped(bottom, top, v));
}

float Mathf::SmoothDamp(float current, float target, float& currentVelocity, float smoothTime, float maxSpeed,
                       float deltaTime) {
  smoothTime = std::max(0.0001f, smoothTime);
  const float omega = 2.0f / smoothTime;
  const float x = omega * deltaTime;
  // A close fit of exp(-x) that stays stable for large steps.
  const float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
  const float maxChange = maxSpeed * smoothTime;
  const float change = std::clamp(current - target, -maxChange, maxChange);
  const float goal = target;
  target = current - change;
  const float temp = (currentVelocity + omega * change) * deltaTime;
  currentVelocity = (currentVelocity - omega * temp) * decay;
  float output = target + (change + temp) * decay;
  if ((goal - current > 0.0f) == (output > goal)) {
    output = goal;
    currentVelocity = 0.0f;
  }
  return output;
}

}  // namespace moon::engine
