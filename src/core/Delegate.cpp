#include "core/Delegate.h"

#include "core/Exception.h"

namespace moon::core {

const TypeInfo& Delegate::StaticType() {
  static const auto type = TypeInfo::CreateClass("Delegate", "System", &Object::StaticType(), TypeFlags::Delegate);
  return *type;
}

Variant Delegate::Invoke(std::span<Variant> args) const {
  if (!function_) throw NullReferenceError("delegate has no function to call");
  return function_(args);
}

}  // namespace moon::core
