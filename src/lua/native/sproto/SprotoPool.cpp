/*
 * Hands out zeroed memory from a list of malloc blocks that are all freed together.
 */
#include "lua/native/sproto/SprotoPool.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace moon::lua::native {

struct SprotoPool::Block {
  Block* next;
  // Keeps the payload that follows 8-byte aligned.
  alignas(8) char payload[1];
};

SprotoPool::~SprotoPool() { Release(); }

void* SprotoPool::Allocate(std::size_t size) {
  // Rounding each size, 13 to 16 for instance, keeps current_ aligned for the next request.
  size = (size + 7) & ~static_cast<std::size_t>(7);
  if (size == 0) size = 8;
  if (size > left_) {
    // A large request leaves current_ and left_ alone, so the shared block keeps serving small
    // ones. A small request that does not fit gives up the rest of the old block, at most 240
    // bytes.
    const bool large = size >= kLargeRequest;
    const std::size_t payload = large ? size : kBlockSize;
    auto* block = static_cast<Block*>(std::malloc(offsetof(Block, payload) + payload));
    if (block == nullptr) return nullptr;
    block->next = blocks_;
    blocks_ = block;
    if (large) {
      std::memset(block->payload, 0, size);
      return block->payload;
    }
    current_ = block->payload;
    left_ = kBlockSize;
  }
  void* result = current_;
  current_ += size;
  left_ -= size;
  std::memset(result, 0, size);
  return result;
}

void SprotoPool::Release() {
  while (blocks_ != nullptr) {
    Block* next = blocks_->next;
    std::free(blocks_);
    blocks_ = next;
  }
  current_ = nullptr;
  left_ = 0;
}

}  // namespace moon::lua::native
