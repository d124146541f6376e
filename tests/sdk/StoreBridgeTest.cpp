// The store purchase bridge driven from a script against the store
// stand-in: the stand-in answers through the engine's by-name messages, so
// each answer arrives on the next frame. The binary runs once with the
// RuntimePlatform setting at its default (LinuxPlayer) and once as iOS.
#include <gtest/gtest.h>

#include "bindings/support/BoundVmTest.h"
#include "platform/plugin/RuntimePlatform.h"
#include "platform/store/StoreKit.h"
#include "sdk/SdkEventBridge.h"
#include "sdk/PlatformMessages.h"
#include "sdk/SdkFacade.h"
#include "sdk/StoreKitBinding.h"
#include "sdk/bindings/SdkBindings.h"
#include "support/LogCapture.h"

namespace moon::sdk {
namespace {

// The script side keeps two global lists, one for receipts and one for failure texts. joined()
// puts '|' between entries, so one string comparison checks the contents, the number and the
// order: two failures read as "user cancelled|no network", and an empty list reads as "".
constexpr const char* kPrelude = R"(
  done, failed = {}, {}
  function onDone(receipt) done[#done + 1] = receipt end
  function onFailed(text) failed[#failed + 1] = text end
  function joined(list) return table.concat(list, '|') end
)";

// Asks for the platform at run time, so one binary serves both passes and each fixture decides in
// SetUp whether its tests run.
bool OnApplePlatform() {
  return platform::IsApplePlatform(platform::CurrentPlatform());
}

class StoreBridgeTest : public bindings::test::BoundVmTest {
 protected:
  StoreBridgeTest() : BoundVmTest(kPrelude) {
    ApplyPlatformSetting();
    BindSdk(vm_.GetRegistrar());
    // The store is one shared object for the whole process. Tests compare its complete call list,
    // so each must start with an empty one.
    Store().Reset();
    Store().SetProducts({{"gems.small", "Small", "10 gems", "0.99", "USD"},
                         {"gems.large", "Large", "100 gems", "7.99", "USD"}});
  }
  // The two functions and the bridge are statics that outlive the fixture. This body runs before
  // the base class is destroyed, so they are let go while the script VM in the base still exists.
  ~StoreBridgeTest() override {
    SdkEventBridge::Instance().ResetForTests();
    SdkFacade::functionA.reset();
    SdkFacade::functionB.reset();
    SdkFacade::bridge = nullptr;
    Store().Reset();
  }
  // The skip sits in SetUp, where it keeps the test body from running. The constructor and
  // destructor still run for a skipped test.
  void SetUp() override {
    if (!OnApplePlatform()) GTEST_SKIP() << "the store flows run in the iOS pass";
  }

  static platform::StoreKit& Store() { return platform::StoreKit::Shared(); }
  std::string Text(const std::string& chunk) { return (*vm_.DoString(chunk))[0].ToString(); }
  // Joins name and argument with a colon, so a call without an argument keeps a bare colon at its
  // end, as in "canMakePayments:".
  std::vector<std::string> CallNames() {
    std::vector<std::string> names;
    for (const auto& call : Store().Calls()) names.push_back(call.name + ":" + call.argument);
    return names;
  }
  // Matches the whole message, not a part of it. Tests that know only a fragment of the text
  // search log_.messages themselves.
  static bool Logged(const test::LogCapture& log, const std::string& text) {
    for (const auto& m : log.messages)
      if (m.text == text) return true;
    return false;
  }
  void Init() { vm_.DoString("SdkFacade.Init(onDone, onFailed, {'gems.small', 'gems.large'}, 'unused')"); }

  test::LogCapture log_;
};

TEST_F(StoreBridgeTest, PurchaseReachesTheScriptWithItsReceiptOnALaterFrame) {
  Init();
  // The store is asked whether payments are possible before the products are requested, and the
  // identifiers go out as one comma-separated argument in the script's order.
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"canMakePayments:", "requestProductData:gems.small,gems.large"}));
  player_.Step();
  EXPECT_TRUE(Logged(log_, "StoreKit products received: 2"));

  // Script numbers count from one: 2 becomes index 1 in the list given to Init, which is
  // gems.large.
  vm_.DoString("SdkFacade.Invoke(2)");
  EXPECT_EQ(CallNames().back(), "purchaseProduct:gems.large x 1");
  EXPECT_EQ(Text("return joined(done)"), "");  // the store answers on the next frame
  player_.Step();
  EXPECT_EQ(Text("return joined(done)"), platform::StoreKit::ReceiptFor("gems.large", "10000001"));
  EXPECT_EQ(Text("return joined(failed)"), "");
}

TEST_F(StoreBridgeTest, CancelledAndFailedPurchasesReachTheSecondFunction) {
  Init();
  Store().SetPurchaseOutcome(platform::StoreKit::Outcome::Cancelled, "user cancelled");
  vm_.DoString("SdkFacade.Invoke(1)");
  player_.Step();
  EXPECT_TRUE(Logged(log_, "StoreKit purchase cancelled: user cancelled"));
  Store().SetPurchaseOutcome(platform::StoreKit::Outcome::Failed, "no network");
  vm_.DoString("SdkFacade.Invoke(1)");
  player_.Step();
  EXPECT_EQ(Text("return joined(failed)"), "user cancelled|no network");
  // A cancelled purchase leaves a log line with its text, a failed one leaves none in this
  // wording. Both texts still reach the script's second function, in order.
  EXPECT_FALSE(Logged(log_, "StoreKit purchase failed: no network"));
  EXPECT_EQ(Text("return joined(done)"), "");
}

