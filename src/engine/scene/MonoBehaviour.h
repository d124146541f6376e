// MonoBehaviour: the base of game scripts: a behaviour that can run
// coroutines. Its coroutines stop when it is destroyed or its object is
// deactivated (not when it is merely disabled).
#pragma once

#include <memory>

#include "engine/coroutine/Coroutine.h"
#include "engine/coroutine/IEnumerator.h"
#include "engine/coroutine/Routine.h"
#include "engine/scene/Behaviour.h"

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
  friend class PhysicsWorld;
  friend class CharacterController;
};

}  // namespace moon::engine
