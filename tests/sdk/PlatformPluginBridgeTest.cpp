// The plug-in bridge from a script: the call that reaches the plug-in, the
// proxies it releases, the code's range, and each kind of result routed by
// the receiver to the script's three functions.
#include <gtest/gtest.h>

#include "platform/plugin/JavaBridge.h"
#include "platform/plugin/PlatformPluginStandIn.h"
#include "sdk/PlatformPluginBridge.h"
#include "sdk/PluginResultReceiver.h"
#include "support/LogCapture.h"
#include "support/SdkVmTest.h"

namespace moon::sdk {
namespace {

using platform::RuntimePlatform;
using platform::java::JavaValue;

class PlatformPluginBridgeTest : public test::SdkVmTest {
 protected:
  ~PlatformPluginBridgeTest() override {
    platform::PlatformPluginStandIn::Join();
    platform::java::JavaVm::Reset();
    platform::SetCurrentPlatform(RuntimePlatform::LinuxPlayer);
  }
  void InitFunctions() { vm_.DoString("PlatformPluginBridge.Init(record 'A', record 'B', record 'C')"); }
  std::shared_ptr<PluginResultReceiver> Receiver() {
    auto object = PlatformPluginBridge::ReceiverObject();
    return object ? object->GetComponent<PluginResultReceiver>() : nullptr;
  }
};

// Declared first: the bridge's functions live for the whole run.
TEST_F(PlatformPluginBridgeTest, AResultBeforeInitReachesNoFunction) {
  EXPECT_NO_THROW(PlatformPluginBridge::OnResultA("early"));
  EXPECT_NO_THROW(PlatformPluginBridge::OnResultB("early"));
  EXPECT_EQ(Got(), "");
}

TEST_F(PlatformPluginBridgeTest, InitTwiceMakesOneReceiverAndKeepsTheSecondFunctions) {
  vm_.DoString("PlatformPluginBridge.Init(record 'first', nil, nil)");
  auto first = PlatformPluginBridge::ReceiverObject();
  ASSERT_NE(first, nullptr);
  InitFunctions();
  EXPECT_EQ(PlatformPluginBridge::ReceiverObject(), first);
  EXPECT_EQ(first->name(), PlatformPluginBridge::kReceiverObject);
  PlatformPluginBridge::OnResultA("x");
  EXPECT_EQ(Got(), "A:x");
}

TEST_F(PlatformPluginBridgeTest, TheReceiverRoutesEachKindOfResult) {
  InitFunctions();
  struct Case {
    const char* message;
    const char* got;
  };
  const Case cases[] = {
      {R"({"code":"1","message":"m","number":"4","detail":"d","payload":"the result","info":"i"})", "A:the result"},
      {R"({"code":2,"payload":"unused"})", "B:2"},
      {R"({"code":"3"})", "C:3"},
      // No code: the code text 0 to B (and an unlisted-code error line).
      {R"({"info":"why"})", "B:0"},
      {R"({"code":"7"})", "B:7"},
      // A key that cannot be read: the error text to B, then the result by its code.
      {R"({"number":"four","code":"3"})", "B:plugin result unreadable|C:3"},
      {R"({"code":null})", "B:plugin result unreadable|B:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Receiver()->OnPluginMessage(c.message);
    EXPECT_EQ(Got(), c.got);
  }
}

TEST_F(PlatformPluginBridgeTest, UnlistedCodesAndBadMessages) {
  InitFunctions();
  moon::test::LogCapture log;
  Receiver()->OnPluginMessage(R"({"code":"1","number":"12","payload":"p","info":"kept"})");
  Got();
  // Not JSON: an error, nothing forwarded, the record keeps its values.
  EXPECT_ANY_THROW(Receiver()->OnPluginMessage("{not json"));
  EXPECT_EQ(Receiver()->record().number, 12);
  // JSON but not an object: ignored, the receiver still works afterwards.
  Receiver()->OnPluginMessage("null");
  EXPECT_EQ(Got(), "");
  Receiver()->OnPluginMessage(R"({"code":"9","info":"the reason"})");
  EXPECT_EQ(Got(), "B:9");
  bool unlisted = false;
  for (const auto& m : log.messages) unlisted = unlisted || m.text.find("unlisted code 9: the reason") != std::string::npos;
  EXPECT_TRUE(unlisted);
  EXPECT_EQ(Receiver()->GetValue("info"), "the reason");
  EXPECT_EQ(Receiver()->GetValue("absent"), "");
  // The payload of a result is not written to the log.
  for (const auto& m : log.messages) EXPECT_EQ(m.text.find("\"p\""), std::string::npos) << m.text;
}

TEST_F(PlatformPluginBridgeTest, TheCallReachesThePluginAndReleasesEveryProxy) {
  platform::SetCurrentPlatform(RuntimePlatform::Android);
  platform::PlatformPluginStandIn::Install(PlatformPluginBridge::kReceiverObject, PlatformPluginBridge::kReceiverMethod);
  vm_.DoString("PlatformPluginBridge.CallStatic(65535, 'first', 2)");
  const auto calls = platform::PlatformPluginStandIn::Calls();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].size(), 3u);
  EXPECT_EQ(std::get<std::string>(calls[0][0]), "first");
  EXPECT_EQ(std::get<double>(calls[0][1]), 65535.0);
  EXPECT_EQ(std::get<double>(calls[0][2]), 2.0);
  EXPECT_EQ(platform::java::JavaVm::LiveProxies(), 0);

