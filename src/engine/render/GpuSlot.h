// GpuSlot: a GPU object the renderer keeps on behalf of an asset, and the
// asset version it was made from. The handle's deleter frees it.
#pragma once

#include <cstdint>
#include <memory>

namespace moon::engine {

struct GpuSlot {
  std::shared_ptr<void> handle;
  uint64_t version = 0;
};

}  // namespace moon::engine
