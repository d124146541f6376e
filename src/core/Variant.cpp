/*
 * Converts and describes the value held in a Variant, whose storage is a std::variant with
 * alternatives indexed by VariantKind. Most operations visit the storage and choose a branch at
 * compile time from the alternative's type, so branch order matters where one type trait covers
 * several kinds. FromObject decides how an object is stored, and AsObject gives it back. Numeric
 * reads throw InvalidCastError for kinds that are not numbers, while GetType and ToString accept
 * every kind, null included.
 */
#include "core/Variant.h"

#include <cmath>
#include <cstdio>

#include "core/Array.h"
#include "core/Exception.h"
#include "core/TextEncoding.h"
#include "core/TypeInfo.h"

namespace moon::core {

namespace {

// Depends on the template parameter, so the static_assert using it fails only when a visitor is
// instantiated for an alternative that no earlier branch handles.
template <class>
constexpr bool kAlwaysFalse = false;

std::string FormatFloating(double value, int digits) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0) return "0";  // also for -0, as the class library prints it
  char text[40];
  // %G drops trailing zeros and switches to an exponent once the number needs more than the given
  // digits: with 15, 1e14 prints as "100000000000000" and 1e15 as "1E+15".
  std::snprintf(text, sizeof text, "%.*G", digits, value);
  return text;
}

}  // namespace

// Fifteen digits hide binary rounding noise, so 0.1 + 0.2 prints as "0.3". The float overload uses
// 7 because 0.1f widened to double is about 0.100000001490116.
std::string FormatNumber(double value) { return FormatFloating(value, 15); }
std::string FormatNumber(float value) { return FormatFloating(value, 7); }

std::string CharToUtf8(char16_t value) {
  std::string out;
  // A lone surrogate has no UTF-8 form and becomes U+FFFD. Converting the two halves of a pair one
  // at a time thus gives two replacement characters, not the original character.
  AppendUtf8(out, value >= 0xD800 && value <= 0xDFFF ? char32_t{0xFFFD} : char32_t{value});
  return out;
}

// A byte array gets its own kind even when it arrives as a plain Object pointer, so it has one
// representation. Null becomes empty storage, so neither pointer alternative built here holds
// null, and the other methods dereference them without a check.
Variant::Storage Variant::FromObject(std::shared_ptr<Object> object) {
  if (!object) return {};
  if (auto bytes = std::dynamic_pointer_cast<ByteArray>(object)) {
    return Storage(std::in_place_index<static_cast<std::size_t>(VariantKind::Bytes)>, std::move(bytes));
  }
  return Storage(std::in_place_index<static_cast<std::size_t>(VariantKind::Object)>, std::move(object));
}

bool Variant::IsNullEquivalent() const {
  if (IsNull()) return true;
  const auto* object = std::get_if<std::shared_ptr<Object>>(&storage_);
  // Only the Object kind is asked; numbers, strings and byte arrays are never equivalent to null.
  return object && (*object)->IsNullEquivalent();
}

// The result shares ownership with the Variant. Numbers, strings and enums are not boxed but give
// null, just as an empty Variant does.
std::shared_ptr<Object> Variant::AsObject() const {
  if (const auto* object = std::get_if<std::shared_ptr<Object>>(&storage_)) return *object;
  if (const auto* bytes = std::get_if<std::shared_ptr<ByteArray>>(&storage_)) {
    return *bytes;
  }
  return nullptr;
}

double Variant::ToDouble() const {
  return std::visit(
      [this](const auto& v) -> double {
        using T = std::decay_t<decltype(v)>;
        // bool and char16_t are arithmetic types in C++, so they are excluded by name and throw
        // like strings and enums. Integers beyond 2^53 may be rounded: 9007199254740993 reads as
        // 9007199254740992.
        if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char16_t>) {
          return static_cast<double>(v);
        } else {
          throw InvalidCastError(std::string("cannot read ") + KindName(Kind()) + " as a number");
        }
      },
      storage_);
}

std::int64_t Variant::ToInt64() const {
  return std::visit(
      [this](const auto& v) -> std::int64_t {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_floating_point_v<T>) {
          // The upper bound is 2^63 with >=, because the largest Int64 has no exact double, while
          // -2^63 has one and is accepted. NaN fails every comparison, so isfinite must catch it.
          // Without these tests the cast would be undefined; within range it truncates, so -2.7
          // gives -2.
          if (!std::isfinite(v) || v >= 9223372036854775808.0 || v < -9223372036854775808.0) {
            throw InvalidCastError("number out of the Int64 range");
          }
          return static_cast<std::int64_t>(v);
        } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char16_t>) {
          return static_cast<std::int64_t>(v);
        } else {
          throw InvalidCastError(std::string("cannot read ") + KindName(Kind()) + " as a number");
        }
      },
      storage_);
}

const TypeInfo* Variant::GetType() const {
  return std::visit(
      [](const auto& v) -> const TypeInfo* {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return nullptr;
        } else if constexpr (std::is_same_v<T, std::shared_ptr<Object>>) {
          return &v->GetType();
        } else if constexpr (std::is_same_v<T, std::shared_ptr<ByteArray>>) {
          // Uses the cached array type, so the pointer equals the one any other request for Byte[]
          // gets.
          return &TypeOf<std::uint8_t>().MakeArrayType();
        } else if constexpr (std::is_same_v<T, EnumValue>) {
          // An enum value without a type reports as Int64, the type its value is stored in.
          return v.type ? v.type : &TypeOf<std::int64_t>();
        } else {
          return &TypeOf<T>();
        }
      },
      storage_);
}

std::string Variant::ToString() const {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return {};
        } else if constexpr (std::is_same_v<T, bool>) {
          // bool and char16_t need their branches before the integral one, which would print them
          // as numbers.
          return v ? "True" : "False";
        } else if constexpr (std::is_same_v<T, char16_t>) {
          return CharToUtf8(v);
        } else if constexpr (std::is_floating_point_v<T>) {
          return FormatNumber(v);
        } else if constexpr (std::is_integral_v<T>) {
          return std::to_string(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<T, EnumValue>) {
          if (v.type) {
            // A value with no entry of its own prints as a number: 3 stays "3" when only 1 and 2
            // are named.
            if (const EnumEntry* entry = v.type->FindEnumEntry(v.value)) return entry->name;
          }
          return std::to_string(v.value);
        } else if constexpr (std::is_same_v<T, std::shared_ptr<ByteArray>> ||
                             std::is_same_v<T, std::shared_ptr<Object>>) {
          return v->ToString();
        } else {
          static_assert(kAlwaysFalse<T>);
        }
      },
      storage_);
}

const char* Variant::KindName(VariantKind kind) {
  // Indexed by the enum's numeric value, so the order must match VariantKind. A value past the end
  // gives "?".
  static const char* const names[] = {"null",   "Boolean", "SByte",  "Byte",   "Int16", "UInt16",
                                      "Int32",  "UInt32",  "Int64",  "UInt64", "Single", "Double",
                                      "Char",   "String",  "Byte[]", "Enum",   "Object"};
  auto index = static_cast<std::size_t>(kind);
  return index < std::size(names) ? names[index] : "?";
}

void Variant::ThrowKindMismatch(VariantKind wanted) const {
  throw InvalidCastError(std::string("cannot cast ") + KindName(Kind()) + " to " + KindName(wanted));
}

}  // namespace moon::core
