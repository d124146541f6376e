// TweenKit: the stand-in of the tween kit. A tween moves a value of a few
// floats (a colour, a vector) from what its getter returns when it starts to
// an end value, or along a row of points each with its own duration, over
// frame time, with an ease; every step calls its setter with the current
// value and the last step calls its completion. Update advances every live
// tween by a frame's time; the engine side calls it once per frame. Main
// thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/Object.h"

namespace moon::platform::tween {

// The kit's eases, numbered as scripts pass them.
enum class Ease : int {
  Unset = 0,
  Linear,
  InSine,
  OutSine,
  InOutSine,
  InQuad,
  OutQuad,
  InOutQuad,
  InCubic,
  OutCubic,
  InOutCubic,
  InQuart,
  OutQuart,
  InOutQuart,
  InQuint,
  OutQuint,
  InOutQuint,
  InExpo,
  OutExpo,
  InOutExpo,
  InCirc,
  OutCirc,
  InOutCirc,
  InElastic,
  OutElastic,
  InOutElastic,
  InBack,
  OutBack,
  InOutBack,
  InBounce,
  OutBounce,
  InOutBounce,
};
inline constexpr int kLastEase = static_cast<int>(Ease::InOutBounce);

// The eased share of the way at share t of the time (0..1); Unset is the
// kit's default, OutQuad.
float Evaluate(Ease ease, float t);

using Value = std::vector<float>;

class Tween final : public core::Object {
  MOON_OBJECT(Tween)

 public:
  using Getter = std::function<Value()>;
  using Setter = std::function<void(const Value&)>;

  Tween(Getter getter, Setter setter, std::vector<Value> points, std::vector<float> durations);

  void SetEase(Ease ease) { ease_ = ease; }
  void OnComplete(std::function<void()> done) { complete_ = std::move(done); }
  Ease ease() const { return ease_; }
  const std::vector<float>& durations() const { return durations_; }
  float Duration() const;
  // Playing from creation until it completes or is killed.
  bool IsPlaying() const { return alive_; }

 private:
  friend class TweenKit;
  // Advances by `seconds`; true when this step ended it.
  bool Advance(float seconds);
  Value At(float elapsed) const;

  Getter getter_;
  Setter setter_;
  std::function<void()> complete_;
  std::vector<Value> points_;
  std::vector<float> durations_;
  Value from_;
  Ease ease_ = Ease::Unset;
  float elapsed_ = 0;
  bool started_ = false;
  bool alive_ = true;
};

class TweenKit {
 public:
  static TweenKit& Shared();

  // From the getter's value to `end` over `duration` seconds.
  std::shared_ptr<Tween> To(Tween::Getter getter, Tween::Setter setter, Value end, float duration);
  // Through each point in turn, the i-th reached after durations[0..i].
  std::shared_ptr<Tween> ToArray(Tween::Getter getter, Tween::Setter setter, std::vector<Value> points,
                                 std::vector<float> durations);

  // Advances every live tween. A setter or completion that throws ends its
  // tween; the first such failure is rethrown once all tweens have moved.
  void Update(float seconds);
  bool IsPlaying(const Tween* tween) const { return tween != nullptr && tween->alive_; }
  // With `complete`, the tween jumps to its end (setter, then completion).
  void Kill(Tween& tween, bool complete);
  int LiveCount() const;
  // Drops every tween without calling anything.
  void Reset();

 private:
  TweenKit() = default;
  std::vector<std::shared_ptr<Tween>> live_;
};

}  // namespace moon::platform::tween
