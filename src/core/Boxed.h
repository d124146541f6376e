// Boxed<T>: a value (a struct, a number, an enum) held as an Object, for the
// places that need one: the object registry, Variant slots of value structs.
#pragma once

#include <string>
#include <type_traits>
#include <utility>

#include "core/Object.h"
#include "core/TypeInfo.h"
#include "core/Variant.h"

namespace moon::core {

template <class T>
class Boxed final : public Object {
 public:
  explicit Boxed(T value) : value(std::move(value)) {}

  // The value's type (a boxed EnumValue reports its enum).
  const TypeInfo& GetType() const override {
    if constexpr (std::is_same_v<T, EnumValue>) {
      return value.type ? *value.type : TypeOf<std::int64_t>();
    } else {
      return TypeOf<T>();
    }
  }

  std::string ToString() const override {
    if constexpr (std::is_same_v<T, EnumValue>) {
      return Variant(value).ToString();
    } else if constexpr (std::is_enum_v<T>) {
      return Variant(EnumValue{&TypeOf<T>(), static_cast<std::int64_t>(value)}).ToString();
    } else if constexpr (std::is_constructible_v<Variant, const T&> && !std::is_base_of_v<Object, T>) {
      return Variant(value).ToString();
    } else if constexpr (requires(const T& v) {
                           { v.ToString() } -> std::convertible_to<std::string>;
                         }) {
      return value.ToString();
    } else {
      return Object::ToString();
    }
  }

  T value;
};

template <class T>
std::shared_ptr<Boxed<std::decay_t<T>>> Box(T&& value) {
  return std::make_shared<Boxed<std::decay_t<T>>>(std::forward<T>(value));
}

}  // namespace moon::core
