// The social utility from a script against the social SDK stand-in, whose
// graph queries go to a loopback server: the SDK calls each operation
// makes, the one text each completion function receives, and the errors
// raised in the script's call.
#include <gtest/gtest.h>

#include <mutex>

#include "LoopbackHttpServer.h"
#include "platform/social/SocialSdk.h"
#include "sdk/SocialUtil.h"
#include "support/SdkVmTest.h"

namespace moon::sdk {
namespace {

using Sdk = platform::SocialSdk;

class SocialUtilTest : public test::SdkVmTest {
 protected:
  SocialUtilTest() {
    Sdk::SetGraphBaseUrl(server_.Url("/graph"));
    server_.Handle("/graph/me/friends", [this](const moon::test::HttpRequest& request) {
      std::lock_guard lock(mutex_);
      queries_.push_back(request.query + " " +
                         (request.headers.count("authorization") ? request.headers.at("authorization") : "-"));
      moon::test::HttpResponse response;
      response.body = graphAnswer_;
      return response;
    });
  }
  ~SocialUtilTest() override { Sdk::Reset(); }

  std::vector<std::string> Calls() {
    auto calls = Sdk::Calls();
    return calls;
  }
  // Steps until the script recorded `count` entries; returns them all.
  std::string Recorded(int count) {
    StepUntil([&] { return Text("return #got") == std::to_string(count); });
    return Got();
  }
  void LoggedIn() {
    vm_.DoString("SocialUtil.Login(record 'login', 'email')");
    ASSERT_EQ(Recorded(1), "login:");
  }

  moon::test::LoopbackHttpServer server_;
  std::mutex mutex_;
  std::string graphAnswer_;
  std::vector<std::string> queries_;
};

TEST_F(SocialUtilTest, InitRunsOnceAndLoginInitialisesFirst) {
  vm_.DoString("SocialUtil.Init()");
  EXPECT_TRUE(StepUntil([] { return Sdk::IsInitialized(); }));
  vm_.DoString("SocialUtil.Init()");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Init", "ActivateApp", "SetShareDialogMode 1"}));
  EXPECT_EQ(Text("return tostring(SocialUtil.IsInitialized)"), "true");

  // Initialised: every login logs out first, then logs in at once.
  vm_.DoString("SocialUtil.Login(record 'login', 'a,,b')");
  EXPECT_EQ(Recorded(1), "login:");
  const auto calls = Calls();
  EXPECT_EQ(std::vector<std::string>(calls.begin() + 3, calls.end()),
            (std::vector<std::string>{"LogOut", "LogInWithReadPermissions a||b"}));
  EXPECT_EQ(Text("return SocialUtil.AccessToken .. '/' .. SocialUtil.UserId"), "stand-in-token/10001");
}

TEST_F(SocialUtilTest, ALoginBeforeInitialisationInitialisesThenLogsIn) {
  EXPECT_NE(ErrorOf("return SocialUtil.AccessToken").find("no access token"), std::string::npos);
  vm_.DoString("SocialUtil.Login(record 'login', 'email')");
  EXPECT_EQ(Recorded(1), "login:");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Init", "ActivateApp", "SetShareDialogMode 1", "LogOut",
                                               "LogInWithReadPermissions email"}));
  EXPECT_EQ(Text("return tostring(SocialUtil.IsLoggedIn)"), "true");
  vm_.DoString("SocialUtil.Logout()");
  EXPECT_EQ(Text("return tostring(SocialUtil.IsLoggedIn)"), "false");
}

