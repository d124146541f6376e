// Binder: registers every bound engine class on a VM, inside the engine's
// module. Run after the VM's construction and before its first script.
#pragma once

#include "lua/runtime/LuaVm.h"

namespace moon::bindings {

class Binder {
 public:
  Binder() = delete;
  static void Bind(lua::LuaVm& vm);
};

}  // namespace moon::bindings
