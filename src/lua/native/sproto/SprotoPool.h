// SprotoPool: the arena that owns everything of one schema, released at once.
#pragma once

#include <cstddef>

namespace moon::lua::native {

// Small requests are carved out of shared blocks; large ones get a block of
// their own. Every block sits on one list, so release is a single walk.
class SprotoPool {
 public:
  SprotoPool() = default;
  ~SprotoPool();
  SprotoPool(const SprotoPool&) = delete;
  SprotoPool& operator=(const SprotoPool&) = delete;

  // Zero-filled memory aligned to 8 bytes, or nullptr when out of memory.
  void* Allocate(std::size_t size);
  // Frees every block; the pool can be used again afterwards.
  void Release();

 private:
  struct Block;

  static constexpr std::size_t kBlockSize = 1000;
  static constexpr std::size_t kLargeRequest = kBlockSize / 4;

  Block* blocks_ = nullptr;    // every block, newest first
  char* current_ = nullptr;    // free space of the shared block in use
  std::size_t left_ = 0;
};

}  // namespace moon::lua::native
