/*
 * Runs a one-layer state machine held as indices into the controller's states: the current state,
 * a next one while a transition runs, and one pending request. Play and CrossFade only resolve a
 * state and store the request; Update takes it up, advances the clocks, looks for a transition and
 * sends the callbacks through Tell. Setting a controller fills the parameter list that the
 * getters, setters and conditions search by hash, so until then every parameter is unknown and
 * Update does nothing.
 */
#include "engine/animation/Animator.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "core/Exception.h"
#include "core/TypeInfo.h"
#include "engine/log/Debug.h"
#include "engine/time/Time.h"

namespace moon::engine {

MOON_DEFINE_TYPE(Animator, "UnityEngine", Behaviour, Sealed)
MOON_DEFINE_TYPE(StateMachineBehaviour, "UnityEngine", core::Object, Abstract)

namespace {

constexpr std::string_view kLayerPrefix = "Base Layer.";

}  // namespace

int Animator::StringToHash(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  // Unsigned, because a negative char would be sign-extended and flip the upper bits of the hash
  // for non-ASCII names.
  for (unsigned char c : name) {
    hash ^= c;
    hash *= 16777619u;
  }
  return std::bit_cast<int>(hash);
}

bool AnimatorStateInfo::IsName(std::string_view name) const {
  int hash = Animator::StringToHash(name);
  return hash == shortNameHash || hash == fullPathHash;
}

// Everything tied to the old controller's state indices is dropped, including a running transition
// and a pending request. The old states get no OnStateExit.
void Animator::SetRuntimeAnimatorController(std::shared_ptr<AnimatorController> controller) {
  controller_ = std::move(controller);
  parameters_.clear();
  if (controller_)
    for (const auto& p : controller_->parameters())
      parameters_.push_back({StringToHash(p.name), p.type, p.defaultFloat, p.defaultInt, p.defaultBool});
  entered_ = false;
  current_ = 0;
  currentTime_ = 0.0f;
  next_ = -1;
  pending_ = {};
}

// ---- parameters ------------------------------------------------------------

const Animator::Parameter* Animator::FindParameter(int id, AnimatorControllerParameterType type,
                                                   const char* what) const {
  // The first parameter with this hash decides: if its type differs, the search ends with a
  // warning instead of going on.
  for (const Parameter& p : parameters_) {
    if (p.hash != id) continue;
    if (p.type == type) return &p;
    Debug::LogWarning(std::string("Parameter type mismatch: the parameter is not a ") + what);
    return nullptr;
  }
  Debug::LogWarning("Parameter '" + std::to_string(id) + "' does not exist.");
  return nullptr;
}

Animator::Parameter* Animator::FindParameter(int id, AnimatorControllerParameterType type, const char* what) {
  // The const overload does the search; casting const away is valid because this animator is
  // itself not const here.
  return const_cast<Parameter*>(std::as_const(*this).FindParameter(id, type, what));
}

float Animator::GetFloat(int id) const {
  const Parameter* p = FindParameter(id, AnimatorControllerParameterType::Float, "float");
  return p ? p->f : 0.0f;
}
void Animator::SetFloat(int id, float value) {
  if (Parameter* p = FindParameter(id, AnimatorControllerParameterType::Float, "float")) p->f = value;
}
int Animator::GetInteger(int id) const {
  const Parameter* p = FindParameter(id, AnimatorControllerParameterType::Int, "int");
  return p ? p->i : 0;
}
void Animator::SetInteger(int id, int value) {
  if (Parameter* p = FindParameter(id, AnimatorControllerParameterType::Int, "int")) p->i = value;
}
bool Animator::GetBool(int id) const {
  const Parameter* p = FindParameter(id, AnimatorControllerParameterType::Bool, "bool");
  return p && p->b;
}
void Animator::SetBool(int id, bool value) {
  if (Parameter* p = FindParameter(id, AnimatorControllerParameterType::Bool, "bool")) p->b = value;
}
void Animator::SetTrigger(int id) {
  // A trigger is stored as a bool that stays set until ResetTrigger clears it or Update takes a
  // transition that names it.
  if (Parameter* p = FindParameter(id, AnimatorControllerParameterType::Trigger, "trigger")) p->b = true;
}
void Animator::ResetTrigger(int id) {
  if (Parameter* p = FindParameter(id, AnimatorControllerParameterType::Trigger, "trigger")) p->b = false;
}

// ---- states ----------------------------------------------------------------

void Animator::CheckLayer(int layer) {
  if (layer != 0 && layer != -1) throw core::ArgumentOutOfRangeError("The animator has one layer, 0");
}

// Only one request is kept, so a later one replaces an earlier one made before the same update. An
// unknown state leaves the earlier request in place.
void Animator::Request(int state, float normalizedTime, float crossFade, int layer) {
  CheckLayer(layer);
  if (state < 0) {
    Debug::LogWarning("Animator.GotoState: State could not be found");
    return;
  }
  pending_ = {state, normalizedTime, crossFade};
}

void Animator::Play(std::string_view stateName, int layer, float normalizedTime) {
  Play(StringToHash(stateName), layer, normalizedTime);
}
void Animator::Play(int stateHash, int layer, float normalizedTime) {
  // The -1 cross-fade marks the request as a Play, which Update turns into a jump without a
  // transition.
  Request(controller_ ? controller_->FindStateByHash(stateHash) : -1, normalizedTime, -1.0f, layer);
}
void Animator::CrossFade(std::string_view stateName, float normalizedTransitionDuration, int layer) {
  CrossFade(StringToHash(stateName), normalizedTransitionDuration, layer);
}
void Animator::CrossFade(int stateHash, float normalizedTransitionDuration, int layer) {
  // A negative duration is raised to 0, since below 0 the request would be read as a Play.
  Request(controller_ ? controller_->FindStateByHash(stateHash) : -1, 0.0f,
          std::max(0.0f, normalizedTransitionDuration), layer);
}

AnimatorStateInfo Animator::InfoOf(int state, float time) const {
  AnimatorStateInfo info;
  // Without a controller or with an index outside its states, the caller gets the default info
  // with zero hashes.
  if (!controller_ || state < 0 || state >= static_cast<int>(controller_->states().size())) return info;
  const AnimatorStateDesc& s = controller_->states()[state];
  info.shortNameHash = StringToHash(s.name);
  info.fullPathHash = StringToHash(std::string(kLayerPrefix) + s.name);
  info.length = s.length;
  info.speed = s.speed;
  info.loop = s.loop;
  // Time is not wrapped for looping states: 5 seconds into a state of length 2 gives 2.5, two full
  // loops and a half.
  info.normalizedTime = time / s.length;
  return info;
}

AnimatorStateInfo Animator::GetCurrentAnimatorStateInfo(int layer) const {
  CheckLayer(layer);
  return InfoOf(current_, currentTime_);
}

AnimatorStateInfo Animator::GetNextAnimatorStateInfo(int layer) const {
  CheckLayer(layer);
  return next_ >= 0 ? InfoOf(next_, nextTime_) : AnimatorStateInfo{};
}

bool Animator::IsInTransition(int layer) const {
  CheckLayer(layer);
  return next_ >= 0;
}

void Animator::Tell(int state, float time, Callback callback) {
  // A copy: a callback may change the controller.
  std::shared_ptr<AnimatorController> keep = controller_;
  if (!keep || state < 0 || state >= static_cast<int>(keep->states().size())) return;
  // The list is copied as well, so a callback that changes the state's behaviours does not disturb
  // this loop. All of them receive the same info, taken before the first call.
  std::vector<std::shared_ptr<StateMachineBehaviour>> behaviours = keep->states()[state].behaviours;
  AnimatorStateInfo info = InfoOf(state, time);
  for (const auto& b : behaviours) {
    try {
      switch (callback) {
        case Callback::Enter: b->OnStateEnter(*this, info, 0); break;
        case Callback::Update: b->OnStateUpdate(*this, info, 0); break;
        case Callback::Exit: b->OnStateExit(*this, info, 0); break;
      }
    } catch (...) {
      // Caught for each behaviour, so one that throws does not keep the others from being told or
      // break off the update.
      Debug::LogException(std::current_exception());
    }
  }
}

// All conditions must hold, so a transition with none passes at once. A condition on an unknown
// parameter fails, without the warning FindParameter would log.
bool Animator::ConditionsHold(const AnimatorTransition& t) const {
  for (const AnimatorCondition& c : t.conditions) {
    int hash = StringToHash(c.parameter);
    const Parameter* p = nullptr;
    for (const Parameter& q : parameters_)
      if (q.hash == hash) p = &q;
    if (p == nullptr) return false;
    // The comparing modes work on a float whatever the type: an int is converted, a bool or
    // trigger counts as 1 or 0.
    float value = p->type == AnimatorControllerParameterType::Float ? p->f
                  : p->type == AnimatorControllerParameterType::Int ? static_cast<float>(p->i)
                                                                     : (p->b ? 1.0f : 0.0f);
    bool holds = false;
    switch (c.mode) {
      case AnimatorConditionMode::If: holds = p->b; break;
      case AnimatorConditionMode::IfNot: holds = !p->b; break;
      case AnimatorConditionMode::Greater: holds = value > c.threshold; break;
      case AnimatorConditionMode::Less: holds = value < c.threshold; break;
      case AnimatorConditionMode::Equals: holds = value == c.threshold; break;
      case AnimatorConditionMode::NotEqual: holds = value != c.threshold; break;
    }
    if (!holds) return false;
  }
  return true;
}

void Animator::BeginTransition(int to, float duration, float startTime) {
  // A new transition cuts the running one short.
  if (next_ >= 0) FinishTransition();
  // An instant change sends Exit before Enter and never sets next_. A timed one sends Enter now
  // and leaves Exit to FinishTransition, so both states are active in between.
  if (duration <= 0.0f) {
    Tell(current_, currentTime_, Callback::Exit);
    current_ = to;
    currentTime_ = startTime;
    Tell(current_, currentTime_, Callback::Enter);
    return;
  }
  next_ = to;
  nextTime_ = startTime;
  transitionElapsed_ = 0.0f;
  transitionDuration_ = duration;
  Tell(next_, nextTime_, Callback::Enter);
}

void Animator::FinishTransition() {
  // Sent before current_ is overwritten, so that the source state is the one told, with its final
  // time.
  Tell(current_, currentTime_, Callback::Exit);
  current_ = next_;
  currentTime_ = nextTime_;
  next_ = -1;
}

void Animator::Update() { Update(Time::deltaTime()); }

void Animator::Update(float deltaTime) {
  if (!controller_ || controller_->states().empty()) return;
  // Kept: a callback may replace the controller.
  std::shared_ptr<AnimatorController> keep = controller_;
  const auto& states = keep->states();
  if (!entered_) {
    // Set before the callback, so an Update called from OnStateEnter does not enter the default
    // state again.
    entered_ = true;
    current_ = 0;
    currentTime_ = 0.0f;
    Tell(current_, currentTime_, Callback::Enter);
  }
  if (pending_.state >= 0) {
    Pending p = pending_;
    // Cleared before the transition begins, so a Play or CrossFade called from its callbacks is
    // kept for the next update.
    pending_ = {};
    // Both values are fractions of a length, but of different states. A cross-fade of 0.25 from a
    // state of length 2 lasts 0.5 seconds; a start at 0.5 in a target of length 4 begins at 2
    // seconds.
    float duration = p.crossFade < 0.0f ? 0.0f : p.crossFade * states[current_].length;
    BeginTransition(p.state, duration, p.normalizedTime * states[p.state].length);
  }

  float dt = deltaTime * speed_;
  currentTime_ += dt * states[current_].speed;
  if (next_ >= 0) {
    nextTime_ += dt * states[next_].speed;
    // The transition's clock follows the animator's speed but not the speed of either state.
    transitionElapsed_ += dt;
  } else {
    // Searched only while no transition runs. The controller's order is the priority: the first
    // one that passes is taken.
    for (const AnimatorTransition& t : keep->transitions()) {
      if (t.from != current_) continue;
      // As the time keeps growing over loops, an exit time of 0.75 in a state of length 2 is
      // reached at 1.5 seconds and stays reached.
      if (t.hasExitTime && currentTime_ / states[current_].length < t.exitTime) continue;
      if (!ConditionsHold(t)) continue;
      // Triggers are consumed before the transition begins, so one set again from OnStateEnter or
      // OnStateExit survives for a later update.
      for (const AnimatorCondition& c : t.conditions)
        for (Parameter& p : parameters_)
          if (p.type == AnimatorControllerParameterType::Trigger && p.hash == StringToHash(c.parameter)) p.b = false;
      BeginTransition(t.to, t.duration, 0.0f);
      // At most one transition starts per update; going on would test the rest against a current_
      // that may have changed.
      break;
    }
  }

  // Sent after any change of state, so a state entered instantly gets its Enter and its first
  // Update in the same call.
  Tell(current_, currentTime_, Callback::Update);
  if (next_ >= 0) {
    Tell(next_, nextTime_, Callback::Update);
    // Checked after both updates, so the source gets a last OnStateUpdate before its OnStateExit.
    if (transitionElapsed_ >= transitionDuration_) FinishTransition();
  }
}

}  // namespace moon::engine
