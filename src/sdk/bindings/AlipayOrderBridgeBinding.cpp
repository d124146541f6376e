// AlipayOrderBridge as scripts see it: Pay with exactly eight texts (nil is
// a missing one; the third, the key, is not used) and EmptyStub.
#include "bindings/Binding.h"
#include "sdk/AlipayOrderBridge.h"
#include "sdk/bindings/SdkBindings.h"

namespace moon::sdk {

void BindAlipayOrderBridge(lua::Registrar& registrar) {
  bindings::StaticLibBinder(registrar, "AlipayOrderBridge")
      .Function<&AlipayOrderBridge::Pay>("Pay")
      .Function<&AlipayOrderBridge::EmptyStub>("EmptyStub");
}

}  // namespace moon::sdk
