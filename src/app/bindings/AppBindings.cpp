#include "app/bindings/AppBindings.h"

namespace moon::app {

void BindApp(lua::Registrar& registrar) {
  // The framework's classes live in the global namespace.
  registrar.BeginModule(nullptr);
  BindStringConstants(registrar);
  BindLuaCallTest(registrar);
  BindEmptyFacade(registrar);
  registrar.EndModule();
}

}  // namespace moon::app
