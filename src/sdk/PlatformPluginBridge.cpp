/*
 * Links scripts with the Java platform plug-in in both directions. Init stores three Lua functions
 * and sets up the receiver object; CallStatic sends a code and two arguments out through Java
 * proxies, and the OnResult methods bring answers back to the stored functions. All of them share
 * one BridgeState, so Init should come before the first call that expects an answer.
 */
#include "sdk/PlatformPluginBridge.h"

#include "LuaCall.h"
#include "engine/log/Debug.h"
#include "engine/scene/World.h"
#include "platform/plugin/JavaBridge.h"
#include "platform/plugin/PlatformPluginStandIn.h"
#include "sdk/PlatformMessages.h"
#include "sdk/PluginResultReceiver.h"

namespace moon::sdk {

namespace {

struct BridgeState {
  // Weak, so this state does not keep the receiver alive by itself.
  std::weak_ptr<engine::GameObject> receiver;
  PlatformPluginBridge::Function a, b, c;
};

BridgeState& State() {
  static BridgeState state;
  return state;
}

// Booleans keep their type and numbers become doubles; whatever else is not null is passed as
// text.
platform::java::JavaValue ToJava(const core::Variant& value) {
  if (value.IsNull()) return {};
  if (const bool* flag = value.TryGet<bool>()) return *flag;
  if (value.IsNumber()) return value.ToDouble();
  return value.ToString();
}

// What an argument is, without what it holds: arguments may carry account data.
std::string Describe(const core::Variant& value) {
  if (value.IsNull()) return "nil";
  if (const auto* text = value.TryGet<std::string>()) return "text of " + std::to_string(text->size()) + " bytes";
  return value.IsNumber() ? "number" : "value";
}

}  // namespace

void PlatformPluginBridge::Init(Function a, Function b, Function c) {
  auto& state = State();
  // The functions are replaced before the early return below, so a second Init takes effect even
  // when the receiver already exists.
  state.a = std::move(a);
  state.b = std::move(b);
  state.c = std::move(c);
  platform::PlatformPluginStandIn::SetMessageSink(PlatformMessages());
  auto receiver = state.receiver.lock();
  // A destroyed object can still be held by a pointer elsewhere, so a successful lock alone does
  // not prove that it is usable.
  if (receiver && !receiver->IsDestroyed()) return;
  receiver = engine::GameObject::Create(kReceiverObject);
  receiver->AddComponent<PluginResultReceiver>();
  state.receiver = receiver;
}

void PlatformPluginBridge::CallStatic(std::uint16_t code, const core::Variant& argument1,
                                      const core::Variant& argument2) {
  // Logged ahead of the Java check, so calls are also traced on platforms where they are skipped.
  engine::Debug::LogWarning("plug-in call: code " + std::to_string(code));
  engine::Debug::LogWarning("plug-in call: argument 1 is " + Describe(argument1));
  engine::Debug::LogWarning("plug-in call: argument 2 is " + Describe(argument2));
  if (!platform::java::JavaVm::Available()) {
    engine::Debug::Log("plug-in call skipped: no Java on this platform");
    return;
  }
  platform::java::AndroidJavaClass pluginClass(platform::PlatformPluginStandIn::kClassName);
  auto instance = pluginClass.CallStaticObject(platform::PlatformPluginStandIn::kInstanceMethod, {});
  // The code goes between the two arguments; a double holds each 16-bit value exactly.
  instance->Call(platform::PlatformPluginStandIn::kCallMethod,
                 {ToJava(argument1), static_cast<double>(code), ToJava(argument2)});
}

void PlatformPluginBridge::OnResultA(const std::string& text) { CallIfSet(State().a, text); }
void PlatformPluginBridge::OnResultB(const std::string& text) { CallIfSet(State().b, text); }
void PlatformPluginBridge::OnResultC(const std::string& text) { CallIfSet(State().c, text); }

// Returns null both when the object has been freed and when it is destroyed but still referenced.
std::shared_ptr<engine::GameObject> PlatformPluginBridge::ReceiverObject() {
  auto receiver = State().receiver.lock();
  return receiver && !receiver->IsDestroyed() ? receiver : nullptr;
}

}  // namespace moon::sdk
