/*
 * Binds two script helpers into the global table within one module scope.
 */
#include "components/bindings/ComponentBindings.h"

namespace moon::components {

void BindComponents(lua::Registrar& registrar) {
  registrar.BeginModule(nullptr);
  BindPath(registrar);
  BindLuaUtil(registrar);
  registrar.EndModule();
}

}  // namespace moon::components
