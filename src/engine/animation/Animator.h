// Animator: runs an AnimatorController on its object. Each frame (or each
// Update(deltaTime) a caller drives) it advances the current state, starts
// the first transition whose conditions hold (consuming the triggers it
// used), and tells the states' StateMachineBehaviours: OnStateEnter when a
// state is entered (the destination, as a transition starts), OnStateUpdate
// for the current and the destination state each update, OnStateExit when
// a state is left (the source, as a transition ends). Play and CrossFade
// take effect at the next update. Parameters are read and written by name
// or by StringToHash of the name; an unknown one, or one of another type,
// logs a warning and is left alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/animation/AnimatorController.h"
#include "engine/scene/Behaviour.h"

namespace moon::engine {

struct AnimatorStateInfo {
  int fullPathHash = 0;   // StringToHash("Base Layer." + name)
  int shortNameHash = 0;  // StringToHash(name)
  float normalizedTime = 0.0f;  // time / length; its whole part counts loops
  float length = 0.0f;
  float speed = 1.0f;
  bool loop = false;
  // The state's name, or its "Base Layer." path.
  bool IsName(std::string_view name) const;
};

class Animator final : public Behaviour {
  MOON_OBJECT(Animator)

 public:
  Animator() = default;

  // 32-bit FNV-1a of the name's bytes, read as a signed int. Every state
  // and parameter hash of this engine is this one.
  static int StringToHash(std::string_view name);

  const std::shared_ptr<AnimatorController>& runtimeAnimatorController() const { return controller_; }
  // Resets the parameters to the controller's defaults and the state machine
  // to its default state (entered at the next update).
  void SetRuntimeAnimatorController(std::shared_ptr<AnimatorController> controller);
  float speed() const { return speed_; }
  void SetSpeed(float speed) { speed_ = speed; }

  float GetFloat(std::string_view name) const { return GetFloat(StringToHash(name)); }
  float GetFloat(int id) const;
  void SetFloat(std::string_view name, float value) { SetFloat(StringToHash(name), value); }
  void SetFloat(int id, float value);
  int GetInteger(std::string_view name) const { return GetInteger(StringToHash(name)); }
  int GetInteger(int id) const;
  void SetInteger(std::string_view name, int value) { SetInteger(StringToHash(name), value); }
  void SetInteger(int id, int value);
  bool GetBool(std::string_view name) const { return GetBool(StringToHash(name)); }
  bool GetBool(int id) const;
  void SetBool(std::string_view name, bool value) { SetBool(StringToHash(name), value); }
  void SetBool(int id, bool value);
  void SetTrigger(std::string_view name) { SetTrigger(StringToHash(name)); }
  void SetTrigger(int id);
  void ResetTrigger(std::string_view name) { ResetTrigger(StringToHash(name)); }
  void ResetTrigger(int id);

  // Jumps to the state (by name or hash) at a normalized time; an unknown
  // state logs a warning. Only layer 0 (or -1) exists.
  void Play(std::string_view stateName, int layer = -1, float normalizedTime = 0.0f);
  void Play(int stateHash, int layer = -1, float normalizedTime = 0.0f);
  // Starts a transition to the state lasting `normalizedTransitionDuration`
  // of the current state's length.
  void CrossFade(std::string_view stateName, float normalizedTransitionDuration, int layer = -1);
  void CrossFade(int stateHash, float normalizedTransitionDuration, int layer = -1);

  // Layer 0 only; others are an ArgumentOutOfRangeError. Before the first
  // update, the default state at time 0.
  AnimatorStateInfo GetCurrentAnimatorStateInfo(int layer) const;
  AnimatorStateInfo GetNextAnimatorStateInfo(int layer) const;
  bool IsInTransition(int layer) const;

  // Advances the state machine by `deltaTime` seconds (times speed).
  void Update(float deltaTime);

 protected:
  // The frame loop's update: Update(Time.deltaTime).
  void Update() override;

 private:
  struct Parameter {
    int hash;
    AnimatorControllerParameterType type;
    float f = 0.0f;
    int i = 0;
    bool b = false;
  };
  struct Pending {
    int state = -1;
    float normalizedTime = 0.0f;
    float crossFade = -1.0f;  // < 0: Play
  };
  enum class Callback { Enter, Update, Exit };

  Parameter* FindParameter(int id, AnimatorControllerParameterType type, const char* what);
  const Parameter* FindParameter(int id, AnimatorControllerParameterType type, const char* what) const;
  void Request(int state, float normalizedTime, float crossFade, int layer);
  bool ConditionsHold(const AnimatorTransition& t) const;
  void BeginTransition(int to, float duration, float startTime);
  // The running transition's target becomes the current state.
  void FinishTransition();
  AnimatorStateInfo InfoOf(int state, float time) const;
  void Tell(int state, float time, Callback callback);
  static void CheckLayer(int layer);

  std::shared_ptr<AnimatorController> controller_;
  std::vector<Parameter> parameters_;
  float speed_ = 1.0f;
  bool entered_ = false;
  int current_ = 0;
  float currentTime_ = 0.0f;
  int next_ = -1;
  float nextTime_ = 0.0f;
  float transitionElapsed_ = 0.0f;
  float transitionDuration_ = 0.0f;
  Pending pending_;
};

// A script told of the states of an animator it is attached to (through
// AnimatorController::AddStateBehaviour). An exception is logged.
class StateMachineBehaviour : public core::Object {
  MOON_OBJECT(StateMachineBehaviour)

 public:
  ~StateMachineBehaviour() override = default;
  virtual void OnStateEnter(Animator& /*animator*/, const AnimatorStateInfo& /*info*/, int /*layerIndex*/) {}
  virtual void OnStateUpdate(Animator& /*animator*/, const AnimatorStateInfo& /*info*/, int /*layerIndex*/) {}
  virtual void OnStateExit(Animator& /*animator*/, const AnimatorStateInfo& /*info*/, int /*layerIndex*/) {}

 protected:
  StateMachineBehaviour() = default;
};

}  // namespace moon::engine
