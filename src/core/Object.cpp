#include "core/Object.h"

#include "core/TypeInfo.h"

namespace moon::core {

const TypeInfo& Object::StaticType() {
  static const auto type = TypeInfo::CreateClass("Object", "System", nullptr);
  return *type;
}

const TypeInfo& Object::GetType() const { return StaticType(); }

std::string Object::ToString() const { return GetType().FullName(); }

}  // namespace moon::core
