#include "diagnostics/bindings/DiagnosticsBindings.h"

namespace moon::diag {

void BindDiagnostics(lua::LuaVm& vm) {
  vm.BeginModule(nullptr);
  BindLogFileService(vm);
  vm.EndModule();
}

}  // namespace moon::diag
