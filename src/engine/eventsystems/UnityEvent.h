// UnityEvent: a list of listeners called in the order added. A listener
// added or removed while the event runs takes effect from the next Invoke;
// an exception from one listener is logged and the rest still run.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/log/Debug.h"

namespace moon::engine {

template <typename... Args>
class UnityEvent {
 public:
  using Listener = std::function<void(Args...)>;
  // Tells listeners apart, since functions do not compare.
  using ListenerId = std::uint64_t;
  // What a listener stands for when the caller's functions compare by
  // identity (a script function: its VM and reference); a null scope is
  // no key.
  struct ListenerKey {
    const void* scope = nullptr;
    std::int64_t id = 0;
    bool operator==(const ListenerKey&) const = default;
  };

  ListenerId AddListener(Listener listener, ListenerKey key = {}) {
    const ListenerId id = ++lastId_;
    listeners_.push_back({id, key, std::move(listener)});
    return id;
  }
  // Whether it was there.
  bool RemoveListener(ListenerId id) {
    return std::erase_if(listeners_, [id](const Entry& e) { return e.id == id; }) > 0;
  }
  // Removes every listener added under `key`; whether there was one.
  bool RemoveListener(ListenerKey key) {
    if (!key.scope) return false;
    return std::erase_if(listeners_, [key](const Entry& e) { return e.key == key; }) > 0;
  }
  void RemoveAllListeners() { listeners_.clear(); }
  int GetListenerCount() const { return static_cast<int>(listeners_.size()); }

  void Invoke(Args... args) const {
    if (listeners_.empty()) return;
    const std::vector<Entry> snapshot = listeners_;
    for (const Entry& e : snapshot) {
      try {
        e.fn(args...);
      } catch (const std::exception& ex) {
        Debug::LogError(std::string("event listener: ") + ex.what());
      }
    }
  }

 private:
  struct Entry {
    ListenerId id;
    ListenerKey key;
    Listener fn;
  };
  std::vector<Entry> listeners_;
  ListenerId lastId_ = 0;
};

}  // namespace moon::engine