TEST_F(StoreBridgeTest, ProductNumbersOutsideTheListBuyNothing) {
  Init();
  // The list has two entries, so the valid indexes are 0 and 1. Script numbers 0 and 3 turn into
  // -1 and 2, one step outside at either end.
  vm_.DoString("SdkFacade.Invoke(0); SdkFacade.Invoke(3)");
  EXPECT_TRUE(Logged(log_, "SdkEventBridge.Invoke: no product at index -1"));
  EXPECT_TRUE(Logged(log_, "SdkEventBridge.Invoke: no product at index 2"));
  vm_.DoString("SdkFacade.Invoke(1)");
  EXPECT_EQ(CallNames().back(), "purchaseProduct:gems.small x 1");
  // Two calls from Init plus one purchase make three, which shows that the two refused numbers
  // never reached the store.
  EXPECT_EQ(CallNames().size(), 3u);
}

TEST_F(StoreBridgeTest, SecondInitDeliversEachEventOnce) {
  Init();
  Init();
  vm_.DoString("SdkFacade.Invoke(1)");
  player_.Step();
  // If the second Init added its handlers to those of the first, one purchase would leave two
  // receipts here.
  EXPECT_EQ(Text("return #done"), "1");
}

TEST_F(StoreBridgeTest, DeviceThatCannotPaySubscribesNothingButKeepsTheProducts) {
  Store().SetCanMakePayments(false);
  Init();
  EXPECT_TRUE(Logged(log_, "SdkEventBridge.Init: this device cannot make payments"));
  // After the refusal no product request goes out. The identifiers are kept all the same, so
  // Invoke(2) below still sends a purchase, but its answer finds no handler and done stays empty.
  EXPECT_EQ(CallNames(), std::vector<std::string>{"canMakePayments:"});
  vm_.DoString("SdkFacade.Invoke(2)");
  EXPECT_EQ(CallNames().back(), "purchaseProduct:gems.large x 1");
  player_.Step();
  EXPECT_EQ(Text("return #done"), "0");
}

TEST_F(StoreBridgeTest, BadCallsFromScripts) {
  // Before any Init the facade only logs; before a successful Init the
  // bridge has no products, which is the script's error.
  vm_.DoString("SdkFacade.Invoke(1)");
  EXPECT_TRUE(Logged(log_, "SdkFacade.Invoke: the store bridge is not initialised"));
  vm_.DoString("SdkFacade.Init(onDone, onFailed, 'not a list')");
  EXPECT_TRUE(Logged(log_, "SdkEventBridge.Init: the products are not an array of strings"));
  // The failed Init has left a bridge behind, so Invoke now raises a script error where it only
  // logged before.
  EXPECT_NE(ErrorOf("SdkFacade.Invoke(1)").find("Init has not succeeded"), std::string::npos);
  vm_.DoString("SdkFacade.Init(onDone, onFailed, {'a', 2})");
  // One element that is no string spoils the whole list. The list is checked before the store is
  // asked anything, so even canMakePayments is missing from the calls.
  EXPECT_TRUE(Store().Calls().empty());
}

TEST_F(StoreBridgeTest, UnsetFunctionsAndFailingScriptsStayInTheirHandler) {
  vm_.DoString("SdkFacade.Init(nil, nil, {'gems.small'})");
  vm_.DoString("SdkFacade.Invoke(1)");
  player_.Step();
  // With both functions nil the purchase handler still runs and logs, and it skips the call into
  // the script.
  EXPECT_TRUE(Logged(log_, "StoreKit product purchased"));

  // A Lua error in the function goes back to the message dispatch, which logs it.
  vm_.DoString("SdkFacade.Init(function() error('grant failed') end, onFailed, {'gems.small'})");
  vm_.DoString("SdkFacade.Invoke(1)");
  player_.Step();
  bool reported = false;
  // Searched as a fragment, because Lua puts the position in the script in front of an error text.
  for (const auto& m : log_.messages) reported |= m.text.find("grant failed") != std::string::npos;
  EXPECT_TRUE(reported);
  // A purchase message without a transaction, with A set: a null-reference error, logged the same way.
  Store().Raise("productPurchased", "not json");
  player_.Step();
  reported = false;
  for (const auto& m : log_.messages) reported |= m.text.find("no transaction") != std::string::npos;
  EXPECT_TRUE(reported);
}

// The pass off the Apple platforms.
class StoreBridgeOffAppleTest : public StoreBridgeTest {
 protected:
  // Replaces the base's check with its opposite, so in a given pass the tests of one fixture run
  // and those of the other are skipped.
  void SetUp() override {
    if (OnApplePlatform()) GTEST_SKIP() << "this runs in the pass with the default platform";
  }
};

TEST_F(StoreBridgeOffAppleTest, NoPaymentsOffTheApplePlatforms) {
  Init();
  EXPECT_TRUE(Logged(log_, "SdkEventBridge.Init: this device cannot make payments"));
  // Off these platforms the store is not even asked, unlike a device that refuses payments, where
  // one canMakePayments call is recorded. The message raised next carries a usable receipt, so an
  // empty done list shows that nothing listens.
  EXPECT_TRUE(Store().Calls().empty());
  Store().Raise("productPurchased", "{\"base64EncodedTransactionReceipt\":\"r\"}");
  player_.Step();
  EXPECT_EQ(Text("return #done"), "0");
}

}  // namespace
}  // namespace moon::sdk
