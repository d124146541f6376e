// The order bridge driven from a script: eight texts in, the order signed
// with the merchant key of the settings (never the script's) and handed to
// the Alipay SDK stand-in.
#include <gtest/gtest.h>

#include <cstdlib>

#include "SignedOrder.h"
#include "TestKeys.h"
#include "bindings/support/BoundVmTest.h"
#include "platform/pay/AlipaySDK.h"
#include "platform/pay/DeviceLog.h"
#include "sdk/bindings/SdkBindings.h"
#include "sdk/native/RSADataVerifier.h"

namespace moon::sdk {
namespace {

class AlipayOrderBridgeTest : public bindings::test::BoundVmTest {
 protected:
  // The key setting comes from the environment, read once per process.
  static void SetUpTestSuite() {
    keys_ = test::MakeTestKeys();
    ::setenv("MOON_ALIPAY_PRIVATE_KEY", keys_.privateBody.c_str(), 1);
  }
  AlipayOrderBridgeTest() : BoundVmTest("") {
    BindSdk(vm_.GetRegistrar());
    platform::AlipaySDK::defaultService().Reset();
    platform::DeviceLog::Clear();
  }
  ~AlipayOrderBridgeTest() override { platform::AlipaySDK::defaultService().Reset(); }

  static inline test::TestKeys keys_;
};

TEST_F(AlipayOrderBridgeTest, ScriptPaymentIsSignedWithTheKeyOfTheSettings) {
  const test::TestKeys scriptKey = test::MakeTestKeys();
  vm_.DoString("AlipayOrderBridge.Pay('2088', 'shop@example.com', '" + scriptKey.privateBody +
               "', 'https://pay.example.com/n', 'T1', 'Gems', nil, '6.00')");
  auto calls = platform::AlipaySDK::defaultService().Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].order.rfind("partner=\"2088\"&seller_id=\"shop@example.com\"&out_trade_no=\"T1\""
                                 "&subject=\"Gems\"&body=\"\"&total_fee=\"6.00\"",
                                 0),
            0u)
      << calls[0].order;

  // The same order signed directly with the settings' key: the same string.
  vm_.DoString("AlipayOrderBridge.Pay('2088', 'shop@example.com', nil, 'https://pay.example.com/n', 'T1', 'Gems', "
               "nil, '6.00')");
  calls = platform::AlipaySDK::defaultService().Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].order, calls[1].order);
  const test::SignedOrder parts = test::SplitSignedOrder(calls[0].order);
  EXPECT_TRUE(RSADataVerifier(keys_.publicBody).verifyString(parts.orderSpec, parts.signature));
  for (const std::string& line : platform::DeviceLog::Lines()) {
    EXPECT_EQ(line.find(keys_.privateBody.substr(0, 40)), std::string::npos);
    EXPECT_EQ(line.find(scriptKey.privateBody.substr(0, 40)), std::string::npos);
  }
  vm_.DoString("AlipayOrderBridge.EmptyStub()");
  EXPECT_EQ(platform::AlipaySDK::defaultService().Calls().size(), 2u);
}

TEST_F(AlipayOrderBridgeTest, PayTakesExactlyEightTexts) {
  EXPECT_NE(ErrorOf("AlipayOrderBridge.Pay('a', 'b', 'c', 'd', 'e', 'f', 'g')"), "");
  EXPECT_NE(ErrorOf("AlipayOrderBridge.Pay('a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i')"), "");
  EXPECT_NE(ErrorOf("AlipayOrderBridge.Pay('a', 'b', 'c', 'd', 'e', 'f', 'g', {})"), "");
  EXPECT_TRUE(platform::AlipaySDK::defaultService().Calls().empty());
}

}  // namespace
}  // namespace moon::sdk
