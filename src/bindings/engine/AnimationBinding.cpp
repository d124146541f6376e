// Animator, the legacy Animation player and AnimationCurve for scripts.
// Animator parameters and states are named by their name or its hash.
#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "engine/animation/Animation.h"
#include "engine/animation/AnimationCurve.h"
#include "engine/animation/Animator.h"

namespace moon::bindings {

namespace {

using engine::Animation;
using engine::AnimationCurve;
using engine::Animator;

// These free functions each name one signature, because the address of an overloaded member such
// as Animator::GetFloat is ambiguous as a template argument. The leading Animator reference, const
// or not, makes ClassBinder treat them as methods on the object.
float GetFloatId(const Animator& a, int id) { return a.GetFloat(id); }
float GetFloatName(const Animator& a, std::string_view name) { return a.GetFloat(name); }
// The Id and Name forms take the same number of arguments, so only the Lua type of the first one,
// number or string, tells them apart.
void SetFloatId(Animator& a, int id, float v) { a.SetFloat(id, v); }
void SetFloatName(Animator& a, std::string_view name, float v) { a.SetFloat(name, v); }
int GetIntegerId(const Animator& a, int id) { return a.GetInteger(id); }
int GetIntegerName(const Animator& a, std::string_view name) { return a.GetInteger(name); }
void SetIntegerId(Animator& a, int id, int v) { a.SetInteger(id, v); }
void SetIntegerName(Animator& a, std::string_view name, int v) { a.SetInteger(name, v); }
bool GetBoolId(const Animator& a, int id) { return a.GetBool(id); }
bool GetBoolName(const Animator& a, std::string_view name) { return a.GetBool(name); }
void SetBoolId(Animator& a, int id, bool v) { a.SetBool(id, v); }
void SetBoolName(Animator& a, std::string_view name, bool v) { a.SetBool(name, v); }
void SetTriggerId(Animator& a, int id) { a.SetTrigger(id); }
void SetTriggerName(Animator& a, std::string_view name) { a.SetTrigger(name); }
void ResetTriggerId(Animator& a, int id) { a.ResetTrigger(id); }
void ResetTriggerName(Animator& a, std::string_view name) { a.ResetTrigger(name); }
void PlayId(Animator& a, int id) { a.Play(id); }
void PlayName(Animator& a, std::string_view name) { a.Play(name); }
// Layer and time come together: Play takes one argument or three after the object, and no overload
// is bound for two.
void PlayIdAt(Animator& a, int id, int layer, float t) { a.Play(id, layer, t); }
void PlayNameAt(Animator& a, std::string_view name, int layer, float t) { a.Play(name, layer, t); }
void CrossFadeId(Animator& a, int id, float d) { a.CrossFade(id, d); }
void CrossFadeName(Animator& a, std::string_view name, float d) { a.CrossFade(name, d); }

// Told apart from PlayClip by argument count alone; both hand the player's bool result back to the
// script.
bool PlayDefault(Animation& a) { return a.Play(); }
bool PlayClip(Animation& a, std::string_view name) { return a.Play(name); }

// Returns a shared_ptr because Constructor takes factories of that form; scripts reach it as
// AnimationCurve.New().
std::shared_ptr<AnimationCurve> NewCurve() { return std::make_shared<AnimationCurve>(); }
// The engine function returns a curve by value, so it is moved into a shared object that the
// script can hold.
std::shared_ptr<AnimationCurve> Linear(float t0, float v0, float t1, float v1) {
  return std::make_shared<AnimationCurve>(AnimationCurve::Linear(t0, v0, t1, v1));
}
std::shared_ptr<AnimationCurve> EaseInOut(float t0, float v0, float t1, float v1) {
  return std::make_shared<AnimationCurve>(AnimationCurve::EaseInOut(t0, v0, t1, v1));
}
int AddKey(AnimationCurve& c, float time, float value) { return c.AddKey(time, value); }

}  // namespace

// Each statement below is a temporary binder that closes its class table at the semicolon. Keeping
// one in a named variable would leave its table open while the next class begins, unless End() is
// called first.
void BindAnimation(lua::Registrar& registrar) {
  // StringToHash needs no Animator, so a script can hash a name once and pass the number to the Id
  // overloads afterwards.
  ClassBinder<Animator>(registrar)
      .StaticMethod<&Animator::StringToHash>("StringToHash")
      .Property<&Animator::speed, &Animator::SetSpeed>("speed")
      .Method<&GetFloatId, &GetFloatName>("GetFloat")
      .Method<&SetFloatId, &SetFloatName>("SetFloat")
      .Method<&GetIntegerId, &GetIntegerName>("GetInteger")
      .Method<&SetIntegerId, &SetIntegerName>("SetInteger")
      .Method<&GetBoolId, &GetBoolName>("GetBool")
      .Method<&SetBoolId, &SetBoolName>("SetBool")
      .Method<&SetTriggerId, &SetTriggerName>("SetTrigger")
      .Method<&ResetTriggerId, &ResetTriggerName>("ResetTrigger")
      .Method<&PlayId, &PlayName, &PlayIdAt, &PlayNameAt>("Play")
      .Method<&CrossFadeId, &CrossFadeName>("CrossFade")
      .Method<&Animator::IsInTransition>("IsInTransition");
  // The property isPlaying and the method IsPlaying differ only in case, but Lua keys are
  // case-sensitive, so both can live in one table.
  ClassBinder<Animation>(registrar)
      .Property<&Animation::isPlaying>("isPlaying")
      .Property<&Animation::playAutomatically, &Animation::SetPlayAutomatically>("playAutomatically")
      .Method<&PlayDefault, &PlayClip>("Play")
      .Method<&Animation::Stop>("Stop")
      .Method<&Animation::IsPlaying>("IsPlaying");
  // New, Linear and EaseInOut are called on the class table without an object; the remaining
  // entries need a curve.
  ClassBinder<AnimationCurve>(registrar)
      .Constructor<&NewCurve>()
      .StaticMethod<&Linear>("Linear")
      .StaticMethod<&EaseInOut>("EaseInOut")
      .Method<&AnimationCurve::Evaluate>("Evaluate")
      .Method<&AddKey>("AddKey")
      .Property<&AnimationCurve::length>("length");
}

}  // namespace moon::bindings
