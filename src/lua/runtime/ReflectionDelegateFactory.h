// ReflectionDelegateFactory: makes a delegate of a given delegate type over a
// Lua function and an optional self table (or over none: an empty delegate
// that does nothing when called). Each delegate's body is a LuaDelegateBase
// adapter; the bindings register one creator per delegate type they bind,
// which wraps the adapter in a delegate of that type.
#pragma once

#include <functional>
#include <memory>

#include "core/Delegate.h"
#include "core/TypeInfo.h"

namespace moon::lua {

class LuaDelegateBase;
class LuaFunctionRef;
class LuaTableRef;

class ReflectionDelegateFactory {
 public:
  // The adapter holds no function for a delegate bound to no Lua function.
  using Creator = std::function<std::shared_ptr<core::Delegate>(std::shared_ptr<LuaDelegateBase> adapter)>;

  ReflectionDelegateFactory() = delete;

  // Replaces an earlier creator of the type. Main thread only.
  static void Register(const core::TypeInfo& delegateType, Creator creator);
  // The creator of a delegate type whose invoke takes its arguments as they
  // are and returns the function's first result (LuaDelegateBase::Invoke).
  static void Register(const core::TypeInfo& delegateType);
  // A new delegate of the type; LuaError naming the type when no creator
  // is registered for it.
  static std::shared_ptr<core::Delegate> Create(const core::TypeInfo& delegateType,
                                                std::shared_ptr<LuaFunctionRef> function = nullptr,
                                                std::shared_ptr<LuaTableRef> self = nullptr);
};

}  // namespace moon::lua
