// NetworkManager as scripts see it: Connect, Close, Send, IsNetworkAvailable,
// the four callbacks (a Lua function, a callback object or nil) and the
// instance; NetworkManagerCallbacks.New(fn[, self]) makes a message
// callback, which is called with (main id, sub id, body).
#include "net/bindings/NetBindings.h"

#include "ScriptArgs.h"
#include "bindings/Binding.h"
#include "lua/runtime/LuaTableRef.h"
#include "net/NetworkManager.h"
#include "net/web/HttpTextRequest.h"

namespace moon::net {
namespace {

// The port is converted before Connect runs, so 8080.9 becomes 8080 and NaN raises ArgumentError
// without a connection being tried.
void Connect(std::string host, double port) { NetworkManager::Connect(host, TruncateToInt32(port)); }
// Both ids go through the same wrap to int32, so 4294967297 arrives as 1. The body is lent as a
// raw pointer that this parameter keeps alive only until the call returns; an empty pointer is
// passed on as null.
void Send(double mainId, double subId, std::shared_ptr<ByteBuffer> body) {
  NetworkManager::Send(TruncateToInt32(mainId), TruncateToInt32(subId), body.get());
}

// Slot is the address of a static callback, fixed at compile time, so each property gets its own
// stateless function.
template <auto* Slot>
auto Get() {
  return *Slot;
}

// A Lua nil arrives as an empty callback, so assigning nil clears the slot.
template <auto* Slot, class Kind>
void Set(CallbackArg<Kind> value) {
  *Slot = std::move(value.callback);
}

std::shared_ptr<NetworkManagerCallbacks> MakeHandler(std::shared_ptr<lua::LuaFunctionRef> function,
                                                     std::shared_ptr<lua::LuaTableRef> self) {
  // Thrown before any adapter exists, so a nil function fails at construction and not when a
  // message arrives.
  if (!function) throw core::NullReferenceError("NetworkManagerCallbacks: the function is nil");
  auto adapter = std::make_shared<lua::LuaDelegateBase>(std::move(function), std::move(self));
  lua::LuaDelegateBase* body = adapter.get();
  // The closure holds only a raw pointer to the adapter. The adapter itself travels beside it as
  // the second argument, and the pointer is good only while that object lives.
  return std::make_shared<NetworkManagerCallbacks>([body](std::span<core::Variant> args) { return body->Invoke(args); },
                                                   adapter);
}
std::shared_ptr<NetworkManagerCallbacks> NewHandler1(std::shared_ptr<lua::LuaFunctionRef> function) {
  return MakeHandler(std::move(function), nullptr);
}
std::shared_ptr<NetworkManagerCallbacks> NewHandler2(std::shared_ptr<lua::LuaFunctionRef> function,
                                                     std::shared_ptr<lua::LuaTableRef> self) {
  return MakeHandler(std::move(function), std::move(self));
}

}  // namespace

// Both constructor forms end in MakeHandler, the shorter one with a null self. The first three
// callback slots wrap a Lua function as a plain Delegate, while onMessage needs
// NetworkManagerCallbacks, so the Kind given to Set must match its slot.
void BindNetworkManager(lua::Registrar& registrar) {
  bindings::ClassBinder<NetworkManagerCallbacks>(registrar).Constructor<&NewHandler1, &NewHandler2>();
  bindings::ClassBinder<NetworkManager>(registrar)
      .StaticMethod<&Connect>("Connect")
      .StaticMethod<&NetworkManager::IsNetworkAvailable>("IsNetworkAvailable")
      .StaticMethod<&NetworkManager::Close>("Close")
      .StaticMethod<&HttpTextRequest::HttpRequest>("HttpRequest")
      .StaticMethod<&HttpTextRequest::HttpRequestRoutine>("HttpRequestRoutine")
      .StaticMethod<&Send>("Send")
      .StaticProperty<&Get<&NetworkManager::onError>, &Set<&NetworkManager::onError, core::Delegate>>("onError")
      .StaticProperty<&Get<&NetworkManager::onConnect>, &Set<&NetworkManager::onConnect, core::Delegate>>("onConnect")
      .StaticProperty<&Get<&NetworkManager::onClose>, &Set<&NetworkManager::onClose, core::Delegate>>("onClose")
      .StaticProperty<&Get<&NetworkManager::onMessage>, &Set<&NetworkManager::onMessage, NetworkManagerCallbacks>>(
          "onMessage")
      .StaticProperty<&NetworkManager::Instance>("Instance");
}

}  // namespace moon::net
