// ReflectionLookup: the class library's member lookups over the member
// tables of TypeInfo (methods, constructors, properties, fields found by name,
// lookup flags and parameter types, with the default binder's selection
// rules), the creation of an instance from argument values, and the checked
// invocation of what was found.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/Exception.h"
#include "core/TypeInfo.h"
#include "core/Variant.h"

namespace moon::lua {

// More than one member fits a lookup.
MOON_DECLARE_EXCEPTION(AmbiguousMatchError, core::Exception);
// A member that a call needs does not exist.
MOON_DECLARE_EXCEPTION(MissingMemberError, core::Exception);

// A member found on a type, with the type whose table holds it (the type
// looked up or one of its bases), which keeps the entry alive.
template <class M>
struct FoundMember {
  const M* info = nullptr;
  std::shared_ptr<const core::TypeInfo> owner{};
  explicit operator bool() const { return info != nullptr; }
};

using FoundMethod = FoundMember<core::MethodInfo>;
using FoundConstructor = FoundMember<core::ConstructorInfo>;
using FoundProperty = FoundMember<core::PropertyInfo>;
using FoundField = FoundMember<core::FieldInfo>;
using TypeList = std::vector<const core::TypeInfo*>;

class ReflectionLookup {
 public:
  ReflectionLookup() = delete;

  // ---- Parameters -------------------------------------------------------------------
  // The by-ref type for a by-ref parameter, else the declared type (null
  // when the parameter's type has no TypeInfo).
  static const core::TypeInfo* ParameterType(const core::ParameterInfo& parameter);
  // The type a value for the parameter has: the element type of a by-ref.
  static const core::TypeInfo* ValueTypeOf(const core::ParameterInfo& parameter);
  static bool IsByRef(const core::ParameterInfo& parameter);

  // ---- Lookups (none found: an empty result) -------------------------------------------
  // Every method of the name that the flags admit, in listing order: the
  // type's own, then its bases' (a base's method with the signature of one
  // listed before is hidden).
  static std::vector<FoundMethod> GetMethods(const core::TypeInfo& type, std::string_view name, std::int32_t flags);
  // By name: AmbiguousMatchError when several fit. With types (non-null):
  // the default selection among the methods of that parameter count, an
  // unresolvable tie being AmbiguousMatchError.
  static FoundMethod GetMethod(const core::TypeInfo& type, std::string_view name, std::int32_t flags,
                               const TypeList* types = nullptr, std::int32_t callingConventions = 3);
  static FoundConstructor GetConstructor(const core::TypeInfo& type, std::int32_t flags, const TypeList& types);
  // By name, with the property type (null: any) and the index parameter
  // types (null: any) as further filters.
  static FoundProperty GetProperty(const core::TypeInfo& type, std::string_view name, std::int32_t flags,
                                   const core::TypeInfo* propertyType = nullptr, const TypeList* indexTypes = nullptr);
  // By name; a field of the type hides a base's of the same name.
  static FoundField GetField(const core::TypeInfo& type, std::string_view name, std::int32_t flags);

  // ---- Instance creation ------------------------------------------------------------------
  // With the public parameterless constructor, or with the public
  // constructor that best fits the values' run-time types (a null fits any
  // parameter that admits null; primitives widen, as the class library's
  // binder does: a Double fits no Int32). MissingMemberError when none fits.
  static core::Variant CreateInstance(const core::TypeInfo& type, std::span<core::Variant> args);

  // ---- Invocation -------------------------------------------------------------------------
  // Instance members need a target of their owner type (NullReferenceError,
  // ArgumentError); static members ignore it. The argument count must be
  // the parameter count (ArgumentError). By-ref slots hold the final values
  // afterwards.
  static core::Variant Invoke(const FoundMethod& method, const core::Variant& target, std::span<core::Variant> args);
  static core::Variant Construct(const FoundConstructor& constructor, std::span<core::Variant> args);
  static core::Variant GetValue(const FoundField& field, const core::Variant& target);
  static void SetValue(const FoundField& field, const core::Variant& target, const core::Variant& value);
  static core::Variant GetValue(const FoundProperty& property, const core::Variant& target,
                                std::span<core::Variant> index);
  static void SetValue(const FoundProperty& property, const core::Variant& target, std::span<core::Variant> index,
                       const core::Variant& value);

  // ---- Conversions -------------------------------------------------------------------------
  // A value for a slot of `type`: unchanged when the type can hold it,
  // else the class library's change-type conversion (InvalidCastError,
  // FormatError).
  static core::Variant ConvertTo(const core::Variant& value, const core::TypeInfo& type);
  // The binder's test of an argument type against a parameter type: the
  // same type, System.Object, an assignable type, or a primitive that
  // widens to the primitive parameter type.
  static bool Fits(const core::TypeInfo* parameter, const core::TypeInfo& argument);
};

}  // namespace moon::lua
