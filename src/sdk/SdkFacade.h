// SdkFacade: the scripts' entry to the store purchase bridge: the Lua
// function for completed purchases (A), the one for failed or cancelled
// purchases (B), and the bridge.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/Variant.h"
#include "lua/runtime/LuaFunctionRef.h"

namespace moon::sdk {

class ISdkBridge;

class SdkFacade {
 public:
  SdkFacade() = delete;

  static inline std::shared_ptr<lua::LuaFunctionRef> functionA;
  static inline std::shared_ptr<lua::LuaFunctionRef> functionB;
  static inline ISdkBridge* bridge = nullptr;

  // Stores A and B (replacing earlier ones) and initialises the bridge
  // with [products, text]; the bridge does not use the text.
  static void Init(std::shared_ptr<lua::LuaFunctionRef> a, std::shared_ptr<lua::LuaFunctionRef> b,
                   core::Variant products, std::optional<std::string> text);
  // Logs an error when Init has not run; otherwise hands args to the bridge.
  static void Invoke(std::span<const core::Variant> args);

  // Calls A or B with one text when it is set; a Lua error is rethrown.
  static void CallA(const std::string& text) { Call(functionA, text); }
  static void CallB(const std::string& text) { Call(functionB, text); }

 private:
  static void Call(const std::shared_ptr<lua::LuaFunctionRef>& function, const std::string& text);
};

}  // namespace moon::sdk
