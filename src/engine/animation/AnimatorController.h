// AnimatorController: the state machine an Animator runs: its parameters
// (float, int, bool, trigger) with their defaults, its states (a length in
// seconds, a speed, looping or not, and the StateMachineBehaviours told of
// it), and the transitions between states. A transition fires when all its
// conditions hold and, when it has an exit time, once the source state's
// normalized time reached it; a transition needs one or the other. It takes
// `duration` seconds (0: at once). One layer, "Base Layer"; the first state
// added is the default.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/EngineObject.h"

namespace moon::engine {

class StateMachineBehaviour;

enum class AnimatorControllerParameterType { Float = 1, Int = 3, Bool = 4, Trigger = 9 };
enum class AnimatorConditionMode { If = 1, IfNot = 2, Greater = 3, Less = 4, Equals = 6, NotEqual = 7 };

struct AnimatorCondition {
  AnimatorConditionMode mode = AnimatorConditionMode::If;
  std::string parameter;
  float threshold = 0.0f;
};

struct AnimatorTransition {
  int from = 0;
  int to = 0;
  std::vector<AnimatorCondition> conditions;
  float duration = 0.0f;
  bool hasExitTime = false;
  float exitTime = 1.0f;
};

struct AnimatorStateDesc {
  std::string name;
  float length = 1.0f;
  float speed = 1.0f;
  bool loop = false;
  std::vector<std::shared_ptr<StateMachineBehaviour>> behaviours;
};

struct AnimatorParameterDesc {
  std::string name;
  AnimatorControllerParameterType type = AnimatorControllerParameterType::Float;
  float defaultFloat = 0.0f;
  int defaultInt = 0;
  bool defaultBool = false;
};

class AnimatorController final : public EngineObject {
  MOON_OBJECT(AnimatorController)

 public:
  AnimatorController() = default;

  // A name used twice is an ArgumentError.
  void AddParameter(AnimatorParameterDesc parameter);
  // Returns the state's index.
  int AddState(AnimatorStateDesc state);
  // Between states by name; unknown ones are an ArgumentError, as is a
  // transition with neither conditions nor an exit time.
  void AddTransition(const std::string& from, const std::string& to, std::vector<AnimatorCondition> conditions,
                     float duration = 0.0f, bool hasExitTime = false, float exitTime = 1.0f);
  void AddStateBehaviour(const std::string& state, std::shared_ptr<StateMachineBehaviour> behaviour);

  // -1 when there is no such state.
  int FindState(const std::string& name) const;
  int FindStateByHash(int hash) const;

  const std::vector<AnimatorParameterDesc>& parameters() const { return parameters_; }
  const std::vector<AnimatorStateDesc>& states() const { return states_; }
  const std::vector<AnimatorTransition>& transitions() const { return transitions_; }

 private:
  int StateOrThrow(const std::string& name) const;

  std::vector<AnimatorParameterDesc> parameters_;
  std::vector<AnimatorStateDesc> states_;
  std::vector<AnimatorTransition> transitions_;
};

}  // namespace moon::engine
