/*
 * Supplies the root's type and default text; ToString asks the virtual GetType, so subclasses show
 * their own names.
 */
#include "core/Object.h"

#include "core/TypeInfo.h"

namespace moon::core {

MOON_DEFINE_TYPE(Object, "System", void)

const TypeInfo& Object::GetType() const { return StaticType(); }

std::string Object::ToString() const { return GetType().FullName(); }

}  // namespace moon::core
