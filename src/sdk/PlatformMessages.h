// The platforms' by-name answers as the engine receives them: the sink the
// stand-ins send through (the engine's native message queue, delivered on
// the main thread at the start of the next frame), and the receiver
// objects of the platforms whose managed side is a component of its own.
#pragma once

#include "engine/scene/MonoBehaviour.h"
#include "engine/scene/MessageHandlers.h"
#include "platform/plugin/RuntimePlatform.h"

namespace moon::sdk {

platform::MessageSink PlatformMessages();

// Sets the platform the bridges take the game to run on from the
// "RuntimePlatform" setting; an unknown name is logged and changes nothing.
void ApplyPlatformSetting();

// The notification plug-in's manager: each by-name method raises its event.
class NotificationManagerReceiver final : public engine::MonoBehaviour {
  MOON_OBJECT(NotificationManagerReceiver)
  MOON_MESSAGE_HANDLERS(NotificationManagerReceiver)

 public:
  // Creates the manager's object unless it lives.
  static void Ensure();

  template <int Event>
  void OnEvent(const std::string& text);

 protected:
  void Awake() override;
};

// The social SDK's receiver: runs the callback of the request a message names.
class SocialSdkReceiver final : public engine::MonoBehaviour {
  MOON_OBJECT(SocialSdkReceiver)
  MOON_MESSAGE_HANDLERS(SocialSdkReceiver)

 public:
  static void Ensure();
  void OnRequestComplete(const std::string& id);

 protected:
  void Awake() override;
};

}  // namespace moon::sdk
