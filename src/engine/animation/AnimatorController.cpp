/*
 * Builds up the parameters, states and transitions of a state machine, and refuses bad input with
 * an ArgumentError before anything is stored. States are known by their index in a vector, which
 * transitions keep in place of names. States must therefore be added before the transitions and
 * behaviours that name them, and no state is removed or moved here, so an index stays good.
 */
#include "engine/animation/AnimatorController.h"

#include "core/Exception.h"
#include "core/TypeInfo.h"
#include "engine/animation/Animator.h"

namespace moon::engine {

MOON_DEFINE_TYPE(AnimatorController, "UnityEngine", EngineObject, Sealed)

void AnimatorController::AddParameter(AnimatorParameterDesc parameter) {
  for (const auto& p : parameters_)
    if (p.name == parameter.name) throw core::ArgumentError("Parameter '" + parameter.name + "' exists already");
  parameters_.push_back(std::move(parameter));
}

int AnimatorController::AddState(AnimatorStateDesc state) {
  if (FindState(state.name) >= 0) throw core::ArgumentError("State '" + state.name + "' exists already");
  // The negated comparison also refuses NaN, which would slip through a test for length <= 0.
  if (!(state.length > 0.0f)) throw core::ArgumentError("A state's length must be above 0");
  states_.push_back(std::move(state));
  return static_cast<int>(states_.size()) - 1;
}

int AnimatorController::StateOrThrow(const std::string& name) const {
  int index = FindState(name);
  if (index < 0) throw core::ArgumentError("No state named '" + name + "'");
  return index;
}

void AnimatorController::AddTransition(const std::string& from, const std::string& to,
                                       std::vector<AnimatorCondition> conditions, float duration, bool hasExitTime,
                                       float exitTime) {
  if (conditions.empty() && !hasExitTime)
    throw core::ArgumentError("A transition needs a condition or an exit time");
  // An unknown name throws while the element is still being built, so the list stays as it was.
  transitions_.push_back({StateOrThrow(from), StateOrThrow(to), std::move(conditions), duration, hasExitTime, exitTime});
}

void AnimatorController::AddStateBehaviour(const std::string& state, std::shared_ptr<StateMachineBehaviour> behaviour) {
  if (!behaviour) throw core::ArgumentError("A state behaviour is needed");
  states_[StateOrThrow(state)].behaviours.push_back(std::move(behaviour));
}

int AnimatorController::FindState(const std::string& name) const {
  for (size_t i = 0; i < states_.size(); ++i)
    if (states_[i].name == name) return static_cast<int>(i);
  return -1;
}

int AnimatorController::FindStateByHash(int hash) const {
  // For a state "Run" the hashes of both "Run" and "Base Layer.Run" match. The lowest index wins.
  for (size_t i = 0; i < states_.size(); ++i)
    if (Animator::StringToHash(states_[i].name) == hash ||
        Animator::StringToHash("Base Layer." + states_[i].name) == hash)
      return static_cast<int>(i);
  return -1;
}

}  // namespace moon::engine
