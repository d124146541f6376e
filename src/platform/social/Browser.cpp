/*
 * Keeps a process-wide log of opened URLs and one handler, both guarded by a single mutex; the
 * handler is copied out and run only after the lock is released, so it may call back into these
 * functions.
 */
#include "platform/social/Browser.h"

#include <mutex>

namespace moon::platform {

namespace {
std::mutex mutex;
std::vector<std::string> opened;
std::function<void(const std::string&)> user;
}  // namespace

void Browser::OpenUrl(const std::string& url) {
  std::function<void(const std::string&)> current;
  {
    std::lock_guard lock(mutex);
    opened.push_back(url);
    current = user;
  }
  if (current) current(url);
}

void Browser::SetUser(std::function<void(const std::string&)> value) {
  std::lock_guard lock(mutex);
  user = std::move(value);
}

std::vector<std::string> Browser::Opened() {
  std::lock_guard lock(mutex);
  return opened;
}

void Browser::Reset() {
  std::lock_guard lock(mutex);
  opened.clear();
  user = nullptr;
}

}  // namespace moon::platform
