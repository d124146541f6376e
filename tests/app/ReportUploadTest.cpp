// The report component against a loopback service: the issued value
// fetched once per run, the two forms field by field, the reports that
// are not sent, and the binding's test values called from Lua.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LoopbackHttpServer.h"
#include "app/LuaCallTest.h"
#include "app/bindings/AppBindings.h"
#include "bindings/support/BoundVmTest.h"
#include "engine/scene/GameObject.h"
#include "engine/web/WWW.h"
#include "support/LogCapture.h"

namespace moon::app {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// A URL-encoded form body, its fields in order.
Fields FormFields(const std::string& body) {
  Fields fields;
  size_t from = 0;
  // An empty body has no fields. A trailing & leaves from equal to the size, so "a=1&" gives the
  // field a and then one with an empty name.
  while (from <= body.size() && !body.empty()) {
    const size_t amp = body.find('&', from);
    const std::string pair = body.substr(from, amp == std::string::npos ? std::string::npos : amp - from);
    const size_t eq = pair.find('=');
    // Split first and unescape after: an escaped & or = inside a value, as in phone%261, must not
    // count as a separator.
    fields.emplace_back(engine::WWW::UnEscapeURL(pair.substr(0, eq)),
                        eq == std::string::npos ? "" : engine::WWW::UnEscapeURL(pair.substr(eq + 1)));
    if (amp == std::string::npos) break;
    from = amp + 1;
  }
  return fields;
}

// Keeps the order of the fields, which ByName loses, so tests can check the layout of a form.
std::vector<std::string> Names(const Fields& fields) {
  std::vector<std::string> names;
  for (const auto& field : fields) names.push_back(field.first);
  return names;
}

std::map<std::string, std::string> ByName(const Fields& fields) { return {fields.begin(), fields.end()}; }

// Points the component at a loopback server and at this fixture's own strings. A test calls a
// report, steps the player until the reply or request shows, then reads the recorded requests.
class ReportUploadTest : public bindings::test::BoundVmTest {
 protected:
  ReportUploadTest() : BoundVmTest("") {
    BindApp(vm_.GetRegistrar());
    saved_ = LuaCallTest::startupValues;
    // These are pointers to the members below, so a test changes the configuration by editing a
    // string, and the fetched value lands in issued_. The destructor puts the saved ones back
    // before the strings go.
    LuaCallTest::startupValues = {&configText_, &configValue_, &issued_};
    LuaCallTest::initialFirstUrl = server_.Url("/value");
    LuaCallTest::initialSecondUrl = server_.Url("/report");
    LuaCallTest::initialThirdUrl = server_.Url("/detailed");
    for (const char* path : {"/value", "/report", "/detailed"}) {
      server_.Handle(path, [this, path](const test::HttpRequest& request) {
        // The lock pairs with the one in Requests, so a request can be recorded while the test
        // thread reads.
        std::lock_guard lock(mutex_);
        requests_[path].push_back(request);
        test::HttpResponse response;
        // Read when the request arrives, so a test can change valueReply_ between reports.
        response.body = std::string(path) == "/value" ? valueReply_ : "received";
        return response;
      });
    }
  }
  ~ReportUploadTest() override {
    LuaCallTest::startupValues = saved_;
    LuaCallTest::initialFirstUrl = LuaCallTest::kInitialFirstUrl;
    LuaCallTest::initialSecondUrl = LuaCallTest::kInitialSecondUrl;
    LuaCallTest::initialThirdUrl = LuaCallTest::kInitialThirdUrl;
    // The next test's instance starts from the addresses it sets.
    engine::EngineObject::DestroyImmediate(LuaCallTest::Instance()->gameObject());
  }

