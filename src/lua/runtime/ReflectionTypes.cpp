/*
 * Supplies descriptors for the class library types that the reflection functions name in their
 * overloads. Each is made on the first call and kept in a function-local static, so later calls
 * return the same object.
 */
#include "lua/runtime/ReflectionTypes.h"

#include "core/Object.h"

namespace moon::lua {

const core::TypeInfo& ReflectionTypes::BinderType() {
  static const auto type =
      core::TypeInfo::CreateClass("Binder", "System.Reflection", &core::Object::StaticType(), core::TypeFlags::Abstract);
  return *type;
}

// Needed as the element type of the array below, which creates it on demand.
const core::TypeInfo& ReflectionTypes::ParameterModifierType() {
  static const auto type = core::TypeInfo::CreateValueType("ParameterModifier", "System.Reflection");
  return *type;
}

const core::TypeInfo& ReflectionTypes::ParameterModifierArrayType() {
  // Kept as a reference, unlike the created types, because MakeArrayType hands out a reference and
  // not an owning pointer.
  static const core::TypeInfo& type = ParameterModifierType().MakeArrayType();
  return type;
}

const core::TypeInfo& ReflectionTypes::CallingConventionsType() {
  // Any uses the constant that ReadCallingConventions returns for nil, so passing nil and passing
  // Any select the same methods.
  static const auto type = core::TypeInfo::CreateEnum("CallingConventions", "System.Reflection",
                                                      core::TypeOf<std::int32_t>(),
                                                      {{"Standard", kStandard},
                                                       {"VarArgs", kVarArgs},
                                                       {"Any", kAnyConvention},
                                                       {"HasThis", 32},
                                                       {"ExplicitThis", 64}});
  return *type;
}

const core::TypeInfo& ReflectionTypes::CultureInfoType() {
  static const auto type =
      core::TypeInfo::CreateClass("CultureInfo", "System.Globalization", &core::Object::StaticType());
  return *type;
}

const core::TypeInfo& ReflectionTypes::TypeArrayType() {
  static const core::TypeInfo& type = core::TypeInfo::StaticType().MakeArrayType();
  return type;
}

const core::TypeInfo& ReflectionTypes::ObjectArrayType() {
  static const core::TypeInfo& type = core::Object::StaticType().MakeArrayType();
  return type;
}

}  // namespace moon::lua
