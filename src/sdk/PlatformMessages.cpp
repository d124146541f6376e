/*
 * Connects the platform side's by-name messages to engine components. The sink queues each message
 * as object, method and text; the receivers' tables map method names to members, which pass the
 * text on to the notification plug-in or the social SDK. Ensure has to run before messages for its
 * object can be received.
 */
#include "sdk/PlatformMessages.h"

#include <utility>

#include "app/AppConfig.h"
#include "engine/log/Debug.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/NativeMessages.h"
#include "engine/scene/World.h"
#include "platform/plugin/NotificationPlugin.h"
#include "platform/social/SocialSdk.h"

namespace moon::sdk {

MOON_DEFINE_TYPE(NotificationManagerReceiver, "", engine::MonoBehaviour, Sealed)
MOON_DEFINE_TYPE(SocialSdkReceiver, "", engine::MonoBehaviour, Sealed)

namespace {

using Plugin = platform::NotificationPlugin;

template <typename T>
void EnsureObject(const char* name) {
  // Finding an object of that name is not enough: it must also carry the component T, or a new
  // object is created.
  auto object = engine::GameObject::Find(name);
  if (object && object->GetComponent<T>()) return;
  engine::GameObject::Create(name)->AddComponent<T>();
}

// Expands to one table row per event number, each pairing the event's method name with its own
// OnEvent instantiation.
template <int... Events>
engine::MessageHandlers NotificationTable(std::integer_sequence<int, Events...>) {
  return engine::MessageHandlers::Of<NotificationManagerReceiver>(
      {{Plugin::EventMethod(Events), &NotificationManagerReceiver::OnEvent<Events>}...});
}

}  // namespace

void ApplyPlatformSetting() {
  const std::string name = app::AppConfig::Shared().Get(app::AppConfig::kRuntimePlatform);
  platform::RuntimePlatform value{};
  // On failure the function returns before `value` is used, so the current platform stays as it
  // was.
  if (!platform::ParseRuntimePlatform(name, &value)) {
    engine::Debug::LogError("RuntimePlatform setting names no known platform: " + name);
    return;
  }
  platform::SetCurrentPlatform(value);
}

platform::MessageSink PlatformMessages() {
  return [](std::string object, std::string method, std::string text) {
    engine::NativeMessages::Send(std::move(object), std::move(method), std::move(text));
  };
}

const engine::MessageHandlers& NotificationManagerReceiver::Messages() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const engine::MessageHandlers table =
      NotificationTable(std::make_integer_sequence<int, Plugin::kEventCount>());
  return table;
}

// A handler receives only the text, so the event number is fixed at compile time and turned back
// into the method name for Deliver.
template <int Event>
void NotificationManagerReceiver::OnEvent(const std::string& text) {
  Plugin::Deliver(Plugin::EventMethod(Event), text);
}

void NotificationManagerReceiver::Ensure() { EnsureObject<NotificationManagerReceiver>(Plugin::kManagerObject); }

// Keeps the object through scene loads, so later messages still find it.
void NotificationManagerReceiver::Awake() { engine::World::DontDestroyOnLoad(gameObject()); }

const engine::MessageHandlers& SocialSdkReceiver::Messages() {
  static const engine::MessageHandlers table =
      engine::MessageHandlers::Of<SocialSdkReceiver>({{platform::SocialSdk::kCompleteMethod, &SocialSdkReceiver::OnRequestComplete}});
  return table;
}

void SocialSdkReceiver::Ensure() { EnsureObject<SocialSdkReceiver>(platform::SocialSdk::kReceiverObject); }

// The message text is the id of the finished request.
void SocialSdkReceiver::OnRequestComplete(const std::string& id) { platform::SocialSdk::Complete(id); }

void SocialSdkReceiver::Awake() { engine::World::DontDestroyOnLoad(gameObject()); }

}  // namespace moon::sdk
