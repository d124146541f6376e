// Variant: one managed value of any kind (the class library's "object"):
// null, a primitive, a string, a byte array, an enum value or an Object.
// Value structs that have no alternative of their own (the engine's vectors,
// colours...) travel boxed, as a Boxed<T> Object; VariantCast.h converts
// between Variants and C++ values of every kind, boxed ones included.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "core/Object.h"

namespace moon::core {

class TypeInfo;
template <class T>
class Array;
using ByteArray = Array<std::uint8_t>;

// A value of an enum type known to the type system.
struct EnumValue {
  const TypeInfo* type = nullptr;
  std::int64_t value = 0;
  friend bool operator==(const EnumValue&, const EnumValue&) = default;
};

// The order of the alternatives: Variant::Kind() is their index.
enum class VariantKind : std::uint8_t {
  Null,
  Boolean,
  SByte,
  Byte,
  Int16,
  UInt16,
  Int32,
  UInt32,
  Int64,
  UInt64,
  Single,
  Double,
  Char,
  String,
  Bytes,
  Enum,
  Object,
};

class Variant {
 public:
  using Storage = std::variant<std::monostate, bool, std::int8_t, std::uint8_t, std::int16_t, std::uint16_t,
                               std::int32_t, std::uint32_t, std::int64_t, std::uint64_t, float, double, char16_t,
                               std::string, std::shared_ptr<ByteArray>, EnumValue, std::shared_ptr<Object>>;

  Variant() = default;
  Variant(std::nullptr_t) {}
  Variant(bool value) : storage_(value) {}
  Variant(char16_t value) : storage_(value) {}
  Variant(float value) : storage_(value) {}
  Variant(double value) : storage_(value) {}
  // Any other integer type lands on the alternative of its size and sign.
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char16_t> &&
             !std::is_same_v<T, char> && !std::is_same_v<T, char32_t> && !std::is_same_v<T, wchar_t> &&
             !std::is_same_v<T, char8_t>)
  Variant(T value) : storage_(Integer(value)) {}
  // A plain char is text or a byte depending on the reader: say which.
  Variant(char) = delete;
  // Any other pointer would silently become a Boolean.
  template <class T>
    requires(!std::is_same_v<std::remove_cv_t<T>, char>)
  Variant(T*) = delete;
  Variant(std::string value) : storage_(std::move(value)) {}
  Variant(std::string_view value) : storage_(std::string(value)) {}
  // A null pointer is the null string, which is null.
  Variant(const char* value) {
    if (value) storage_ = std::string(value);
  }
  // In place, so that nothing asks whether the (possibly still incomplete)
  // ByteArray converts to Object.
  Variant(std::shared_ptr<ByteArray> bytes) {
    if (bytes) storage_.emplace<static_cast<std::size_t>(VariantKind::Bytes)>(std::move(bytes));
  }
  Variant(EnumValue value) : storage_(value) {}
  // A null object is null, whatever its static type; a byte array held as
  // an Object still reads as Bytes.
  template <class T>
    requires(!std::is_same_v<T, ByteArray> && std::is_base_of_v<Object, T>)
  Variant(std::shared_ptr<T> object) : storage_(FromObject(std::shared_ptr<Object>(std::move(object)))) {}

  VariantKind Kind() const { return static_cast<VariantKind>(storage_.index()); }
  bool IsNull() const { return storage_.index() == 0; }
  // Null, or an object that equals null (a destroyed engine object).
  bool IsNullEquivalent() const;
  bool IsNumber() const { return Kind() >= VariantKind::SByte && Kind() <= VariantKind::Double; }

  // Exact alternative tests and reads; Get throws InvalidCastError.
  template <class T>
  bool Is() const {
    return std::holds_alternative<T>(storage_);
  }
  template <class T>
  const T* TryGet() const {
    return std::get_if<T>(&storage_);
  }
  template <class T>
  const T& Get() const {
    if (const T* value = std::get_if<T>(&storage_)) return *value;
    ThrowKindMismatch(KindOf<T>());
  }
  // The object (a byte array counts), or null for every other kind.
  std::shared_ptr<Object> AsObject() const;

  // Every number kind as a double / an int64 (truncating); others throw.
  double ToDouble() const;
  std::int64_t ToInt64() const;

  // The run-time type; null for null.
  const TypeInfo* GetType() const;
  // The class library's text: "" for null, "True"/"False", invariant numbers,
  // an enum's name, an object's ToString().
  std::string ToString() const;

  const Storage& storage() const { return storage_; }

  // Same kind and equal value; objects and byte arrays by identity.
  friend bool operator==(const Variant& a, const Variant& b) { return a.storage_ == b.storage_; }

  static const char* KindName(VariantKind kind);

 private:
  template <class T>
  static auto Integer(T value) {
    if constexpr (std::is_signed_v<T>) {
      if constexpr (sizeof(T) == 1) return static_cast<std::int8_t>(value);
      else if constexpr (sizeof(T) == 2) return static_cast<std::int16_t>(value);
      else if constexpr (sizeof(T) == 4) return static_cast<std::int32_t>(value);
      else return static_cast<std::int64_t>(value);
    } else {
      if constexpr (sizeof(T) == 1) return static_cast<std::uint8_t>(value);
      else if constexpr (sizeof(T) == 2) return static_cast<std::uint16_t>(value);
      else if constexpr (sizeof(T) == 4) return static_cast<std::uint32_t>(value);
      else return static_cast<std::uint64_t>(value);
    }
  }
  template <class T, std::size_t I = 0>
  static constexpr VariantKind KindOf() {
    if constexpr (std::is_same_v<std::variant_alternative_t<I, Storage>, T>) return static_cast<VariantKind>(I);
    else return KindOf<T, I + 1>();
  }
  static Storage FromObject(std::shared_ptr<Object> object);
  [[noreturn]] void ThrowKindMismatch(VariantKind wanted) const;

  Storage storage_;
};

// Formats numbers the way the class library's invariant ToString does.
std::string FormatNumber(double value);
std::string FormatNumber(float value);
// UTF-8 for one UTF-16 code unit (a lone surrogate becomes U+FFFD).
std::string CharToUtf8(char16_t value);

}  // namespace moon::core
