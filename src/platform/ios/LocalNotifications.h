// LocalNotifications: the stand-in of iOS's notification services. It
// records what the game asks of them (the registration with its type mask,
// notifications scheduled and presented, the cancels and clears) and keeps
// the scheduled list as the system would. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/DateTime.h"

namespace moon::platform::ios {

struct LocalNotification {
  core::DateTime fireDate{};
  std::string alertAction;
  std::string alertBody;
  int applicationIconBadgeNumber = 0;
  bool hasAction = false;
  std::string soundName;
};

inline constexpr const char* kDefaultSoundName = "UILocalNotificationDefaultSoundName";

class NotificationServices {
 public:
  NotificationServices() = delete;

  // The type mask: alert 4, badge 1, sound 2.
  static void RegisterForNotifications(int types);
  static void ScheduleLocalNotification(const LocalNotification& notification);
  static void PresentLocalNotificationNow(const LocalNotification& notification);
  static void CancelAllLocalNotifications();
  static void ClearLocalNotifications();

  // What the system holds and what it was asked.
  static std::vector<LocalNotification> ScheduledLocalNotifications();
  static std::vector<LocalNotification> Presented();
  static std::vector<int> Registrations();
  // "register", "schedule", "present", "cancelAll", "clear", in call order.
  static std::vector<std::string> Calls();
  static void Reset();
};

}  // namespace moon::platform::ios
