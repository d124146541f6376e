#include "components/bindings/ComponentsBindings.h"

namespace moon::components {

void BindComponents(lua::Registrar& registrar) {
  registrar.BeginModule(nullptr);
  BindAudioManager(registrar);
  BindPath(registrar);
  BindLuaUtil(registrar);
  registrar.EndModule();
}

}  // namespace moon::components
