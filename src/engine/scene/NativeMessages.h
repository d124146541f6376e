// NativeMessages: by-name messages from native code (platform callbacks,
// worker threads) to a game object. Send queues from any thread; the player
// delivers the queue on the main thread at the start of the next frame, in
// order, as GameObject::Find(objectName) then its SendMessage(methodName,
// text). An object that cannot be found is logged as a warning.
#pragma once

#include <string>

namespace moon::engine {

class NativeMessages {
 public:
  static void Send(std::string objectName, std::string methodName, std::string text);

  // Delivers what was queued before the call; messages sent meanwhile wait
  // for the next one. Main thread, with a player running.
  static void DeliverPending();
  // Drops every queued message (the world they were meant for is gone).
  static void Clear();
};

}  // namespace moon::engine
