// Calls a script's function when it is set (a reference equal to null is
// skipped silently), with the given arguments; its results are dropped.
#pragma once

#include <memory>

#include "lua/runtime/LuaFunctionRef.h"

namespace moon::sdk {

template <typename... Args>
bool CallIfSet(const std::shared_ptr<lua::LuaFunctionRef>& function, const Args&... args) {
  if (lua::LuaRef::IsNull(function.get())) return false;
  function->BeginPCall();
  (function->PushArg(args), ...);
  function->PCall();
  function->EndPCall();
  return true;
}

}  // namespace moon::sdk
