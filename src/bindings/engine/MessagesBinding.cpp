// The by-name messages of game objects and components, and the delayed
// calls of MonoBehaviour. The options travel as their number (0: receiver
// required, 1: not).
#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "core/Exception.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/MonoBehaviour.h"
#include "lua/interop/LuaError.h"

namespace moon::bindings {

namespace {

using engine::Component;
using engine::GameObject;
using engine::MonoBehaviour;
using engine::SendMessageOptions;

// The range is checked before the cast because static_cast would accept any int: 2 would become an
// option that has no name. Here it raises an ArgumentError instead.
SendMessageOptions OptionsOf(int options) {
  if (options != 0 && options != 1) throw core::ArgumentError("SendMessageOptions is 0 or 1");
  return static_cast<SendMessageOptions>(options);
}

// The receiver: an object or a component's object.
template <class T>
GameObject& TargetOf(T& self) {
  // if constexpr drops the branch not chosen, so GameObject needs no gameObject() member for this
  // to compile.
  if constexpr (std::is_same_v<T, GameObject>) {
    return self;
  } else {
    // The destroyed test comes first, so gameObject() is not asked of a destroyed component. The
    // null test then guards the dereference below.
    if (self.IsDestroyed() || !self.gameObject())
      throw core::NullReferenceError("The component has been destroyed but is still being accessed");
    return *self.gameObject();
  }
}

// Which objects a message goes to: the target alone, the target and those below it, or the target
// and those above it. It is a template argument, so each script function has its case fixed at
// compile time.
enum class Reach { Self, Down, Up };

// The shared body of all nine senders. A null value pointer means the script passed no value; a
// pointer to a Variant means it did, whatever the Variant holds, and picks the overload that takes
// one.
template <class T, Reach R>
void Send(T& self, std::string_view method, const core::Variant* value, int options) {
  // Declared first so that it covers the checks as well as the dispatch, and it ends on return or
  // when an exception leaves.
  lua::LuaError::SendMessageScope scope;
  // The target is resolved before the options, so a destroyed component called with options 5
  // reports the destroyed component, not the bad number.
  GameObject& go = TargetOf(self);
  SendMessageOptions o = OptionsOf(options);
  switch (R) {
    case Reach::Self:
      value ? go.SendMessage(method, *value, o) : go.SendMessage(method, o);
      break;
    case Reach::Down:
      value ? go.BroadcastMessage(method, *value, o) : go.BroadcastMessage(method, o);
      break;
    case Reach::Up:
      value ? go.SendMessageUpwards(method, *value, o) : go.SendMessageUpwards(method, o);
      break;
  }
}

// The forms without options pass 0, so a receiver is required unless the script gives 1 as the
// third argument.
template <class T, Reach R>
void Send1(T& self, std::string_view method) {
  Send<T, R>(self, method, nullptr, 0);
}
// The Variant is this function's own copy, so the pointer handed to Send is good only until the
// call returns.
template <class T, Reach R>
void Send2(T& self, std::string_view method, core::Variant value) {
  Send<T, R>(self, method, &value, 0);
}
template <class T, Reach R>
void Send3(T& self, std::string_view method, core::Variant value, int options) {
  Send<T, R>(self, method, &value, options);
}

template <class T>
void BindSenders(lua::Registrar& registrar) {
  // The template keyword is needed because the binder's type depends on T; without it the < after
  // Method would be parsed as less-than.
  ClassBinder<T>(registrar)
      .template Method<&Send1<T, Reach::Self>, &Send2<T, Reach::Self>, &Send3<T, Reach::Self>>("SendMessage")
      .template Method<&Send1<T, Reach::Down>, &Send2<T, Reach::Down>, &Send3<T, Reach::Down>>("BroadcastMessage")
      .template Method<&Send1<T, Reach::Up>, &Send2<T, Reach::Up>, &Send3<T, Reach::Up>>("SendMessageUpwards");
}

void CancelAll(MonoBehaviour& b) { b.CancelInvoke(); }
void CancelNamed(MonoBehaviour& b, std::string_view name) { b.CancelInvoke(name); }
bool InvokingAny(const MonoBehaviour& b) { return b.IsInvoking(); }
bool InvokingNamed(const MonoBehaviour& b, std::string_view name) { return b.IsInvoking(name); }

}  // namespace

void BindMessages(lua::Registrar& registrar) {
  BindSenders<GameObject>(registrar);
  BindSenders<Component>(registrar);
  // The cast names one exact signature of InvokeRepeating, as the address of an overloaded member
  // cannot be deduced. CancelInvoke and IsInvoking reach their overloads through the small
  // functions above instead.
  ClassBinder<MonoBehaviour>(registrar)
      .Method<&MonoBehaviour::Invoke>("Invoke")
      .Method<static_cast<void (MonoBehaviour::*)(std::string_view, float, float)>(&MonoBehaviour::InvokeRepeating)>(
          "InvokeRepeating")
      .Method<&CancelAll, &CancelNamed>("CancelInvoke")
      .Method<&InvokingAny, &InvokingNamed>("IsInvoking");
}

}  // namespace moon::bindings
