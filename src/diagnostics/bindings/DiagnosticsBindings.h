// The diagnostics classes bound for scripts: one function per class, and the
// list that binds them all into the global table.
#pragma once

#include "lua/runtime/LuaVm.h"

namespace moon::diag {

void BindLogFileService(lua::LuaVm& vm);

void BindDiagnostics(lua::LuaVm& vm);

}  // namespace moon::diag
