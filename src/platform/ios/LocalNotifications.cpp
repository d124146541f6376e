/*
 * Keeps one process-wide state, built on first use. Each request adds a word to the call log and,
 * except for a clear, also changes its own list. Readers get copies that later requests do not
 * alter.
 */
#include "platform/ios/LocalNotifications.h"

namespace moon::platform::ios {
namespace {

struct State {
  std::vector<LocalNotification> scheduled;
  std::vector<LocalNotification> presented;
  std::vector<int> registrations;
  std::vector<std::string> calls;
};

State& Shared() {
  static State state;
  return state;
}

}  // namespace

void NotificationServices::RegisterForNotifications(int types) {
  Shared().registrations.push_back(types);
  Shared().calls.emplace_back("register");
}

void NotificationServices::ScheduleLocalNotification(const LocalNotification& notification) {
  Shared().scheduled.push_back(notification);
  Shared().calls.emplace_back("schedule");
}

void NotificationServices::PresentLocalNotificationNow(const LocalNotification& notification) {
  Shared().presented.push_back(notification);
  Shared().calls.emplace_back("present");
}

// Empties only the scheduled list; the presented one stays. The call is logged even when nothing
// was scheduled.
void NotificationServices::CancelAllLocalNotifications() {
  Shared().scheduled.clear();
  Shared().calls.emplace_back("cancelAll");
}

void NotificationServices::ClearLocalNotifications() { Shared().calls.emplace_back("clear"); }

std::vector<LocalNotification> NotificationServices::ScheduledLocalNotifications() { return Shared().scheduled; }
std::vector<LocalNotification> NotificationServices::Presented() { return Shared().presented; }
std::vector<int> NotificationServices::Registrations() { return Shared().registrations; }
std::vector<std::string> NotificationServices::Calls() { return Shared().calls; }
// Assigning a fresh State empties all four lists at once, the call log included, so the reset
// leaves no entry of its own.
void NotificationServices::Reset() { Shared() = State{}; }

}  // namespace moon::platform::ios
