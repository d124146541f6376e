// AppBinder: registers the framework's bound classes on a VM, after the
// engine's (bindings::Binder) and before the first script.
#pragma once

#include "lua/runtime/LuaVm.h"

namespace moon::app {

class AppBinder {
 public:
  AppBinder() = delete;
  static void Bind(lua::LuaVm& vm);
};

}  // namespace moon::app
