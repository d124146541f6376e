/*
 * Ignores the path and counts calls in one process-wide atomic, so repeated calls for one file add
 * up.
 */
#include "engine/runtime/Device.h"

#include <atomic>

namespace moon::engine {

namespace {
std::atomic<int> flagged{0};
}  // namespace

void Device::SetNoBackupFlag(const std::string& path) {
  (void)path;
  flagged.fetch_add(1, std::memory_order_relaxed);
}

int Device::NoBackupFlagCount() { return flagged.load(std::memory_order_relaxed); }

}  // namespace moon::engine