  // A plug-in that is missing: the error reaches the script, no proxy stays.
  platform::java::JavaVm::Reset();
  const std::string error = ErrorOf("PlatformPluginBridge.CallStatic(1, nil, nil)");
  EXPECT_NE(error.find("ClassNotFoundException"), std::string::npos) << error;
  EXPECT_EQ(platform::java::JavaVm::LiveProxies(), 0);
}

TEST_F(PlatformPluginBridgeTest, ThePluginsAnswerFromItsThreadReachesTheScriptNextFrame) {
  platform::SetCurrentPlatform(RuntimePlatform::Android);
  platform::PlatformPluginStandIn::Install(PlatformPluginBridge::kReceiverObject, PlatformPluginBridge::kReceiverMethod);
  InitFunctions();
  platform::PlatformPluginStandIn::AnswerWith(R"({"code":"1","payload":"paid"})");
  vm_.DoString("PlatformPluginBridge.CallStatic(3, 'order', nil)");
  platform::PlatformPluginStandIn::Join();
  EXPECT_EQ(Got(), "");
  Step();
  EXPECT_EQ(Got(), "A:paid");
  platform::PlatformPluginStandIn::AnswerWith(R"({"code":"3"})");
  vm_.DoString("PlatformPluginBridge.CallStatic(4, 'again', nil)");
  platform::PlatformPluginStandIn::Join();
  Step();
  EXPECT_EQ(Got(), "C:3");
}

TEST_F(PlatformPluginBridgeTest, TheCodeMustBeAnIntegerFrom0To65535) {
  platform::SetCurrentPlatform(RuntimePlatform::Android);
  platform::PlatformPluginStandIn::Install(PlatformPluginBridge::kReceiverObject, PlatformPluginBridge::kReceiverMethod);
  for (const char* code : {"65536", "-1", "1.5", "0/0"}) {
    SCOPED_TRACE(code);
    EXPECT_NE(ErrorOf(std::string("PlatformPluginBridge.CallStatic(") + code + ", 'a', 'b')").find("0 to 65535"),
              std::string::npos);
  }
  vm_.DoString("PlatformPluginBridge.CallStatic(0, 'a', 'b')");
  EXPECT_EQ(platform::PlatformPluginStandIn::Calls().size(), 1u);
}

TEST_F(PlatformPluginBridgeTest, WithoutJavaTheCallDoesNothing) {
  platform::PlatformPluginStandIn::Install(PlatformPluginBridge::kReceiverObject, PlatformPluginBridge::kReceiverMethod);
  vm_.DoString("PlatformPluginBridge.CallStatic(5, 'a', 'b')");
  EXPECT_TRUE(platform::PlatformPluginStandIn::Calls().empty());
  EXPECT_TRUE(platform::java::JavaVm::Calls().empty());
}

}  // namespace
}  // namespace moon::sdk
