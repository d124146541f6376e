// IEnumerator: a resumable routine as the scheduler drives it. MoveNext runs
// it to its next yield (false once it has run out); Current is what it
// yielded: none or any object to wait a frame, a YieldInstruction, a
// Coroutine or another IEnumerator to wait for. C++ routines are Routine
// coroutines; a script-driven routine implements this interface itself.
#pragma once

#include <memory>

#include "core/Object.h"

namespace moon::engine {

class IEnumerator : public core::Object {
  MOON_OBJECT(IEnumerator)

 public:
  ~IEnumerator() override = default;
  virtual bool MoveNext() = 0;
  virtual std::shared_ptr<core::Object> Current() const = 0;
  // Routines cannot restart; the default throws NotSupportedError.
  virtual void Reset();
  // Releases what the routine holds; called once when the scheduler is done
  // with it, whether it ran out, failed or was stopped.
  virtual void Dispose() {}
};

}  // namespace moon::engine
