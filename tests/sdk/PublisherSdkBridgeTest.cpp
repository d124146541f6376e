// The publisher bridge from a script against the publisher's library built
// beside this test and loaded at run time: what each request hands the
// library, what each answer reports to the script, the platform gate, and
// the errors of a library that lacks an entry or does not load.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "core/Exception.h"
#include "engine/runtime/Application.h"
#include "platform/plugin/JavaBridge.h"
#include "platform/publisher/NativeLibrary.h"
#include "sdk/PublisherSdkBridge.h"
#include "support/LogCapture.h"
#include "support/SdkVmTest.h"

namespace moon::sdk {
namespace {

using platform::RuntimePlatform;

const std::string kFullFolder = MOON_PUBLISHER_FULL;
const std::string kMissingFolder = MOON_PUBLISHER_MISSING;

// The library's own test entries, from the copy the bridge loaded.
struct LibraryControl {
  explicit LibraryControl(const std::string& folder) {
    handle = dlopen((folder + "/libsolvarraOnlineUnityHelper.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    calls = reinterpret_cast<const char* (*)()>(dlsym(handle, "publisher_stand_in_calls"));
    answer = reinterpret_cast<void (*)(const char*, const char*)>(dlsym(handle, "publisher_stand_in_answer"));
    reset = reinterpret_cast<void (*)()>(dlsym(handle, "publisher_stand_in_reset"));
  }
  ~LibraryControl() {
    if (reset) reset();
    if (handle) dlclose(handle);
  }
  void* handle = nullptr;
  const char* (*calls)() = nullptr;
  void (*answer)(const char*, const char*) = nullptr;
  void (*reset)() = nullptr;
};

class PublisherSdkBridgeTest : public test::SdkVmTest {
 protected:
  PublisherSdkBridgeTest() {
    platform::NativeLibrary::SetFolder(kFullFolder);
    platform::SetCurrentPlatform(RuntimePlatform::Android);
  }
  ~PublisherSdkBridgeTest() override {
    platform::SetCurrentPlatform(RuntimePlatform::LinuxPlayer);
    platform::java::JavaVm::Reset();
  }
  // The library's calls, each line prefixed with the activity it was given.
  std::string Calls() {
    const std::string activity =
        std::to_string(reinterpret_cast<std::uintptr_t>(platform::java::JavaVm::Activity().get())) + " ";
    std::string all = library_.calls ? library_.calls() : "<no library>";
    std::string out;
    for (std::size_t start = 0; start < all.size();) {
      const auto end = all.find('\n', start);
      std::string line = all.substr(start, end - start);
      out += (line.rfind(activity, 0) == 0 ? line.substr(activity.size()) : "[other activity] " + line) + "\n";
      start = end + 1;
    }
    library_.reset();
    return out;
  }
  void Answer(const std::string& text) { PublisherSdkBridge::GetInstance()->OnLoginResult(text); }

  LibraryControl library_{kFullFolder};
};

TEST_F(PublisherSdkBridgeTest, EachRequestHandsTheLibraryItsArgumentsAfterTheActivity) {
  vm_.DoString(R"(
    PublisherSdkBridge.Init()
    PublisherSdkBridge.Login(record 'login')
    PublisherSdkBridge.Logout(record 'logout')
    PublisherSdkBridge.Exit(record 'exit')
    PublisherSdkBridge.PayA(record 'payA', 5, 'item', 600, 'order')
    PublisherSdkBridge.PayB(record 'payB', 'item', 5, 600, 'order')
    PublisherSdkBridge.SetRoleData(nil, 'a', 'b', 'c', 'd', 'e')
  )");
  EXPECT_EQ(Calls(),
            "setLoginListener PublisherSdkReceiver OnLoginResult\n"
            "login default\n"
            "logout []\n"
            "exit PublisherSdkReceiver OnExitResult\n"
            "pay PublisherSdkReceiver 5 item 600 order [] OnPayAResult\n"
            "pay PublisherSdkReceiver 5 item 600 order [] OnPayBResult\n"
            "setRoleData a b c d e\n");
  EXPECT_EQ(platform::java::JavaVm::LiveProxies(), 0);
}

TEST_F(PublisherSdkBridgeTest, SetDataPassesTheKindAsTextAndTheTenTextsAsOneObject) {
  vm_.DoString("PublisherSdkBridge.SetData(nil, 7, 'r1', 'r2', 'r3', 's\"4', 'r5', 'r6', 'r7', 'r8', 'r9', 'r10')");
  const std::string calls = Calls();
  const std::string prefix = "setData 7 ";
  ASSERT_EQ(calls.rfind(prefix, 0), 0u) << calls;
  const auto object = net::SdkJsonObject::FromJson(calls.substr(prefix.size(), calls.size() - prefix.size() - 1));
  EXPECT_EQ(object.Count(), 10u);
  EXPECT_EQ(std::get<std::string>(object.Get("roleId")), "r1");
  EXPECT_EQ(std::get<std::string>(object.Get("serverId")), "s\"4");
  EXPECT_EQ(std::get<std::string>(object.Get("levelTime")), "r10");
}

TEST_F(PublisherSdkBridgeTest, LoginAnswersReachTheScriptAndABadRecordKeepsTheOldLogin) {
  vm_.DoString("PublisherSdkBridge.Login(record 'login') PublisherSdkBridge.Logout(record 'logout')");
  Answer(R"({"status":"1","data":{"uid":"9007199254740993","token":"t","name":"n","channel":"c","session":"s",
             "sign":"g"}})");
  EXPECT_EQ(Got(), "login:true");
  ASSERT_TRUE(PublisherSdkBridge::LoginInfo());
  EXPECT_EQ(PublisherSdkBridge::LoginInfo()->GetNumber(), 9007199254740993);
  EXPECT_EQ(PublisherSdkBridge::LoginInfo()->GetTextA(), "t");
  EXPECT_EQ(PublisherSdkBridge::LoginInfo()->GetTextE(), "g");

