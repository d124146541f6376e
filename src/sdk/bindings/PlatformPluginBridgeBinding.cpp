// PlatformPluginBridge as scripts see it: Init(a, b, c) and
// CallStatic(code, argument1, argument2), the code an integer 0..65535.
#include <cmath>

#include "bindings/Binding.h"
#include "core/Exception.h"
#include "sdk/PlatformPluginBridge.h"
#include "sdk/bindings/SdkBindings.h"

namespace moon::sdk {

namespace {

void CallStatic(double code, const core::Variant& argument1, const core::Variant& argument2) {
  if (!(code >= 0 && code <= 65535) || std::floor(code) != code)
    throw core::ArgumentError("the plug-in code must be an integer from 0 to 65535");
  PlatformPluginBridge::CallStatic(static_cast<std::uint16_t>(code), argument1, argument2);
}

}  // namespace

void BindPlatformPluginBridge(lua::Registrar& registrar) {
  bindings::StaticLibBinder(registrar, "PlatformPluginBridge")
      .Function<&PlatformPluginBridge::Init>("Init")
      .Function<&CallStatic>("CallStatic");
}

}  // namespace moon::sdk
