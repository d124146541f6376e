/*
 * Runs the stored function on the caller's own slots, reporting an empty one as NullReferenceError
 * instead of std::bad_function_call.
 */
#include "core/Delegate.h"

#include "core/Exception.h"

namespace moon::core {

MOON_DEFINE_TYPE(Delegate, "System", Object, Delegate)

Variant Delegate::Invoke(std::span<Variant> args) const {
  if (!function_) throw NullReferenceError("delegate has no function to call");
  return function_(args);
}

}  // namespace moon::core