  struct Case {
    const char* answer;
    const char* got;
  };
  const Case kept[] = {
      {R"({"status":"1"})", "login:true"},  // no data: success, the login stays
      {R"({"status":"1","data":{"uid":"12x"}})", "login:false"},
      {R"({"status":"1","data":{"token":"no number"}})", "login:false"},
      {R"({"status":"1","data":"flat"})", "login:false"},
      {R"({"status":"1","message":{"nested":"x"}})", "login:false"},
      {R"({"status":1})", "login:false"},  // not a text: the whole object reads empty
      {"not an object", "login:false"},
      {R"({"status":"2"})", "login:false"},
  };
  for (const Case& c : kept) {
    SCOPED_TRACE(c.answer);
    Answer(c.answer);
    EXPECT_EQ(Got(), c.got);
    ASSERT_TRUE(PublisherSdkBridge::LoginInfo());
    EXPECT_EQ(PublisherSdkBridge::LoginInfo()->GetNumber(), 9007199254740993);
  }
  // Status A: logged out (true), then the login callback with false.
  Answer(R"({"status":"0"})");
  EXPECT_EQ(Got(), "logout:true|login:false");
  EXPECT_FALSE(PublisherSdkBridge::LoginInfo());
}

TEST_F(PublisherSdkBridgeTest, ExitAndPaymentAnswers) {
  vm_.DoString(R"(
    PublisherSdkBridge.Exit(record 'exit')
    PublisherSdkBridge.PayA(record 'payA', 1, 'a', 2, 'b')
    PublisherSdkBridge.PayB(record 'payB', 'a', 1, 2, 'b')
  )");
  auto bridge = PublisherSdkBridge::GetInstance();
  bridge->OnExitResult(R"({"status":"1"})");
  bridge->OnExitResult(R"({"status":"0","data":"stay"})");
  bridge->OnExitResult(R"({"status":"0"})");  // no data: false, and no quit
  EXPECT_EQ(Got(), "exit:true|exit:false|exit:false");
  EXPECT_FALSE(engine::Application::IsQuitRequested());
  bridge->OnExitResult(R"({"status":"0","data":"quit"})");
  EXPECT_EQ(Got(), "exit:false");
  EXPECT_TRUE(engine::Application::IsQuitRequested());

  // Payment success is status A.
  bridge->OnPayAResult(R"({"status":"0","data":"x"})");
  bridge->OnPayAResult(R"({"status":"1"})");
  bridge->OnPayBResult(R"({"status":"0"})");
  bridge->OnPayBResult(R"({"status":"0","data":{"nested":"x"}})");
  EXPECT_EQ(Got(), "payA:true|payA:false|payB:true|payB:false");
}

TEST_F(PublisherSdkBridgeTest, TheLibrarysAnswersArriveByNameOnALaterFrame) {
  library_.answer("login", R"({"status":"1","data":{"uid":"42","token":"t","name":"n","channel":"c","session":"s",
                                 "sign":"g"}})");
  library_.answer("exit", R"({"status":"1"})");
  library_.answer("pay", R"({"status":"0","data":"receipt"})");
  vm_.DoString("PublisherSdkBridge.Init() PublisherSdkBridge.Login(record 'login')");
  ASSERT_TRUE(StepUntil([&] { return Text("return #got") != "0"; }));
  EXPECT_EQ(Got(), "login:true");
  EXPECT_EQ(PublisherSdkBridge::LoginInfo()->GetNumber(), 42);
  vm_.DoString("PublisherSdkBridge.Exit(record 'exit') PublisherSdkBridge.PayB(record 'payB', 'item', 1, 2, 'o')");
  ASSERT_TRUE(StepUntil([&] { return Text("return #got") == "2"; }));
  const std::string got = Got();
  EXPECT_NE(got.find("exit:true"), std::string::npos) << got;
  EXPECT_NE(got.find("payB:true"), std::string::npos) << got;
}

