// DiagnosticsTests as scripts see it: Init(text or nil) and the settable
// callback that receives the device token.
#include "bindings/Binding.h"
#include "sdk/DiagnosticsTests.h"
#include "sdk/bindings/SdkBindings.h"

namespace moon::sdk {

void BindDiagnosticsTests(lua::Registrar& registrar) {
  bindings::StaticLibBinder lib(registrar, "DiagnosticsTests");
  lib.Function<&DiagnosticsTests::Init>("Init");
  // Written by scripts, not read back: a function reference has no Lua form to push.
  registrar.RegVar<nullptr, bindings::SetterFunction<void, &DiagnosticsTests::SetCallback, true>()>("callback");
}

}  // namespace moon::sdk
