// AnimationCurve: a value over time through keyframes. Between two keys the
// value follows the cubic Hermite spline set by the first key's out-tangent
// and the second key's in-tangent (slopes in value per second); an infinite
// tangent holds the first key's value (a step). Before the first key and
// after the last the curve is clamped to their values.
#pragma once

#include <vector>

#include "core/Object.h"

namespace moon::engine {

struct Keyframe {
  float time = 0.0f;
  float value = 0.0f;
  float inTangent = 0.0f;
  float outTangent = 0.0f;
};

class AnimationCurve final : public core::Object {
  MOON_OBJECT(AnimationCurve)

 public:
  AnimationCurve() = default;
  // Keys in any order; they are kept sorted by time.
  explicit AnimationCurve(std::vector<Keyframe> keys);

  // A straight line from (timeStart, valueStart) to (timeEnd, valueEnd).
  static AnimationCurve Linear(float timeStart, float valueStart, float timeEnd, float valueEnd);
  // The same ends with flat tangents: a smooth start and stop.
  static AnimationCurve EaseInOut(float timeStart, float valueStart, float timeEnd, float valueEnd);

  // 0 for a curve without keys.
  float Evaluate(float time) const;

  // Inserts a key; -1 (and nothing added) when a key has that time already.
  int AddKey(const Keyframe& key);
  int AddKey(float time, float value) { return AddKey(Keyframe{time, value, 0.0f, 0.0f}); }
  const std::vector<Keyframe>& keys() const { return keys_; }
  int length() const { return static_cast<int>(keys_.size()); }

 private:
  std::vector<Keyframe> keys_;
};

}  // namespace moon::engine