TEST_F(PublisherSdkBridgeTest, OffAndroidRequestsDoNothingButAnswersStillArrive) {
  vm_.DoString("PublisherSdkBridge.Login(record 'stored')");
  Calls();
  platform::SetCurrentPlatform(RuntimePlatform::IPhonePlayer);
  vm_.DoString("PublisherSdkBridge.Init() PublisherSdkBridge.Login(record 'ignored')");
  EXPECT_EQ(Calls(), "");
  Answer(R"({"status":"1"})");
  EXPECT_EQ(Got(), "stored:true");
}

TEST_F(PublisherSdkBridgeTest, AMissingEntryOrLibraryIsAnErrorAfterTheProxiesAreReleased) {
  platform::NativeLibrary::SetFolder(kMissingFolder);
  const std::string error = ErrorOf("PublisherSdkBridge.Login(record 'kept')");
  EXPECT_NE(error.find("Unable to find method for p/invoke: 'login'"), std::string::npos) << error;
  EXPECT_EQ(platform::java::JavaVm::LiveProxies(), 0);
  // The callback stays stored; the next call looks the entry up again.
  Answer(R"({"status":"1"})");
  EXPECT_EQ(Got(), "kept:true");
  EXPECT_NE(ErrorOf("PublisherSdkBridge.Login(nil)").find("'login'"), std::string::npos);
  // The other entries of that library resolve.
  vm_.DoString("PublisherSdkBridge.Logout(nil)");

  platform::NativeLibrary::SetFolder(kMissingFolder + "/nowhere");
  EXPECT_NE(ErrorOf("PublisherSdkBridge.Logout(nil)").find("Unable to load DLL 'solvarraOnlineUnityHelper'"),
            std::string::npos);
  EXPECT_EQ(platform::java::JavaVm::LiveProxies(), 0);
}

TEST_F(PublisherSdkBridgeTest, TheLoggingReceiversCheckTheirValue) {
  auto bridge = PublisherSdkBridge::GetInstance();
  moon::test::LogCapture log;
  bridge->OnJsonInfoA(R"({"state":"1","detail":"d"})");
  bridge->OnJsonInfoB(R"({"state":"0"})");
  bridge->OnCheckText("1");
  EXPECT_THROW(bridge->OnJsonInfoA(R"({"detail":"d"})"), core::NullReferenceError);
  std::string lines;
  for (const auto& m : log.messages)
    if (m.text.find("info:") != std::string::npos || m.text.find("check") != std::string::npos) lines += m.text + "|";
  EXPECT_EQ(lines,
            "publisher SDK info: 1 / d|publisher SDK: check passed|publisher SDK info: 0 / |"
            "publisher SDK: check failed|publisher SDK: check passed|");
}

TEST_F(PublisherSdkBridgeTest, TextHelpers) {
  struct Case {
    const char* chunk;
    const char* result;
  };
  const Case cases[] = {
      {"return PublisherSdkBridge.UrlEncode('a b/\\n~-_.Z9')", "a%20b%2f%0a~-_.Z9"},
      {"return PublisherSdkBridge.UrlEncode('\\195\\169')", "%c3%a9"},
      {"return PublisherSdkBridge.TextToHex('Hi\\195\\169')", "4869C3A9"},
      {"return PublisherSdkBridge.HexToText('48-69-C3-A9')", "Hi\xC3\xA9"},
      {"return PublisherSdkBridge.HexToText('---')", ""},
      {"return PublisherSdkBridge.HexToText(' 4 9-')", "\x04\x09"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chunk);
    EXPECT_EQ(Text(c.chunk), c.result);
  }
  // A pair that does not read as hexadecimal is the byte 0.
  EXPECT_EQ(Text("return PublisherSdkBridge.HexToText('zz41')"), std::string("\0A", 2));
  EXPECT_NE(ErrorOf("return PublisherSdkBridge.HexToText('486')").find("odd number"), std::string::npos);
}

}  // namespace
}  // namespace moon::sdk
