/*
 * Holds by-name messages in a mutex-guarded queue until they are handed to game objects. Send
 * appends under the lock, DeliverPending takes the whole queue at once and works through it, and
 * Clear drops what is waiting.
 */
#include "engine/scene/NativeMessages.h"

#include <mutex>
#include <vector>

#include "engine/log/Debug.h"
#include "engine/scene/GameObject.h"

namespace moon::engine {

namespace {

struct Message {
  std::string object;
  std::string method;
  std::string text;
};

struct Queue {
  std::mutex mutex;
  std::vector<Message> messages;
};

Queue& TheQueue() {
  static Queue queue;
  return queue;
}

}  // namespace

void NativeMessages::Send(std::string objectName, std::string methodName, std::string text) {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> lock(q.mutex);
  q.messages.push_back({std::move(objectName), std::move(methodName), std::move(text)});
}

void NativeMessages::DeliverPending() {
  std::vector<Message> batch;
  {
    Queue& q = TheQueue();
    std::lock_guard<std::mutex> lock(q.mutex);
    // The swap empties the queue in one short step. Delivery then runs unlocked, because a
    // receiver that calls Send would otherwise lock a mutex its own thread already holds.
    batch.swap(q.messages);
  }
  for (const Message& m : batch) {
    auto target = GameObject::Find(m.object);
    if (!target) {
      Debug::LogWarning("SendMessage: object " + m.object + " not found!");
      continue;
    }
    target->SendMessage(m.method, core::Variant(m.text));
  }
}

void NativeMessages::Clear() {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> lock(q.mutex);
  q.messages.clear();
}

}  // namespace moon::engine
