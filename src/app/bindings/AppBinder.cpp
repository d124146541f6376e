#include "app/bindings/AppBinder.h"

#include "app/bindings/LuaCallTestBinding.h"

namespace moon::app {

void AppBinder::Bind(lua::LuaVm& vm) {
  // The framework's classes live in the global namespace.
  vm.BeginModule(nullptr);
  BindLuaCallTest(vm);
  vm.EndModule();
}

}  // namespace moon::app
