// ToVariant / FromVariant: the conversions between C++ values and Variants
// that invokers and typed arrays use. They are exact, like unboxing: a Lua
// number arrives as a double and FromVariant<int32_t> rejects it; converting
// between kinds is the caller's job.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "core/Boxed.h"
#include "core/Exception.h"
#include "core/Object.h"
#include "core/TypeInfo.h"
#include "core/Variant.h"

namespace moon::core {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

[[noreturn]] void ThrowCastError(const Variant& from, const std::string& to);
[[noreturn]] inline void ThrowCastError(const Variant& from, const TypeInfo& to) { ThrowCastError(from, to.FullName()); }
// The C++ name, for classes that declare no TypeInfo of their own.
std::string DemangledName(const char* mangled);

template <class T>
std::string CastTargetName() {
  if constexpr (HasTypeInfo<T>) {
    return TypeOf<T>().FullName();
  } else {
    return DemangledName(typeid(T).name());
  }
}

template <class T>
Variant ToVariant(T&& value) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, Variant>) {
    return std::forward<T>(value);
  } else if constexpr (IsOptional<U>::value) {
    if (!value) return Variant();
    return ToVariant(*std::forward<T>(value));
  } else if constexpr (std::is_enum_v<U>) {
    return Variant(EnumValue{&TypeOf<U>(), static_cast<std::int64_t>(value)});
  } else if constexpr (std::is_constructible_v<Variant, T&&>) {
    return Variant(std::forward<T>(value));
  } else {
    // A value struct: boxed.
    return Variant(Box(std::forward<T>(value)));
  }
}

// Throws InvalidCastError when the Variant does not hold a T. Null reads as
// an empty std::string, a null shared_ptr and an empty optional; null into a
// value type is a cast error.
template <class T>
T FromVariant(const Variant& value) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, Variant>) {
    return value;
  } else if constexpr (IsOptional<U>::value) {
    if (value.IsNull()) return std::nullopt;
    return FromVariant<typename U::value_type>(value);
  } else if constexpr (std::is_same_v<U, std::string>) {
    if (value.IsNull()) return std::string();
    if (const auto* text = value.TryGet<std::string>()) return *text;
    ThrowCastError(value, TypeOf<std::string>());
  } else if constexpr (std::is_same_v<U, bool> || std::is_same_v<U, char16_t> || std::is_floating_point_v<U>) {
    if (const auto* v = value.TryGet<U>()) return *v;
    ThrowCastError(value, TypeOf<U>());
  } else if constexpr (std::is_integral_v<U>) {
    // long and long long share one alternative, and so one TypeInfo.
    const TypeInfo& want = TypeOf<U>();
    if (value.GetType() == &want) return static_cast<U>(value.ToInt64());
    ThrowCastError(value, want);
  } else if constexpr (std::is_enum_v<U>) {
    if (const auto* e = value.TryGet<EnumValue>(); e && e->type == &TypeOf<U>()) return static_cast<U>(e->value);
    ThrowCastError(value, TypeOf<U>());
  } else if constexpr (IsSharedPtr<U>::value) {
    using Element = typename U::element_type;
    if (value.IsNull()) return nullptr;
    if (auto cast = std::dynamic_pointer_cast<Element>(value.AsObject())) return cast;
    ThrowCastError(value, CastTargetName<Element>());
  } else {
    // A value struct: must be a box of exactly this type.
    const auto object = value.AsObject();
    if (auto* box = dynamic_cast<const Boxed<U>*>(object.get())) return box->value;
    ThrowCastError(value, TypeOf<U>());
  }
}

}  // namespace moon::core
