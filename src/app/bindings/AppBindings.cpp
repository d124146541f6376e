#include "app/bindings/AppBindings.h"

namespace moon::app {

void BindApp(lua::LuaVm& vm) {
  vm.BeginModule(nullptr);
  BindStringConstants(vm);
  vm.EndModule();
}

}  // namespace moon::app
