// Nullable: the generic definition System.Nullable`1, the type of an
// optional value-type parameter (std::optional<T> in C++). Overload tests
// and variant checks accept nil for it and otherwise check its argument.
#pragma once

#include "core/TypeInfo.h"

namespace moon::lua {

class Nullable {
 public:
  Nullable() = delete;

  static const core::TypeInfo& Definition();
  // Nullable<T>, made once per argument type.
  static const core::TypeInfo& Of(const core::TypeInfo& underlying);
  template <class T>
  static const core::TypeInfo& Of() {
    static const core::TypeInfo& type = Of(core::TypeOf<T>());
    return type;
  }
};

}  // namespace moon::lua
