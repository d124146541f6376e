#include "platform/plugin/RuntimePlatform.h"

#include <atomic>

namespace moon::platform {

namespace {
std::atomic<RuntimePlatform> current{RuntimePlatform::LinuxPlayer};
}

RuntimePlatform CurrentPlatform() { return current.load(); }
void SetCurrentPlatform(RuntimePlatform platform) { current.store(platform); }

}  // namespace moon::platform
