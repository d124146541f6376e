// ArrayBase: a managed array (System.Array) as scripts and reflection see
// it: a length, an element type and element access through Variants.
// Array<T>: the typed array over a std::vector<T>; Array<Variant> is the
// array whose element type is chosen at run time (object[] by default).
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "core/Object.h"
#include "core/TypeInfo.h"
#include "core/Variant.h"
#include "core/VariantCast.h"

namespace moon::core {

// Throws InvalidCastError unless `value` can be stored in a slot of `type`.
void CheckAssignable(const TypeInfo& type, const Variant& value);

class ArrayBase : public Object {
 public:
  using MoonTypeSelf = ArrayBase;
  // System.Array, the base of every array type.
  static const TypeInfo& StaticType();
  // The array type of the element type ("System.Int32[]").
  const TypeInfo& GetType() const override { return ElementType().MakeArrayType(); }

  virtual std::size_t Length() const = 0;
  virtual const TypeInfo& ElementType() const = 0;
  // Out-of-range indices throw ArgumentOutOfRangeError; a value that the
  // element type cannot hold throws InvalidCastError and changes nothing.
  virtual Variant GetValue(std::size_t index) const = 0;
  virtual void SetValue(std::size_t index, const Variant& value) = 0;

 protected:
  void CheckIndex(std::size_t index) const;
};

template <class T>
class Array final : public ArrayBase {
 public:
  using MoonTypeSelf = Array;
  static const TypeInfo& StaticType() { return TypeOf<T>().MakeArrayType(); }

  Array() = default;
  explicit Array(std::size_t length) : items_(length) {}
  explicit Array(std::vector<T> items) : items_(std::move(items)) {}
  // An array of run-time element type; only for Array<Variant>. Elements
  // start as null (or as the null of the element type, for value types,
  // which SetValue must replace before reads make sense).
  Array(const TypeInfo& elementType, std::size_t length)
    requires std::is_same_v<T, Variant>
      : elementType_(&elementType), items_(length) {}

  std::vector<T>& Items() { return items_; }
  const std::vector<T>& Items() const { return items_; }
  T& At(std::size_t index) {
    CheckIndex(index);
    return items_[index];
  }
  const T& At(std::size_t index) const {
    CheckIndex(index);
    return items_[index];
  }

  std::size_t Length() const override { return items_.size(); }
  const TypeInfo& ElementType() const override {
    if constexpr (std::is_same_v<T, Variant>) {
      return *elementType_;
    } else {
      return TypeOf<T>();
    }
  }
  Variant GetValue(std::size_t index) const override {
    CheckIndex(index);
    return ToVariant(items_[index]);
  }
  void SetValue(std::size_t index, const Variant& value) override {
    CheckIndex(index);
    if constexpr (std::is_same_v<T, Variant>) {
      CheckAssignable(*elementType_, value);
      items_[index] = value;
    } else {
      items_[index] = FromVariant<T>(value);
    }
  }

 private:
  const TypeInfo* elementType_ = std::is_same_v<T, Variant> ? &Object::StaticType() : nullptr;
  std::vector<T> items_;
};

}  // namespace moon::core
