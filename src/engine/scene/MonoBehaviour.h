// MonoBehaviour: the base of game scripts: a behaviour that can run
// coroutines and delayed calls. Its coroutines stop when it is destroyed or
// its object is deactivated (not when it is merely disabled).
#pragma once

#include <memory>
#include <string_view>

#include "engine/coroutine/Coroutine.h"
#include "engine/coroutine/IEnumerator.h"
#include "engine/coroutine/Routine.h"
#include "engine/scene/Behaviour.h"
#include "engine/scene/MessageHandlers.h"

namespace moon::engine {

class Collider;
class Collision;
class ControllerColliderHit;

class MonoBehaviour : public Behaviour {
  MOON_OBJECT(MonoBehaviour)

 public:
  ~MonoBehaviour() override;

  // Runs the routine's first step now and returns its handle. On an inactive
  // or destroyed object nothing runs: an error is logged and none returned.
  std::shared_ptr<Coroutine> StartCoroutine(std::shared_ptr<IEnumerator> routine);
  std::shared_ptr<Coroutine> StartCoroutine(Routine routine) {
    return StartCoroutine(std::move(routine).ToEnumerator());
  }
  // Stops one of this behaviour's coroutines; others' handles are ignored.
  void StopCoroutine(const std::shared_ptr<Coroutine>& coroutine);

  // Calls the no-argument handler `methodName` (MessageHandlers.h) once
  // `time` seconds of game time have passed, and for InvokeRepeating again
  // every `repeatRate` seconds (at most once a frame; missed periods are
  // skipped). Calls run after Update, on disabled behaviours too; while the
  // object is inactive a due call waits until it is active again. All end
  // when the behaviour is destroyed. A name without such a handler logs an
  // error; a repeat rate not above 0.00001 is an ArgumentError.
  void Invoke(std::string_view methodName, float time);
  void InvokeRepeating(std::string_view methodName, float time, float repeatRate);
  void CancelInvoke();
  void CancelInvoke(std::string_view methodName);
  bool IsInvoking() const;
  bool IsInvoking(std::string_view methodName) const;

  // The methods by-name messages reach (MessageHandlers.h); none by default.
  virtual const MessageHandlers* messageHandlers() const { return nullptr; }

 protected:
  MonoBehaviour() = default;

  // Physics messages, sent after the simulation step in which a contact
  // began, lasted or ended, once per change. Disabled behaviours hear them
  // too, so that a contact can enable one.
  virtual void OnTriggerEnter(const std::shared_ptr<Collider>& /*other*/) {}
  virtual void OnTriggerStay(const std::shared_ptr<Collider>& /*other*/) {}
  virtual void OnTriggerExit(const std::shared_ptr<Collider>& /*other*/) {}
  virtual void OnCollisionEnter(const Collision& /*collision*/) {}
  virtual void OnCollisionStay(const Collision& /*collision*/) {}
  virtual void OnCollisionExit(const Collision& /*collision*/) {}
  // Sent during CharacterController::Move for each collider the move runs into.
  virtual void OnControllerColliderHit(const ControllerColliderHit& /*hit*/) {}

 private:
  void InvokeRepeating(std::string_view methodName, float time, float repeatRate, bool repeating);
  friend class PhysicsWorld;
  friend class CharacterController;
};

}  // namespace moon::engine
