// ReflectionTypes: the class-library types that the reflection functions'
// argument patterns name: the lookup binder, the parameter modifier, the
// calling conventions, the culture, and the constants of the lookup flags
// and calling conventions. Scripts pass nil for a binder and a culture;
// the default rules are always the ones used.
#pragma once

#include <cstdint>

#include "core/TypeInfo.h"

namespace moon::lua {

class ReflectionTypes {
 public:
  ReflectionTypes() = delete;

  // Member-lookup flags, with the class library's bit values.
  static constexpr std::int32_t kIgnoreCase = 1;
  static constexpr std::int32_t kDeclaredOnly = 2;
  static constexpr std::int32_t kInstance = 4;
  static constexpr std::int32_t kStatic = 8;
  static constexpr std::int32_t kPublic = 16;
  static constexpr std::int32_t kNonPublic = 32;
  static constexpr std::int32_t kFlattenHierarchy = 64;
  static constexpr std::int32_t kGetField = 1024;
  // Public instance-or-static: methods, properties and fields without flags.
  static constexpr std::int32_t kDefaultLookup = kPublic | kInstance | kStatic;
  // Public instance: constructors.
  static constexpr std::int32_t kConstructorLookup = kPublic | kInstance;

  // Calling conventions.
  static constexpr std::int32_t kStandard = 1;
  static constexpr std::int32_t kVarArgs = 2;
  static constexpr std::int32_t kAnyConvention = 3;

  // System.Reflection.Binder (abstract class).
  static const core::TypeInfo& BinderType();
  // System.Reflection.ParameterModifier (value struct) and its array type.
  static const core::TypeInfo& ParameterModifierType();
  static const core::TypeInfo& ParameterModifierArrayType();
  // System.Reflection.CallingConventions (enum over Int32).
  static const core::TypeInfo& CallingConventionsType();
  // System.Globalization.CultureInfo (class).
  static const core::TypeInfo& CultureInfoType();
  // System.Type[] and System.Object[].
  static const core::TypeInfo& TypeArrayType();
  static const core::TypeInfo& ObjectArrayType();
};

}  // namespace moon::lua
