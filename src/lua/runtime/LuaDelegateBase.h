// LuaDelegateBase: the body of a delegate that calls a Lua function,
// optionally with a self table as its first argument. It is the target of
// the delegates the delegate factory makes, so two delegates over the same
// function and self are the same handler.
#pragma once

#include <memory>
#include <span>

#include "core/Delegate.h"
#include "core/Object.h"
#include "core/Variant.h"
#include "lua/runtime/LuaFunctionRef.h"
#include "lua/runtime/LuaTableRef.h"

namespace moon::lua {

class LuaDelegateBase : public core::Object {
  MOON_OBJECT(LuaDelegateBase)

  explicit LuaDelegateBase(std::shared_ptr<LuaFunctionRef> func, std::shared_ptr<LuaTableRef> self = nullptr);

  const std::shared_ptr<LuaFunctionRef>& GetFunc() const { return func_; }
  const std::shared_ptr<LuaTableRef>& GetSelf() const { return self_; }

  // Calls the function with self (when set) and then `args`, each pushed by
  // its run-time type; the first result, or null. Without a function (none,
  // released, or disposed adapter) nothing is called and the result is null.
  core::Variant Invoke(std::span<const core::Variant> args);

  // Drops function and self; each handle is disposed only when this adapter
  // was its last holder.
  void Dispose();

  // The same object; one null: the other holds neither function nor self;
  // else equal functions and selfs, and a function.
  static bool Equals(const LuaDelegateBase* a, const LuaDelegateBase* b);
  static bool op_Equality(const LuaDelegateBase* a, const LuaDelegateBase* b) { return Equals(a, b); }
  static bool op_Inequality(const LuaDelegateBase* a, const LuaDelegateBase* b) { return !Equals(a, b); }
  // Null: neither function nor self; not an adapter: false; else Equals.
  bool EqualsObject(const core::Object* other) const;

  // A delegate of `type` (System.Delegate for null) whose body is `adapter`.
  static std::shared_ptr<core::Delegate> MakeDelegate(const std::shared_ptr<LuaDelegateBase>& adapter,
                                                      const core::TypeInfo* type = nullptr);

 private:
  std::shared_ptr<LuaFunctionRef> func_;
  std::shared_ptr<LuaTableRef> self_;
};

}  // namespace moon::lua
