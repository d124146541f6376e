// The diagnostics classes bound for scripts: one function per class, and the
// list that binds them all into the global table.
#pragma once

#include "lua/runtime/Registrar.h"

namespace moon::diag {

void BindLogFileService(lua::Registrar& registrar);

void BindDiagnostics(lua::Registrar& registrar);

}  // namespace moon::diag
