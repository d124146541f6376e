// SdkFacade as scripts see it: Init(onPurchased, onFailed, products[, text])
// with the products as a table (or array) of identifier strings, and
// Invoke(n) to buy the n-th of them.
#include "bindings/Binding.h"
#include "sdk/SdkFacade.h"
#include "sdk/bindings/SdkBindings.h"

namespace moon::sdk {
namespace {

void Init3(std::shared_ptr<lua::LuaFunctionRef> a, std::shared_ptr<lua::LuaFunctionRef> b, core::Variant products) {
  SdkFacade::Init(std::move(a), std::move(b), std::move(products), std::nullopt);
}
void Init4(std::shared_ptr<lua::LuaFunctionRef> a, std::shared_ptr<lua::LuaFunctionRef> b, core::Variant products,
           std::optional<std::string> text) {
  SdkFacade::Init(std::move(a), std::move(b), std::move(products), std::move(text));
}
void Invoke(std::int32_t number) {
  const core::Variant args[] = {core::Variant(number)};
  SdkFacade::Invoke(args);
}

}  // namespace

void BindSdkFacade(lua::Registrar& registrar) {
  bindings::StaticLibBinder(registrar, "SdkFacade").Function<&Init3, &Init4>("Init").Function<&Invoke>("Invoke");
}

}  // namespace moon::sdk
