// Delegate: a callable managed value: a function over Variant arguments and
// the object it is bound to (a Lua function reference, a component...).
// Lua C functions are plain lua_CFunction and need no Delegate.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <utility>

#include "core/Object.h"
#include "core/TypeInfo.h"
#include "core/Variant.h"
#include "core/VariantCast.h"

namespace moon::core {

class Delegate : public Object {
 public:
  using Function = std::function<Variant(std::span<Variant> args)>;
  using MoonTypeSelf = Delegate;
  // System.Delegate, the type of delegates built without a type of their own.
  static const TypeInfo& StaticType();

  // `type` is the delegate type (flag Delegate); null means System.Delegate.
  explicit Delegate(Function function, std::shared_ptr<Object> target = nullptr, const TypeInfo* type = nullptr)
      : function_(std::move(function)), target_(std::move(target)), type_(type) {}

  const TypeInfo& GetType() const override { return type_ ? *type_ : StaticType(); }

  // By-ref arguments may be written back into their slots. Throws
  // NullReferenceError for a delegate without a function; whatever the
  // function throws passes through.
  Variant Invoke(std::span<Variant> args) const;
  template <class... Args>
  Variant operator()(Args&&... args) const {
    Variant slots[sizeof...(Args) + 1] = {ToVariant(std::forward<Args>(args))...};
    return Invoke(std::span<Variant>(slots, sizeof...(Args)));
  }

  const std::shared_ptr<Object>& Target() const { return target_; }
  const Function& GetFunction() const { return function_; }
  // Delegates made for one target are the same handler for removal.
  bool SameTarget(const Delegate& other) const { return target_ && target_ == other.target_; }

 private:
  Function function_;
  std::shared_ptr<Object> target_;
  const TypeInfo* type_;
};

}  // namespace moon::core
