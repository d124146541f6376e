/*
 * Compares handles by the address they track, so a null pointer equals a handle that tracks
 * nothing.
 */
#include "engine/TrackedReference.h"

namespace moon::engine {

MOON_DEFINE_TYPE(TrackedReference, "UnityEngine", core::Object, Abstract)

bool TrackedReference::op_Equality(const TrackedReference* a, const TrackedReference* b) {
  if (a == b) return true;
  if (!a) return b->tracked_ == nullptr;
  if (!b) return a->tracked_ == nullptr;
  return a->tracked_ == b->tracked_;
}

}  // namespace moon::engine
