#include "engine/runtime/Screen.h"

#include <atomic>

namespace moon::engine {

namespace {
std::atomic<int> sleepTimeoutValue{Screen::kSystemSetting};
}

int Screen::sleepTimeout() { return sleepTimeoutValue.load(); }
void Screen::SetSleepTimeout(int value) { sleepTimeoutValue.store(value); }

}  // namespace moon::engine