TEST_F(SocialUtilTest, EachResultBecomesOneTextForTheCompletionFunction) {
  struct Case {
    std::optional<platform::SocialResult> answer;
    const char* got;
  };
  const Case cases[] = {
      {std::nullopt, "share:no result"},
      {platform::SocialResult{"boom", true, "x", {}}, "share:error: boom"},
      {platform::SocialResult{"", true, "x", {}}, "share:cancelled"},
      {platform::SocialResult{"", false, "", {}}, "share:empty response"},
      {platform::SocialResult{"", false, "{\"post\":1}", {}}, "share:"},
  };
  for (const Case& c : cases) {
    Sdk::AnswerDialogsWith(c.answer);
    vm_.DoString("SocialUtil.ShareLink('https://game.example/a', 'T', 'D', 'https://game.example/p.png', record 'share')");
    EXPECT_EQ(Recorded(1), c.got);
  }
  EXPECT_EQ(Calls().back(), "ShareLink https://game.example/a T D https://game.example/p.png");
  // Without a completion function the result goes nowhere.
  vm_.DoString("SocialUtil.ShareLink('https://game.example/a', 'T', 'D', 'https://game.example/p.png', nil)");
  for (int i = 0; i < 5; ++i) Step();
  EXPECT_EQ(Got(), "");
}

TEST_F(SocialUtilTest, AppRequestArgumentsAndScriptErrors) {
  vm_.DoString("SocialUtil.AppRequest('m', '', '', '', 'd', 't', record 'request')");
  EXPECT_EQ(Recorded(1), "request:");
  vm_.DoString("SocialUtil.AppRequest('m', 'a,b', 'c', '25', 'd', 't', nil)");
  const auto calls = Calls();
  EXPECT_EQ(calls[0], "AppRequest m to=<none> filters=app_users exclude=<none> max=0 data=d title=t");
  EXPECT_EQ(calls[1], "AppRequest m to=a|b filters=app_users exclude=c max=25 data=d title=t");

  EXPECT_NE(ErrorOf("SocialUtil.AppRequest('m', '', '', 'ten', 'd', 't', nil)").find("not a number"),
            std::string::npos);
  EXPECT_NE(ErrorOf("SocialUtil.ShareLink('relative/path', 'T', 'D', 'https://x.example/p', nil)").find("absolute"),
            std::string::npos);
  EXPECT_NE(ErrorOf("SocialUtil.ShareLink(nil, 'T', 'D', 'https://x.example/p', nil)").find("missing"),
            std::string::npos);
  EXPECT_NE(ErrorOf("SocialUtil.GraphQuery('', nil)").find("empty"), std::string::npos);
  EXPECT_EQ(Calls().size(), 2u);
}

TEST_F(SocialUtilTest, GraphQueriesGoToTheServiceWithTheTokenInAHeader) {
  LoggedIn();
  graphAnswer_ = R"({"data":[{"name":"Ann","picture":{"name":"a.png"}},{"name":"Bo","picture":{"name":"b.png"}}]})";
  vm_.DoString("SocialUtil.GraphQuery('me/friends?limit=2', record 'raw')");
  EXPECT_EQ(Recorded(1), std::string("raw:") + graphAnswer_);
  vm_.DoString("SocialUtil.FetchListField(record 'entry', record 'done')");
  EXPECT_EQ(Recorded(3), "entry:Ann|entry:Bo|done:");
  vm_.DoString("SocialUtil.FetchListNestedField(record 'entry', record 'done')");
  EXPECT_EQ(Recorded(3), "entry:a.png|entry:b.png|done:");
  {
    std::lock_guard lock(mutex_);
    ASSERT_EQ(queries_.size(), 3u);
    EXPECT_EQ(queries_[0], "limit=2 Bearer stand-in-token");
    EXPECT_EQ(queries_[1], "fields=name Bearer stand-in-token");
  }
  // A list entry that is not a dictionary stops after the entries before it.
  graphAnswer_ = R"({"data":[{"name":"Ann"},"odd",{"name":"Cy"}]})";
  vm_.DoString("SocialUtil.FetchListField(record 'entry', record 'done')");
  EXPECT_EQ(Recorded(1), "entry:Ann");
  for (int i = 0; i < 20; ++i) Step();
  EXPECT_EQ(Got(), "");
}

}  // namespace
}  // namespace moon::sdk
