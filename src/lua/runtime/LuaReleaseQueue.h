// LuaReleaseQueue: the registry references that handle destructors gave up,
// waiting for the main thread. It outlives its VM (every handle shares it),
// so a destructor on any thread can queue without touching the VM or its Lua
// state; once the VM has closed, nothing is queued any more.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace moon::lua {

class LuaReleaseQueue {
 public:
  struct Entry {
    std::int32_t reference;
    std::string name;  // empty when the handle had none
  };

  // Any thread. False (nothing queued) once the VM has closed.
  bool Push(std::int32_t reference, std::string name);
  // Drops the first entry with `reference`; false when there is none.
  bool Remove(std::int32_t reference);
  // Takes every entry, in queue order.
  std::vector<Entry> TakeAll();
  // A lock-free hint for the per-frame drain; exact under the lock only.
  bool Empty() const { return size_.load(std::memory_order_acquire) == 0; }
  std::size_t Size() const;

  // The VM is closing: entries are dropped and later pushes refused.
  void Close();
  // Main-thread read of whether the VM is still open (the VM writes it on
  // the main thread; other threads only ever read it under the lock).
  bool IsOpen() const { return open_.load(std::memory_order_relaxed); }

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::atomic<std::size_t> size_{0};
  std::atomic<bool> open_{true};
};

}  // namespace moon::lua
