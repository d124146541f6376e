/*
 * Registers the start-up class inside a module opened with a null name.
 */
#include "startup/bindings/StartupBindings.h"

namespace moon::startup {

void BindStartup(lua::Registrar& registrar) {
  registrar.BeginModule(nullptr);
  BindAppSettingsBehaviour(registrar);
  registrar.EndModule();
}

}  // namespace moon::startup
