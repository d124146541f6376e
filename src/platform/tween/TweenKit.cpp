/*
 * Moves values along timed points by easing the elapsed time and handing the result to a setter.
 * TweenKit owns the live tweens and Update steps each through Advance, which reads the start value
 * once, adds the frame time and gets the current value from At. The alive flag links the two
 * classes: completion, failure and Kill clear it, and Update then removes the tween from the list.
 * Callbacks may create or kill tweens while an update is running, so the loop works on a copy of
 * the list.
 */
#include "platform/tween/TweenKit.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>
#include <utility>

#include "core/Exception.h"
#include "core/TypeInfo.h"

namespace moon::platform::tween {

MOON_DEFINE_TYPE(Tween, "", core::Object, Sealed)

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kBack = 1.70158f;

// Four parabolas joined where each reaches 1. Since 2.75 squared is 7.5625, the first gives 1 at t
// = 1/2.75; the second starts there at 0.5/2.75 left of its low point, giving 0.25 + 0.75 = 1. The
// added constants are the heights of the low points.
float OutBounce(float t) {
  if (t < 1 / 2.75f) return 7.5625f * t * t;
  if (t < 2 / 2.75f) {
    t -= 1.5f / 2.75f;
    return 7.5625f * t * t + 0.75f;
  }
  if (t < 2.5f / 2.75f) {
    t -= 2.25f / 2.75f;
    return 7.5625f * t * t + 0.9375f;
  }
  t -= 2.625f / 2.75f;
  return 7.5625f * t * t + 0.984375f;
}

// The in-form of a power ease and the out- and in-out forms made from it.
float Power(float t, int n) { return std::pow(t, static_cast<float>(n)); }
// Runs the in-form backwards and upside down: for InQuad at 0.25 this is 1 - 0.75 * 0.75 = 0.4375.
float OutOf(float (*in)(float), float t) { return 1 - in(1 - t); }
// Each half squeezes the in-form into half the time and half the height, so both meet at 0.5.
// InQuad gives 0.125 at 0.25 and 0.875 at 0.75.
float InOutOf(float (*in)(float), float t) { return t < 0.5f ? in(2 * t) / 2 : 1 - in(2 - 2 * t) / 2; }

float InSine(float t) { return 1 - std::cos(t * kPi / 2); }
float InQuad(float t) { return Power(t, 2); }
float InCubic(float t) { return Power(t, 3); }
float InQuart(float t) { return Power(t, 4); }
float InQuint(float t) { return Power(t, 5); }
// The formula alone would give 2 to the power -10 at the start, about 0.001, so zero is returned
// explicitly.
float InExpo(float t) { return t <= 0 ? 0 : std::pow(2.0f, 10 * t - 10); }
float InCirc(float t) { return 1 - std::sqrt(std::max(0.0f, 1 - t * t)); }
float InElastic(float t) {
  if (t <= 0 || t >= 1) return t <= 0 ? 0 : 1;
  return -std::pow(2.0f, 10 * t - 10) * std::sin((10 * t - 10.75f) * (2 * kPi / 3));
}
// Dips below zero before rising: at 0.5 it gives about -0.088. Eased shares are therefore not
// confined to 0..1.
float InBack(float t) { return (kBack + 1) * t * t * t - kBack * t * t; }
float InBounce(float t) { return 1 - OutBounce(1 - t); }

}  // namespace

float Evaluate(Ease ease, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  switch (ease) {
    case Ease::Linear: return t;
    case Ease::InSine: return InSine(t);
    case Ease::OutSine: return OutOf(InSine, t);
    case Ease::InOutSine: return InOutOf(InSine, t);
    case Ease::InQuad: return InQuad(t);
    case Ease::Unset:
    case Ease::OutQuad: return OutOf(InQuad, t);
    case Ease::InOutQuad: return InOutOf(InQuad, t);
    case Ease::InCubic: return InCubic(t);
    case Ease::OutCubic: return OutOf(InCubic, t);
    case Ease::InOutCubic: return InOutOf(InCubic, t);
    case Ease::InQuart: return InQuart(t);
    case Ease::OutQuart: return OutOf(InQuart, t);
    case Ease::InOutQuart: return InOutOf(InQuart, t);
    case Ease::InQuint: return InQuint(t);
    case Ease::OutQuint: return OutOf(InQuint, t);
    case Ease::InOutQuint: return InOutOf(InQuint, t);
    case Ease::InExpo: return InExpo(t);
    case Ease::OutExpo: return OutOf(InExpo, t);
    case Ease::InOutExpo: return InOutOf(InExpo, t);
    case Ease::InCirc: return InCirc(t);
    case Ease::OutCirc: return OutOf(InCirc, t);
    case Ease::InOutCirc: return InOutOf(InCirc, t);
    case Ease::InElastic: return InElastic(t);
    case Ease::OutElastic: return OutOf(InElastic, t);
    case Ease::InOutElastic: return InOutOf(InElastic, t);
    case Ease::InBack: return InBack(t);
    case Ease::OutBack: return OutOf(InBack, t);
    case Ease::InOutBack: return InOutOf(InBack, t);
    case Ease::InBounce: return InBounce(t);
    case Ease::OutBounce: return OutBounce(t);
    case Ease::InOutBounce: return InOutOf(InBounce, t);
  }
  // Reached when a number outside the listed eases was cast to Ease. Thrown during Update, it ends
  // that tween like any other failure.
  throw core::ArgumentOutOfRangeError("unknown ease " + std::to_string(static_cast<int>(ease)));
}

