/*
 * Keeps registrations and pay requests in one shared record behind a mutex, and answers both calls
 * with the same flag. Readers get copies made under the lock.
 */
#include "platform/pay/WXApi.h"

namespace moon::platform {
namespace {

struct Record {
  std::mutex mutex;
  std::vector<std::string> apps;
  std::vector<PayReq> requests;
  bool accepted = true;
};
Record& Shared() {
  static Record record;
  return record;
}

}  // namespace

bool WXApi::registerApp(const std::string& appId) {
  std::lock_guard lock(Shared().mutex);
  Shared().apps.push_back(appId);
  return Shared().accepted;
}

bool WXApi::sendReq(const PayReq& request) {
  std::lock_guard lock(Shared().mutex);
  Shared().requests.push_back(request);
  // A refused request has been recorded as well; the flag changes the answer, not what is kept.
  return Shared().accepted;
}

std::vector<std::string> WXApi::RegisteredApps() {
  std::lock_guard lock(Shared().mutex);
  return Shared().apps;
}

std::vector<PayReq> WXApi::SentRequests() {
  std::lock_guard lock(Shared().mutex);
  return Shared().requests;
}

void WXApi::SetAnswer(bool accepted) {
  std::lock_guard lock(Shared().mutex);
  Shared().accepted = accepted;
}

void WXApi::Reset() {
  std::lock_guard lock(Shared().mutex);
  Shared().apps.clear();
  Shared().requests.clear();
  // Accepting is restored too, so a refusal set earlier does not carry over.
  Shared().accepted = true;
}

}  // namespace moon::platform
