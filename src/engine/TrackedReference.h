// TrackedReference: root of the engine's handles to state that the engine
// owns and may drop on its own (UnityEngine.TrackedReference: an animation's
// per-clip state, for instance). The handle keeps the address of that state;
// once the engine drops it the handle holds none and equals null. Two
// handles are equal when they track the same state.
#pragma once

#include "core/Object.h"
#include "core/TypeInfo.h"

namespace moon::engine {

class TrackedReference : public core::Object {
  MOON_OBJECT(TrackedReference)

 public:
  TrackedReference(const TrackedReference&) = delete;
  TrackedReference& operator=(const TrackedReference&) = delete;

  // The state tracked; null once the engine dropped it.
  const void* Tracked() const { return tracked_; }
  bool IsNullEquivalent() const override { return tracked_ == nullptr; }

  // The same object, or both null; one null: the other tracks nothing;
  // else both track the same state.
  static bool op_Equality(const TrackedReference* a, const TrackedReference* b);
  static bool op_Inequality(const TrackedReference* a, const TrackedReference* b) { return !op_Equality(a, b); }

  // Called by the engine when the tracked state goes away.
  void Untrack() { tracked_ = nullptr; }

 protected:
  explicit TrackedReference(const void* tracked) : tracked_(tracked) {}

 private:
  const void* tracked_;
};

}  // namespace moon::engine
