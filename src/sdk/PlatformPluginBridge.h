// PlatformPluginBridge: scripts call one operation of the native platform
// plug-in (a code and two arguments) and get its results in three Lua
// functions. The plug-in answers by a JSON text sent by name to the
// PluginResultReceiver that Init creates, which routes it here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/Variant.h"
#include "engine/scene/GameObject.h"
#include "lua/runtime/LuaFunctionRef.h"

namespace moon::sdk {

class PlatformPluginBridge {
 public:
  static constexpr const char* kReceiverObject = "PlatformPluginReceiver";
  static constexpr const char* kReceiverMethod = "OnPluginMessage";

  using Function = std::shared_ptr<lua::LuaFunctionRef>;

  // Keeps the three functions (replacing earlier ones) and creates the
  // receiver object once (again when it was destroyed).
  static void Init(Function a, Function b, Function c);
  // Calls the plug-in with (argument1, code as a double, argument2). Both
  // Java proxies are released, also when the call fails. Where there is no
  // Java the call does nothing but log.
  static void CallStatic(std::uint16_t code, const core::Variant& argument1, const core::Variant& argument2);
  static void OnResultA(const std::string& text);
  static void OnResultB(const std::string& text);
  static void OnResultC(const std::string& text);

  static std::shared_ptr<engine::GameObject> ReceiverObject();
};

}  // namespace moon::sdk
