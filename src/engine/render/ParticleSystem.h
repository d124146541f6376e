// ParticleSystem: the emitter's settings and play state, as data; no
// particles are simulated or drawn.
#pragma once

#include "engine/math/Color.h"
#include "engine/scene/Component.h"

namespace moon::engine {

// The setters store what they are given, with no range check. Play state is held in two flags that
// are never both true: playing, paused, or neither, which counts as stopped.
class ParticleSystem final : public Component {
  MOON_OBJECT(ParticleSystem)

 public:
  struct EmissionModule {
    bool enabled = true;
    float rateOverTime = 10.0f;
  };

  ParticleSystem() = default;

  float duration() const { return duration_; }
  void SetDuration(float v) { duration_ = v; }
  bool loop() const { return loop_; }
  void SetLoop(bool v) { loop_ = v; }
  float startDelay() const { return startDelay_; }
  void SetStartDelay(float v) { startDelay_ = v; }
  float startLifetime() const { return startLifetime_; }
  void SetStartLifetime(float v) { startLifetime_ = v; }
  float startSpeed() const { return startSpeed_; }
  void SetStartSpeed(float v) { startSpeed_ = v; }
  float startSize() const { return startSize_; }
  void SetStartSize(float v) { startSize_ = v; }
  const Color& startColor() const { return startColor_; }
  void SetStartColor(const Color& c) { startColor_ = c; }
  int maxParticles() const { return maxParticles_; }
  void SetMaxParticles(int v) { maxParticles_ = v; }
  bool playOnAwake() const { return playOnAwake_; }
  void SetPlayOnAwake(bool v) { playOnAwake_ = v; }
  float simulationSpeed() const { return simulationSpeed_; }
  void SetSimulationSpeed(float v) { simulationSpeed_ = v; }
  // Hands out the module itself, so emission().rateOverTime = 20 edits this system in place; the
  // const overload only reads.
  EmissionModule& emission() { return emission_; }
  const EmissionModule& emission() const { return emission_; }

  bool isPlaying() const { return playing_; }
  bool isPaused() const { return paused_; }
  bool isStopped() const { return !playing_ && !paused_; }
  // Works from the stopped and the paused state alike; clearing paused_ keeps the two flags
  // exclusive.
  void Play() { playing_ = true; paused_ = false; }
  // Acts only while playing. Pausing a stopped system leaves it stopped, so isPaused() can be true
  // only after a Play().
  void Pause() { if (playing_) { playing_ = false; paused_ = true; } }
  void Stop() { playing_ = false; paused_ = false; }
  // Nothing to remove, since no particles are kept.
  void Clear() {}

 private:
  float duration_ = 5.0f;
  bool loop_ = true;
  float startDelay_ = 0.0f;
  float startLifetime_ = 5.0f;
  float startSpeed_ = 5.0f;
  float startSize_ = 1.0f;
  Color startColor_{1, 1, 1, 1};
  int maxParticles_ = 1000;
  bool playOnAwake_ = true;
  float simulationSpeed_ = 1.0f;
  EmissionModule emission_;
  bool playing_ = false;
  bool paused_ = false;
};

// The definition sits in a header, so it is inline to let several source files include it without
// duplicate definitions.
inline MOON_DEFINE_TYPE(ParticleSystem, "UnityEngine", Component, Sealed)

}  // namespace moon::engine