  // Returns a copy made under the lock, which the caller can read while more requests come in.
  std::vector<test::HttpRequest> Requests(const std::string& path) {
    std::lock_guard lock(mutex_);
    return requests_[path];
  }
  // Bounded by real time, while game time moves 0.02 seconds a step; the short sleep gives the
  // server time to answer. Running out of time is not reported here, so the caller's own
  // expectations must catch it.
  void StepUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done() && std::chrono::steady_clock::now() < until) {
      clock_.Advance(0.02);
      player_.Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Steps a while for what must not happen.
  void Settle() {
    // The condition never holds, so this runs the full 300 milliseconds.
    StepUntil([] { return false; }, std::chrono::milliseconds(300));
  }
  bool Logged(const test::LogCapture& log, const std::string& text) {
    for (const auto& message : log.messages)
      if (message.text.find(text) != std::string::npos) return true;
    return false;
  }

  std::string configText_ = R"({"startup":"{}"})";
  std::string configValue_ = "region-7";
  std::string issued_;
  std::string valueReply_ = R"({"token":"T-42","other":1})";
  LuaCallTest::StartupValues saved_{};
  test::LoopbackHttpServer server_;
  std::mutex mutex_;
  std::map<std::string, std::vector<test::HttpRequest>> requests_;
};

TEST_F(ReportUploadTest, TheFirstReportFetchesTheIssuedValueAndLaterOnesReuseIt) {
  test::LogCapture log;
  LuaCallTest::PostReport("acc 1", "login", "phone&1", "1.2");
  // Waiting for the reply makes sure the value has been fetched and stored before the second
  // report asks for it.
  StepUntil([&] { return Logged(log, "LuaCallTest reply: received"); });
  EXPECT_EQ(issued_, "T-42");
  LuaCallTest::PostReport("acc 2", "logout", "phone", "1.3");
  StepUntil([&] { return Requests("/report").size() == 2; });
  EXPECT_EQ(Requests("/value").size(), 1u);
  const auto reports = Requests("/report");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].method, "POST");
  const Fields first = FormFields(reports[0].body);
  EXPECT_EQ(Names(first),
            (std::vector<std::string>{"account", "token", "time", "event", "channel", "device", "version"}));
  // Not const, because reading with [] adds an empty entry for a missing name, which then fails
  // the comparison instead of throwing.
  auto values = ByName(first);
  EXPECT_EQ(values["account"], "acc 1");
  EXPECT_EQ(values["token"], "T-42");
  EXPECT_EQ(values["event"], "login");
  EXPECT_EQ(values["channel"], "region-7");
  EXPECT_EQ(values["device"], "phone&1");
  EXPECT_EQ(values["version"], "1.2");
  // One invariant form whatever the device's regional settings.
  EXPECT_TRUE(std::regex_match(values["time"], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << values["time"];
  EXPECT_EQ(ByName(FormFields(reports[1].body))["token"], "T-42");
}

TEST_F(ReportUploadTest, TheDetailedReportPostsItsSevenValues) {
  LuaCallTest::PostDetailedReport("s1", "acc", "1.2", "phone", "warn", "it broke", "x=y");
  StepUntil([&] { return !Requests("/detailed").empty(); });
  const auto posts = Requests("/detailed");
  ASSERT_EQ(posts.size(), 1u);
  const Fields fields = FormFields(posts[0].body);
  // Nine fields for seven arguments: channel comes from the configured value, and reported_at is
  // filled in by the component.
  EXPECT_EQ(Names(fields), (std::vector<std::string>{"server", "channel", "account", "version", "device",
                                                     "reported_at", "level", "message", "extra"}));
  auto values = ByName(fields);
  EXPECT_EQ(values["server"], "s1");
  EXPECT_EQ(values["channel"], "region-7");
  EXPECT_EQ(values["message"], "it broke");
  EXPECT_EQ(values["extra"], "x=y");
  EXPECT_TRUE(Requests("/value").empty());
}

TEST_F(ReportUploadTest, WithoutAStartupConfigurationNothingIsSent) {
  configText_.clear();
  test::LogCapture log;
  LuaCallTest::PostReport("a", "b", "c", "d");
  EXPECT_TRUE(Logged(log, LuaCallTest::kNoConfiguration));
  // The missing configuration has been logged by now; the detailed report must add no second
  // message.
  const size_t logged = log.messages.size();
  LuaCallTest::PostDetailedReport("a", "b", "c", "d", "e", "f", "g");
  Settle();
  EXPECT_EQ(log.messages.size(), logged);
  EXPECT_EQ(server_.served(), 0);
}

TEST_F(ReportUploadTest, AnIssuedValueReplyThatIsNotUsableFailsTheReport) {
  // An array, text that is not JSON, and an object without a token.
  for (const char* reply : {"[1,2]", "not json", R"({"other":"x"})"}) {
    valueReply_ = reply;
    // A fresh capture for each reply, so the wait cannot end on the exception of the reply before.
    test::LogCapture log;
    LuaCallTest::PostReport("a", "b", "c", "d");
    StepUntil([&] {
      for (const auto& message : log.messages)
        if (message.type == engine::LogType::Exception) return true;
      return false;
    });
    EXPECT_TRUE(issued_.empty()) << reply;
  }
  Settle();
  // A failed fetch is not remembered: three reports make three requests.
  EXPECT_EQ(Requests("/value").size(), 3u);
  EXPECT_TRUE(Requests("/report").empty());
}

TEST_F(ReportUploadTest, ScriptsRunTheReportsAndReadTheAddresses) {
  vm_.DoString(R"(
    local t = LuaCallTest.Instance
    t.secondUrl = t.secondUrl .. '?from=lua'
    LuaCallTest.PostReport('a', 'b', 'c', 'd')
    routine = LuaCallTest.DetailedReportRoutine('s', 'a', 'v', 'd', 'l', 'm', 'e')
  )");
  StepUntil([&] { return !Requests("/report").empty(); });
  ASSERT_EQ(Requests("/report").size(), 1u);
  // The query appended by the script arrives, so the report used the address as changed from Lua.
  EXPECT_EQ(Requests("/report")[0].query, "from=lua");
  EXPECT_EQ(vm_.DoString("return LuaCallTest.Instance.thirdUrl")->at(0).ToString(), server_.Url("/detailed"));
  // A routine the script holds runs only as the script steps it.
  Settle();
  EXPECT_TRUE(Requests("/detailed").empty());
  // Its first step posts the form and yields the request.
  vm_.DoString("routine:MoveNext()");
  StepUntil([&] { return !Requests("/detailed").empty(); });
  EXPECT_EQ(Requests("/detailed").size(), 1u);
}

TEST_F(ReportUploadTest, TestValuesLogWhatScriptsPass) {
  test::LogCapture log;
  vm_.DoString(R"(
    local v = LuaTestValues.New()
    v:LogFirst() v:LogSecond() v:LogThird() v:LogFourth() v:LogFifth()
    v:Ignore1() v:Ignore2() v:Ignore3() v:Ignore4() v:Ignore5() v:Ignore6()
    v:LogFive(1, 'two', true, nil, 2.5)
    v:LogTen('a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 10)
  )");
  std::vector<std::string> texts;
  for (const auto& message : log.messages) texts.push_back(message.text);
  // The six Ignore calls leave no line. The nil shows as nothing between two commas, true as True,
  // and 10 without a decimal point.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       LuaTestValues::kFirstText, LuaTestValues::kSecondText, LuaTestValues::kThirdText,
                       LuaTestValues::kFourthText, LuaTestValues::kFifthText, "LuaTestValues: 1, two, True, , 2.5",
                       "LuaTestValues: a, b, c, d, e, f, g, h, i, 10"}));
  // Two arguments where five are expected raise a Lua error.
  EXPECT_NE(ErrorOf("LuaTestValues.New():LogFive(1, 2)"), "");
}

}  // namespace
}  // namespace moon::app
