// LogFileService as scripts see it: LogFileService.Append(text, name).
#include "diagnostics/bindings/DiagnosticsBindings.h"

#include "bindings/StaticLibBinder.h"
#include "diagnostics/LogFileService.h"

namespace moon::diag {

void BindLogFileService(lua::LuaVm& vm) {
  bindings::StaticLibBinder(vm, "LogFileService").Function<&LogFileService::Append>("Append");
}

}  // namespace moon::diag
