/*
 * Holds the two Lua callbacks and the bridge pointer in static state and forwards script calls to
 * the bridge, so Init must come before Invoke.
 */
#include "sdk/SdkFacade.h"

#include <vector>

#include "engine/log/Debug.h"
#include "sdk/SdkEventBridge.h"

namespace moon::sdk {

void SdkFacade::Init(std::shared_ptr<lua::LuaFunctionRef> a, std::shared_ptr<lua::LuaFunctionRef> b,
                     core::Variant products, std::optional<std::string> text) {
  // Set before the bridge starts, so its events find the new functions.
  functionA = std::move(a);
  functionB = std::move(b);
  bridge = &SdkEventBridge::Instance();
  // An absent text becomes an empty variant, keeping two arguments.
  const core::Variant args[] = {std::move(products), text ? core::Variant(*text) : core::Variant()};
  bridge->Init(args);
}

void SdkFacade::Invoke(std::span<const core::Variant> args) {
  if (!bridge) {
    engine::Debug::LogError("SdkFacade.Invoke: the store bridge is not initialised");
    return;
  }
  bridge->Invoke(args);
}

void SdkFacade::Call(const std::shared_ptr<lua::LuaFunctionRef>& function, const std::string& text) {
  if (lua::LuaRef::IsNull(function.get())) return;
  const core::Variant args[] = {core::Variant(text)};
  function->Invoke(std::span<const core::Variant>(args));
}

}  // namespace moon::sdk
