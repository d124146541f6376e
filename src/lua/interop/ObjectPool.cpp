/*
 * Stores objects in a vector of nodes addressed by index and threads the freed nodes into a linked
 * list through their next fields, with node 0 as its head. Add pops that list before it grows the
 * vector, Remove pushes onto it, and Destroy leaves its node off it. The node's state gates
 * Remove, Destroy and Replace, while the two getters check only the range.
 */
#include "lua/interop/ObjectPool.h"

#include <utility>

#include "core/Boxed.h"
#include "core/Exception.h"

namespace moon::lua {

ObjectPool::ObjectPool() {
  nodes_.reserve(kInitialCapacity);
  // The order of these two pushes fixes indices 0 and 1, so the first Add returns 2.
  nodes_.push_back({0, State::Reserved, nullptr});           // head
  nodes_.push_back({kNullIndex, State::Reserved, nullptr});  // the null object
}

std::int32_t ObjectPool::Add(std::shared_ptr<core::Object> object) {
  if (cleared_) throw core::NullReferenceError("the object pool has been cleared");
  const std::int32_t free = nodes_[0].next;
  if (free != 0) {
    // With the head at 7 and node 7 linking to 4, this returns 7 and leaves 4 as the head.
    Node& node = nodes_[free];
    nodes_[0].next = node.next;
    node.next = free;
    node.state = State::InUse;
    node.object = std::move(object);
    return free;
  }
  const auto index = static_cast<std::int32_t>(nodes_.size());
  if (index == INT32_MAX) throw core::InvalidOperationError("the object pool is full");
  nodes_.push_back({index, State::InUse, std::move(object)});
  return index;
}

std::shared_ptr<core::Object> ObjectPool::TryGet(std::int32_t index) const {
  if (!InRange(index)) return core::Box(false);
  return nodes_[index].object;
}

std::shared_ptr<core::Object> ObjectPool::GetAt(std::int32_t index) const {
  if (!InRange(index)) return nullptr;
  return nodes_[index].object;
}

std::shared_ptr<core::Object> ObjectPool::Remove(std::int32_t index) {
  if (!InUse(index)) return nullptr;
  Node& node = nodes_[index];
  // The object goes to the caller, so its destructor can run only after the node is back on the
  // free list.
  std::shared_ptr<core::Object> object = std::move(node.object);
  node.object = nullptr;
  node.state = State::Free;
  node.next = nodes_[0].next;
  nodes_[0].next = index;
  return object;
}

std::shared_ptr<core::Object> ObjectPool::Destroy(std::int32_t index) {
  if (!InUse(index)) return nullptr;
  Node& node = nodes_[index];
  std::shared_ptr<core::Object> object = std::move(node.object);
  node.object = nullptr;
  node.state = State::Retired;
  return object;
}

std::shared_ptr<core::Object> ObjectPool::Replace(std::int32_t index, std::shared_ptr<core::Object> object) {
  if (!InUse(index)) return nullptr;
  return std::exchange(nodes_[index].object, std::move(object));
}

void ObjectPool::Clear() {
  // The objects' destructors run after the pool is already empty, so one
  // that reaches back into it finds a consistent (cleared) pool.
  std::vector<Node> dropped;
  dropped.swap(nodes_);
  cleared_ = true;
}

}  // namespace moon::lua
