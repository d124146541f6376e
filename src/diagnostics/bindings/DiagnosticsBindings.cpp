/*
 * Runs the class binders inside one BeginModule and EndModule pair.
 */
#include "diagnostics/bindings/DiagnosticsBindings.h"

namespace moon::diag {

void BindDiagnostics(lua::Registrar& registrar) {
  registrar.BeginModule(nullptr);
  BindLogFileService(registrar);
  registrar.EndModule();
}

}  // namespace moon::diag
