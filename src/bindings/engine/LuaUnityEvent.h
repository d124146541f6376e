// LuaUnityEvent<Args...>: a control's UnityEvent as scripts see it. It holds
// its owner weakly and finds the event through it on each call, so an event
// of a destroyed component raises a clear error instead of touching freed
// memory. A control's binding exposes an event in one line:
//
//   ClassBinder<Button>(registrar).Property<&EventOf<&Button::onClick>>("onClick");
//
// Script listeners are told apart by their function (its VM and registry
// reference), so RemoveListener(fn) removes what AddListener(fn) added.
#pragma once

#include <memory>
#include <string>
#include <type_traits>

#include "bindings/detail/BindingCall.h"
#include "core/Exception.h"
#include "core/Object.h"
#include "core/TypeInfo.h"
#include "engine/eventsystems/UnityEvent.h"
#include "engine/math/Vector2.h"
#include "lua/runtime/LuaFunctionRef.h"

namespace moon::bindings {

template <class... Args>
class LuaUnityEvent final : public core::Object {
  MOON_OBJECT(LuaUnityEvent)

 public:
  using Event = engine::UnityEvent<Args...>;
  using Resolve = Event& (*)(core::Object&);

  LuaUnityEvent(std::weak_ptr<core::Object> owner, Resolve resolve, const core::TypeInfo* ownerType)
      : owner_(std::move(owner)), resolve_(resolve), ownerType_(ownerType) {}

  // The owner, alive and not destroyed; held by the caller for the call.
  std::shared_ptr<core::Object> Owner() const {
    auto owner = owner_.lock();
    if (core::IsNull(owner)) {
      throw core::NullReferenceError("the " + (ownerType_ ? ownerType_->Name() : std::string("object")) +
                                     " that owns this event has been destroyed");
    }
    return owner;
  }
  Event& EventIn(core::Object& owner) const { return resolve_(owner); }

 private:
  std::weak_ptr<core::Object> owner_;
  Resolve resolve_;
  const core::TypeInfo* ownerType_;
};

// The instantiations the controls use, each with its own Lua class.
template <>
const core::TypeInfo& LuaUnityEvent<>::StaticType();
template <>
const core::TypeInfo& LuaUnityEvent<bool>::StaticType();
template <>
const core::TypeInfo& LuaUnityEvent<int>::StaticType();
template <>
const core::TypeInfo& LuaUnityEvent<float>::StaticType();
template <>
const core::TypeInfo& LuaUnityEvent<std::string>::StaticType();
template <>
const core::TypeInfo& LuaUnityEvent<engine::Vector2>::StaticType();

// Adds `fn` to `event` under the key RemoveListener(fn) finds; a Lua error
// in it is logged by the event and the other listeners still run.
template <class... Args>
void AddScriptListener(engine::UnityEvent<Args...>& event, std::shared_ptr<lua::LuaFunctionRef> fn) {
  if (lua::LuaRef::IsNull(fn.get())) throw core::ArgumentError("a listener function is required");
  const typename engine::UnityEvent<Args...>::ListenerKey key{fn->GetVm(), fn->GetReference()};
  event.AddListener(
      [fn = std::move(fn)](Args... args) {
        fn->BeginPCall();
        (fn->PushArg(args), ...);
        fn->PCall();
        fn->EndPCall();
      },
      key);
}

template <class E>
struct LuaEventFor;
template <class... Args>
struct LuaEventFor<engine::UnityEvent<Args...>> {
  using Type = LuaUnityEvent<Args...>;
};

// The getter of an event property: M is the owner's member returning its
// UnityEvent by reference.
template <auto M>
std::shared_ptr<typename LuaEventFor<std::remove_cvref_t<typename Callable<decltype(M)>::Result>>::Type> EventOf(
    typename Callable<decltype(M)>::Class& owner) {
  using C = typename Callable<decltype(M)>::Class;
  using Handle = typename LuaEventFor<std::remove_cvref_t<typename Callable<decltype(M)>::Result>>::Type;
  return std::make_shared<Handle>(
      owner.weak_from_this(),
      +[](core::Object& o) -> typename Handle::Event& { return (static_cast<C&>(o).*M)(); }, &owner.GetType());
}

}  // namespace moon::bindings
