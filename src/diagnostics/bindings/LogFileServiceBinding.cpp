// LogFileService as scripts see it: LogFileService.Append(text, name).
#include "diagnostics/bindings/DiagnosticsBindings.h"

#include "bindings/Binding.h"
#include "diagnostics/LogFileService.h"

namespace moon::diag {

void BindLogFileService(lua::Registrar& registrar) {
  bindings::StaticLibBinder(registrar, "LogFileService").Function<&LogFileService::Append>("Append");
}

}  // namespace moon::diag
