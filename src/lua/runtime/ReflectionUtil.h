// ReflectionUtil: the reflection calls that bindings make by name: invoke a
// method found by name (and, if asked, by the arguments' run-time types) on
// a target, and read a non-public event field as its delegate. Methods are
// looked up once per type and name and kept for the whole process.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/Delegate.h"
#include "core/TypeInfo.h"
#include "core/Variant.h"
#include "lua/runtime/ReflectionLookup.h"

namespace moon::lua {

class ReflectionUtil {
 public:
  ReflectionUtil() = delete;

  // The method of the run-time type of the target (not null) found by name,
  // called with the arguments. MissingMemberError when there is none.
  static core::Variant InvokeByName(std::string_view name, const core::Variant& target,
                                    std::span<core::Variant> args);
  // The same, choosing the overload whose parameter types are exactly the
  // arguments' run-time types (a null argument is an ArgumentError).
  static core::Variant InvokeByArgumentTypes(std::string_view name, const core::Variant& target,
                                             std::span<core::Variant> args);
  // The non-public field of the type, read from the target (ignored for a
  // static field), as a delegate: null when unset; InvalidCastError for a
  // value of another kind; MissingMemberError when there is no such field.
  static std::shared_ptr<core::Delegate> GetNonPublicField(const core::Variant& target, const core::TypeInfo& type,
                                                           std::string_view name);

  // The public instance-or-static methods of the name, in listing order:
  // a single one is returned whatever the types; without types the first
  // when it takes no parameters (else AmbiguousMatchError); with types the
  // first whose parameter types are exactly those. Empty when none fits.
  static FoundMethod FindMethodCached(const core::TypeInfo& type, std::string_view name, const TypeList* types);
};

}  // namespace moon::lua
