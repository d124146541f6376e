// ObjectPool: the index pool behind object userdata. Lua holds 32-bit
// indices; the pool holds the objects. Index 0 is never valid, 1 is the null
// object, live objects get 2 and up; freed indices are reused last in, first
// out, and destroyed indices are retired for good.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Object.h"

namespace moon::lua {

class ObjectPool {
 public:
  static constexpr std::int32_t kNullIndex = 1;
  static constexpr std::size_t kInitialCapacity = 1024;

  ObjectPool();

  // The most recently freed index, else a new one at the end. Throws
  // NullReferenceError once the pool has been cleared.
  std::int32_t Add(std::shared_ptr<core::Object> object);
  // The object at `index`: null for index 1 and for a freed or retired
  // entry; a boxed false for an index out of range (0, negative, >= count).
  std::shared_ptr<core::Object> TryGet(std::int32_t index) const;
  // As TryGet, but null when out of range.
  std::shared_ptr<core::Object> GetAt(std::int32_t index) const;
  // No reference count traffic, for the call path: the object while the
  // pool holds it, else null.
  core::Object* Peek(std::int32_t index) const noexcept {
    if (!InRange(index)) return nullptr;
    return nodes_[static_cast<std::size_t>(index)].object.get();
  }
  // Takes the object out and frees the index for reuse. Only an entry in use
  // is freed, so an index is never on the free list twice and 1 and retired
  // indices never get there; for any other index: null, nothing changes.
  std::shared_ptr<core::Object> Remove(std::int32_t index);
  // Takes the object out and retires the index: it is never handed out
  // again. Entries not in use: null, nothing changes.
  std::shared_ptr<core::Object> Destroy(std::int32_t index);
  // Stores `object` in an entry in use and returns the previous one; other
  // indices: null, nothing stored.
  std::shared_ptr<core::Object> Replace(std::int32_t index, std::shared_ptr<core::Object> object);
  // Drops every entry; the pool is not used afterwards.
  void Clear();

  // Entries in the list, the head and index 1 included.
  std::int32_t Count() const { return static_cast<std::int32_t>(nodes_.size()); }
  bool InRange(std::int32_t index) const { return index >= 1 && index < Count(); }
  // True for an index handed out by Add and neither freed nor retired since.
  bool InUse(std::int32_t index) const { return InRange(index) && nodes_[index].state == State::InUse; }

 private:
  enum class State : std::uint8_t { Reserved, InUse, Free, Retired };
  struct Node {
    std::int32_t next;  // free-list link
    State state;
    std::shared_ptr<core::Object> object;
  };

  std::vector<Node> nodes_;  // nodes_[0] is the head: its next is the first free index (0 = none)
  bool cleared_ = false;
};

}  // namespace moon::lua
