/*
 * Holds the checks for array access: CheckIndex tests the position, CheckAssignable the value, and
 * both report by throwing.
 */
#include "core/Array.h"

#include <string>

#include "core/Exception.h"

namespace moon::core {

MOON_DEFINE_NAMED_TYPE(ArrayBase, "Array", "System", Object, Abstract)

void ArrayBase::CheckIndex(std::size_t index) const {
  if (index >= Length()) {
    throw ArgumentOutOfRangeError("index " + std::to_string(index) + " is outside an array of length " +
                                  std::to_string(Length()));
  }
}

// The value's run-time type decides, so a derived object fits a slot of its base type. Null fits
// unless the slot is a value type.
void CheckAssignable(const TypeInfo& type, const Variant& value) {
  if (value.IsNull()) {
    if (type.IsValueType()) throw InvalidCastError("null cannot be stored as " + type.FullName());
    return;
  }
  const TypeInfo* actual = value.GetType();
  if (!type.IsAssignableFrom(*actual)) {
    throw InvalidCastError("cannot store " + actual->FullName() + " as " + type.FullName());
  }
}

}  // namespace moon::core
