/*
 * Collects references from many threads for one drain. The mutex guards the entries, and each
 * change stores the new count in size_ before unlocking, so Empty can answer without the lock.
 */
#include "lua/runtime/LuaReleaseQueue.h"

#include <algorithm>

namespace moon::lua {

bool LuaReleaseQueue::Push(std::int32_t reference, std::string name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Tested under the lock that Close holds, so no entry can slip in after Close has cleared the
  // list.
  if (!open_.load(std::memory_order_relaxed)) return false;
  entries_.push_back({reference, std::move(name)});
  size_.store(entries_.size(), std::memory_order_release);
  return true;
}

bool LuaReleaseQueue::Remove(std::int32_t reference) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [reference](const Entry& entry) { return entry.reference == reference; });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  size_.store(entries_.size(), std::memory_order_release);
  return true;
}

std::vector<LuaReleaseQueue::Entry> LuaReleaseQueue::TakeAll() {
  std::vector<Entry> taken;
  std::lock_guard<std::mutex> lock(mutex_);
  // Swapping keeps the lock short; entries pushed later wait for the next TakeAll.
  taken.swap(entries_);
  size_.store(0, std::memory_order_release);
  return taken;
}

std::size_t LuaReleaseQueue::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

void LuaReleaseQueue::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  open_.store(false, std::memory_order_relaxed);
  entries_.clear();
  size_.store(0, std::memory_order_release);
}

}  // namespace moon::lua
