/*
 * Keeps one certificate callback behind a mutex and asks it whether to accept a connection.
 */
#include "engine/web/ServicePointManager.h"

#include <mutex>

namespace moon::engine {

namespace {
std::mutex mutex;
ServicePointManager::ValidationCallback installed;
}  // namespace

void ServicePointManager::SetServerCertificateValidationCallback(ValidationCallback callback) {
  std::lock_guard lock(mutex);
  installed = std::move(callback);
}

bool ServicePointManager::HasServerCertificateValidationCallback() {
  std::lock_guard lock(mutex);
  return static_cast<bool>(installed);
}

bool ServicePointManager::Accept(const std::string& url, SslPolicyErrors errors) {
  ValidationCallback callback;
  {
    // Only the copy is made under the lock; a callback that installs another one would otherwise
    // lock the same mutex twice.
    std::lock_guard lock(mutex);
    callback = installed;
  }
  return !callback || callback(url, errors);
}

}  // namespace moon::engine
