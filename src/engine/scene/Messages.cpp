// The by-name messages of game objects and components.
#include "core/Exception.h"
#include "engine/log/Debug.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/MessageHandlers.h"
#include "engine/scene/MonoBehaviour.h"

namespace moon::engine {

// Walks from the most derived table to the base ones, so the nearest entry wins, and within one
// table the first. The result points into the table, which must outlive its use.
const MessageHandlers::Handler* MessageHandlers::Find(std::string_view name) const {
  for (const MessageHandlers* t = this; t != nullptr; t = t->inherited_)
    for (const Handler& h : t->handlers_)
      if (h.name == name) return &h;
  return nullptr;
}

const std::string& MessageHandlers::TextOf(const core::Variant* argument) {
  // Static because a reference to it is returned.
  static const std::string kEmpty;
  const std::string* text = argument ? argument->TryGet<std::string>() : nullptr;
  return text ? *text : kEmpty;
}

// Returns the tail of a sentence that DeliverByName completes, as in "Calling function OnText with
// no parameters but the function requires 1."
std::string MessageHandlers::Mismatch(const Handler& handler, const core::Variant* argument) {
  if (handler.takes == Takes::Nothing) return {};
  if (argument == nullptr) return "with no parameters but the function requires 1.";
  // A null value passes here, and TextOf then hands the handler an empty string.
  if (handler.takes == Takes::String && !argument->IsNull() && !argument->Is<std::string>()) {
    const core::TypeInfo* type = argument->GetType();
    return "with a " + (type ? type->FullName() : std::string("null")) +
           " parameter but the function requires a string.";
  }
  return {};
}

namespace {

// The names stand in the order of GameObject::Reach, whose value is the index; reordering one
// means reordering the other. It takes an int because Reach is private to GameObject.
const char* SenderName(int reach) {
  static const char* const kNames[] = {"SendMessage", "BroadcastMessage", "SendMessageUpwards"};
  return kNames[reach];
}

}  // namespace

bool GameObject::DeliverByName(std::string_view method, const core::Variant* value) {
  // Held for the whole dispatch: a handler may destroy its own behaviour or
  // this object at once, which detaches them but must not free them yet.
  auto keep = shared_from_this();
  // A copy, because a handler may add or remove components while the loop runs. Components added
  // meanwhile do not hear this message.
  std::vector<std::shared_ptr<Component>> components = components_;
  bool received = false;
  for (const auto& c : components) {
    auto* mono = dynamic_cast<MonoBehaviour*>(c.get());
    // Tested at each turn, so a behaviour destroyed by an earlier handler is passed over.
    if (mono == nullptr || mono->IsDestroyed() || mono->pendingDestroy_) continue;
    const MessageHandlers* table = mono->messageHandlers();
    const MessageHandlers::Handler* handler = table ? table->Find(method) : nullptr;
    if (handler == nullptr) continue;
    // Set before the argument is checked: a handler that mismatches or throws still counts as a
    // receiver, so its error is not followed by a "has no receiver" one.
    received = true;
    std::string mismatch = MessageHandlers::Mismatch(*handler, value);
    if (!mismatch.empty()) {
      std::string name(method);
      Debug::LogError("Failed to call function " + name + " of class " + mono->GetType().Name() +
                      "\nCalling function " + name + " " + mismatch);
      continue;
    }
    try {
      handler->call(*mono, value);
    } catch (...) {
      Debug::LogException(std::current_exception());
    }
  }
  return received;
}

// Gathers the targets for `reach`, delivers to each in turn, and logs at most one missing-receiver
// error for the whole send. A null `value` means that no argument was sent.
void GameObject::SendByName(Reach reach, std::string_view method, const core::Variant* value,
                            SendMessageOptions options) {
  // The receivers are taken up front: handlers may change the hierarchy.
  std::vector<std::shared_ptr<GameObject>> targets;
  auto add = [&targets](const GameObject& go) {
    // The list holds shared pointers, so a target destroyed by an earlier handler stays valid
    // memory until its turn, when the IsDestroyed test below skips it.
    if (!go.IsDestroyed() && go.activeInHierarchy())
      targets.push_back(std::static_pointer_cast<GameObject>(const_cast<GameObject&>(go).shared_from_this()));
  };
  switch (reach) {
    case Reach::Self:
      add(*this);
      break;
    case Reach::Descendants:
      // Passing false prunes at an inactive object, so nothing beneath it is visited.
      VisitSubtree(false, [&add](const GameObject& go) {
        add(go);
        return true;
      });
      break;
    case Reach::Ancestors:
      // The climb does not stop at an inactive object: from a child of an inactive parent under an
      // active grandparent, only the grandparent is added.
      for (const Transform* t = transform_.get(); t != nullptr; t = t->parent_)
        if (GameObject* go = t->gameObjectRaw()) add(*go);
      break;
  }
  bool received = false;
  for (const auto& go : targets)
    if (!go->IsDestroyed() && go->DeliverByName(method, value)) received = true;
  if (!received && options == SendMessageOptions::RequireReceiver)
    Debug::LogError(std::string(SenderName(static_cast<int>(reach))) + " " + std::string(method) +
                    " has no receiver!");
}

// Sending no argument differs from sending a null Variant: a string handler rejects the first and
// reads the second as empty text.
void GameObject::SendMessage(std::string_view method, SendMessageOptions options) {
  SendByName(Reach::Self, method, nullptr, options);
}
// Passing the address is enough, since every handler has run by the time SendByName returns.
void GameObject::SendMessage(std::string_view method, const core::Variant& value, SendMessageOptions options) {
  SendByName(Reach::Self, method, &value, options);
}
void GameObject::BroadcastMessage(std::string_view method, SendMessageOptions options) {
  SendByName(Reach::Descendants, method, nullptr, options);
}
void GameObject::BroadcastMessage(std::string_view method, const core::Variant& value, SendMessageOptions options) {
  SendByName(Reach::Descendants, method, &value, options);
}
void GameObject::SendMessageUpwards(std::string_view method, SendMessageOptions options) {
  SendByName(Reach::Ancestors, method, nullptr, options);
}
void GameObject::SendMessageUpwards(std::string_view method, const core::Variant& value, SendMessageOptions options) {
  SendByName(Reach::Ancestors, method, &value, options);
}

// Guards the forwarding methods below, so that messaging through a detached or destroyed component
// throws instead of following a null pointer.
GameObject& Component::AttachedOrThrow() const {
  if (gameObject_ == nullptr || IsDestroyed())
    throw core::NullReferenceError("The component has been destroyed but is still being accessed");
  return *gameObject_;
}

// The message goes to the whole object, so sibling behaviours hear it as well as this component.
void Component::SendMessage(std::string_view method, SendMessageOptions options) {
  AttachedOrThrow().SendMessage(method, options);
}
void Component::SendMessage(std::string_view method, const core::Variant& value, SendMessageOptions options) {
  AttachedOrThrow().SendMessage(method, value, options);
}
void Component::BroadcastMessage(std::string_view method, SendMessageOptions options) {
  AttachedOrThrow().BroadcastMessage(method, options);
}
void Component::BroadcastMessage(std::string_view method, const core::Variant& value, SendMessageOptions options) {
  AttachedOrThrow().BroadcastMessage(method, value, options);
}
// Starts at this component's own object, then climbs through its ancestors.
void Component::SendMessageUpwards(std::string_view method, SendMessageOptions options) {
  AttachedOrThrow().SendMessageUpwards(method, options);
}
void Component::SendMessageUpwards(std::string_view method, const core::Variant& value,
                                   SendMessageOptions options) {
  AttachedOrThrow().SendMessageUpwards(method, value, options);
}

}  // namespace moon::engine
