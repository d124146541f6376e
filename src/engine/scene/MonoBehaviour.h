// MonoBehaviour: the base of game scripts: a behaviour that can run
// coroutines. Its coroutines stop when it is destroyed or its object is
// deactivated (not when it is merely disabled).
#pragma once

#include <memory>

#include "engine/coroutine/Coroutine.h"
#include "engine/coroutine/IEnumerator.h"
#include "engine/coroutine/Routine.h"
#include "engine/scene/Behaviour.h"
#include "engine/scene/MessageHandlers.h"

namespace moon::engine {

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

  // The methods by-name messages reach (MessageHandlers.h); none by default.
  virtual const MessageHandlers* messageHandlers() const { return nullptr; }

 protected:
  MonoBehaviour() = default;
};

}  // namespace moon::engine
