// Push registration from a script against the notification plug-in: the
// badge and registration calls, the device token reaching the script's
// callback, and one log line per event however often Init ran.
#include <gtest/gtest.h>

#include "platform/plugin/NotificationPlugin.h"
#include "sdk/DiagnosticsTests.h"
#include "support/LogCapture.h"
#include "support/SdkVmTest.h"

namespace moon::sdk {
namespace {

using Plugin = platform::NotificationPlugin;
using platform::RuntimePlatform;

class DiagnosticsTestsTest : public test::SdkVmTest {
 protected:
  DiagnosticsTestsTest() { platform::SetCurrentPlatform(RuntimePlatform::IPhonePlayer); }
  ~DiagnosticsTestsTest() override {
    Plugin::Reset();
    DiagnosticsTests::callback.reset();
    platform::SetCurrentPlatform(RuntimePlatform::LinuxPlayer);
  }
  // Log lines that contain `text`.
  int Lines(const moon::test::LogCapture& log, const std::string& text) {
    int count = 0;
    for (const auto& m : log.messages) count += m.text.find(text) != std::string::npos;
    return count;
  }
};

TEST_F(DiagnosticsTestsTest, TheDeviceTokenReachesTheScript) {
  Plugin::AnswerRegistrationWith("token-abc");
  vm_.DoString("DiagnosticsTests.callback = record 'token' DiagnosticsTests.Init(nil)");
  EXPECT_TRUE(StepUntil([&] { return Text("return #got") != "0"; }));
  EXPECT_EQ(Got(), "token:token-abc");
  EXPECT_EQ(Plugin::Calls(), (std::vector<std::string>{"setBadgeCount 0", "registerForRemoteNotifications 7"}));
}

TEST_F(DiagnosticsTestsTest, InitTwiceLeavesOneHandlerPerEvent) {
  moon::test::LogCapture log;
  vm_.DoString("DiagnosticsTests.Init('unused') DiagnosticsTests.Init(nil)");
  for (int event = 0; event < Plugin::kEventCount; ++event) EXPECT_EQ(Plugin::HandlerCount(event), 1) << event;
  StepUntil([&] { return Lines(log, "remoteRegistrationSucceeded") == 2; });
  // Two registrations, each logged once, without the token itself.
  EXPECT_EQ(Lines(log, "remoteRegistrationSucceeded"), 2);
  EXPECT_EQ(Lines(log, "stand-in-device-token"), 0);
  Plugin::Deliver("smsComposerFinished", "sent");
  EXPECT_EQ(Lines(log, "smsComposerFinished: sent"), 1);
}

TEST_F(DiagnosticsTestsTest, EachPayloadIsLogged) {
  vm_.DoString("DiagnosticsTests.Init(nil)");
  moon::test::LogCapture log;
  Plugin::Deliver("twoFieldPromptFinished", R"(["first","second"])");
  Plugin::Deliver("pushIOCompleted", "");
  Plugin::Deliver("pushIOCompleted", "done");
  Plugin::Deliver("remoteNotificationReceived", R"({"aps":{"alert":{"body":"hi"},"badge":2}})");
  Plugin::Deliver("alertViewCancelled", "");
  EXPECT_EQ(Lines(log, "twoFieldPromptFinished: first, and: second"), 1);
  EXPECT_EQ(Lines(log, "pushIOCompleted without a text"), 1);
  EXPECT_EQ(Lines(log, "pushIOCompleted: done"), 1);
  EXPECT_EQ(Lines(log, R"({"aps":{"alert":{"body":"hi"},"badge":2}})"), 1);
  EXPECT_EQ(Lines(log, "alertViewCancelled"), 1);
  // A registration without a callback only logs; a failure never calls it.
  vm_.DoString("DiagnosticsTests.callback = nil");
  EXPECT_NO_THROW(Plugin::Deliver("remoteRegistrationSucceeded", "t"));
  vm_.DoString("DiagnosticsTests.callback = record 'token'");
  Plugin::Deliver("remoteRegistrationFailed", "no network");
  EXPECT_EQ(Got(), "");
  EXPECT_EQ(Lines(log, "remoteRegistrationFailed: no network"), 1);
}

TEST_F(DiagnosticsTestsTest, OffTheIPhoneNothingIsRegistered) {
  platform::SetCurrentPlatform(RuntimePlatform::Android);
  vm_.DoString("DiagnosticsTests.callback = record 'token' DiagnosticsTests.Init(nil)");
  for (int i = 0; i < 5; ++i) Step();
  EXPECT_TRUE(Plugin::Calls().empty());
  EXPECT_EQ(Got(), "");
}

}  // namespace
}  // namespace moon::sdk