Tween::Tween(Getter getter, Setter setter, std::vector<Value> points, std::vector<float> durations)
    : getter_(std::move(getter)), setter_(std::move(setter)), points_(std::move(points)), durations_(std::move(durations)) {
  if (points_.empty() || points_.size() != durations_.size()) {
    throw core::ArgumentError("a tween needs one duration for each of at least one point");
  }
  for (float d : durations_) {
    // Written as a negated comparison so that NaN is refused too. Zero is allowed and makes a
    // point that is reached at once.
    if (!(d >= 0) || !std::isfinite(d)) throw core::ArgumentOutOfRangeError("a tween duration must be finite and not negative");
  }
}

float Tween::Duration() const {
  float total = 0;
  for (float d : durations_) total += d;
  return total;
}

// The ease bends the time over the whole run; each segment is then crossed
// at an even pace.
Value Tween::At(float elapsed) const {
  const float total = Duration();
  // With points lasting 1 and 3 seconds and OutQuad, 1 second elapsed is a share of 0.25, eased to
  // 0.4375, or 1.75 seconds of the run. That lies 0.75 into the second segment, a quarter of its
  // way. A total of zero skips the division.
  const float eased = total > 0 ? Evaluate(ease_, elapsed / total) * total : total;
  Value start = from_;
  float segmentStart = 0;
  for (std::size_t i = 0; i < points_.size(); ++i) {
    const Value& end = points_[i];
    const float segmentEnd = segmentStart + durations_[i];
    // The last segment also takes an eased time equal to the total, which is not less than any
    // segment's end.
    if (eased < segmentEnd || i + 1 == points_.size()) {
      const float share = durations_[i] > 0 ? std::clamp((eased - segmentStart) / durations_[i], 0.0f, 1.0f) : 1.0f;
      Value value(end.size());
      for (std::size_t k = 0; k < end.size(); ++k) {
        // The end point sets the number of components; those the start value lacks begin at zero.
        const float a = k < start.size() ? start[k] : 0.0f;
        value[k] = a + (end[k] - a) * share;
      }
      return value;
    }
    start = end;
    segmentStart = segmentEnd;
  }
  return points_.back();
}

bool Tween::Advance(float seconds) {
  if (!started_) {
    // The start value is read once, on the tween's first step.
    from_ = getter_();
    started_ = true;
  }
  // Negative frame time counts as none, and the cap at the full duration lets the next line detect
  // the end.
  elapsed_ = std::min(elapsed_ + std::max(seconds, 0.0f), Duration());
  const bool done = elapsed_ >= Duration();
  // The final step passes the last point itself, so the tween lands on it without rounding error
  // from the ease or the interpolation.
  setter_(done ? points_.back() : At(elapsed_));
  return done;
}

TweenKit& TweenKit::Shared() {
  static TweenKit kit;
  return kit;
}

std::shared_ptr<Tween> TweenKit::To(Tween::Getter getter, Tween::Setter setter, Value end, float duration) {
  return ToArray(std::move(getter), std::move(setter), {std::move(end)}, {duration});
}

std::shared_ptr<Tween> TweenKit::ToArray(Tween::Getter getter, Tween::Setter setter, std::vector<Value> points,
                                         std::vector<float> durations) {
  auto tween = std::make_shared<Tween>(std::move(getter), std::move(setter), std::move(points), std::move(durations));
  live_.push_back(tween);
  return tween;
}

void TweenKit::Update(float seconds) {
  std::exception_ptr failure;
  // Tweens made or killed by a setter or completion join or leave the next
  // round, not this one.
  const auto round = live_;
  for (const auto& tween : round) {
    // A tween killed by an earlier callback in this round is still in the copy and must be
    // skipped.
    if (!tween->alive_) continue;
    try {
      if (tween->Advance(seconds)) {
        // Cleared before the completion runs, so the completion sees the tween as stopped and a
        // Kill from inside it does nothing.
        tween->alive_ = false;
        if (tween->complete_) tween->complete_();
      }
    } catch (...) {
      tween->alive_ = false;
      if (!failure) failure = std::current_exception();
    }
  }
  // Removal goes by the flag and not by the copied round, so tweens added by callbacks stay for
  // the next update.
  std::erase_if(live_, [](const auto& tween) { return !tween->alive_; });
  if (failure) std::rethrow_exception(failure);
}

// A second kill returns at once, as does one made from the setter or completion called below.
// Erasing releases the kit's own reference, so a caller asking for completion must hold the tween
// through another shared_ptr until this returns.
void TweenKit::Kill(Tween& tween, bool complete) {
  if (!tween.alive_) return;
  tween.alive_ = false;
  std::erase_if(live_, [&](const auto& live) { return live.get() == &tween; });
  if (!complete) return;
  // A tween killed before its first step still has its getter called once, although only the end
  // point is written.
  if (!tween.started_) {
    tween.from_ = tween.getter_();
    tween.started_ = true;
  }
  tween.setter_(tween.points_.back());
  if (tween.complete_) tween.complete_();
}

int TweenKit::LiveCount() const { return static_cast<int>(live_.size()); }

void TweenKit::Reset() { live_.clear(); }

}  // namespace moon::platform::tween
