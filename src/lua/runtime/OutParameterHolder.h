// OutParameterHolder<T>: what a script passes where a bound method has an
// out parameter of type T. It holds nothing; its type alone says which value
// type it stands for.
#pragma once

#include "core/Object.h"
#include "core/TypeInfo.h"

namespace moon::lua {

// The open generic class every holder type is made from.
const core::TypeInfo& OutParameterHolderDefinition();

template <typename T>
class OutParameterHolder final : public core::Object {
 public:
  using MoonTypeSelf = OutParameterHolder;
  static const core::TypeInfo& StaticType() {
    static const core::TypeInfo& type = OutParameterHolderDefinition().MakeGenericType({&core::TypeOf<T>()});
    return type;
  }
  const core::TypeInfo& GetType() const override { return StaticType(); }
};

}  // namespace moon::lua
