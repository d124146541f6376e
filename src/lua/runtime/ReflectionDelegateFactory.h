// ReflectionDelegateFactory: makes a delegate of a given delegate type over a
// Lua function (or over none: an empty delegate that does nothing when
// called). The bindings register one creator per delegate type they bind.
#pragma once

#include <functional>
#include <memory>

#include "core/Delegate.h"
#include "core/TypeInfo.h"

namespace moon::lua {

class LuaFunctionRef;

class ReflectionDelegateFactory {
 public:
  // `function` is null for a delegate bound to no Lua function.
  using Creator = std::function<std::shared_ptr<core::Delegate>(std::shared_ptr<LuaFunctionRef> function)>;

  ReflectionDelegateFactory() = delete;

  // Replaces an earlier creator of the type. Main thread only.
  static void Register(const core::TypeInfo& delegateType, Creator creator);
  // A new delegate of the type; LuaError naming the type when no creator
  // is registered for it.
  static std::shared_ptr<core::Delegate> Create(const core::TypeInfo& delegateType,
                                                std::shared_ptr<LuaFunctionRef> function = nullptr);
};

}  // namespace moon::lua
