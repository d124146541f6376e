// The browser login from a script against a loopback account service: the
// pages and requests it makes (every value escaped, the state checked on
// return, the client key only in a POST body, the token only in a header),
// what reaches the script's success, failure and timeout functions on the
// simulated clock, and the API request's URL and error header.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>

#include "LoopbackHttpServer.h"
#include "engine/web/WWW.h"
#include "platform/social/Browser.h"
#include "sdk/WebLoginFlow.h"
#include "support/LogCapture.h"
#include "support/SdkVmTest.h"

namespace moon::sdk {
namespace {

// Takes the first "name=" found anywhere in the text, so it also works on a bare query or on a
// recorded request with its body. The name must not end an earlier parameter's name. For the last
// parameter find gives npos, and substr cuts the oversized length at the end of the text. The
// value comes back unescaped, and "<absent>" tells a missing parameter from an empty one.
std::string QueryValue(const std::string& url, const std::string& name) {
  const auto start = url.find(name + "=");
  if (start == std::string::npos) return "<absent>";
  const auto from = start + name.size() + 1;
  return engine::WWW::UnEscapeURL(url.substr(from, url.find('&', from) - from));
}

// The three handlers and the browser callback play the account service, and the script functions
// record what the flow reports. The handlers take mutex_ around the request records and the
// answers, since the test body reads the same records.
class WebLoginFlowTest : public test::SdkVmTest {
 protected:
  WebLoginFlowTest() {
    server_.Handle("/login/poll", [this](const moon::test::HttpRequest& request) {
      std::lock_guard lock(mutex_);
      pollQueries_.push_back(request.query);
      return Reply(pollAnswer_);
    });
    server_.Handle("/login/token", [this](const moon::test::HttpRequest& request) {
      std::lock_guard lock(mutex_);
      // Method, query and body are joined with single spaces. An empty query therefore leaves two
      // spaces after the method, which a test uses to prove that nothing travelled in the URL.
      tokenRequests_.push_back(request.method + " " + request.query + " " + request.body);
      moon::test::HttpResponse response = Reply(tokenAnswer_);
      response.status = tokenStatus_;
      return response;
    });
    server_.Handle("/api/me", [this](const moon::test::HttpRequest& request) {
      std::lock_guard lock(mutex_);
      // A request without the header is recorded as an empty string, so the number of entries
      // still equals the number of profile requests.
      authorizations_.push_back(request.headers.count("authorization") ? request.headers.at("authorization") : "");
      return Reply(R"({"id":"acct-7"})");
    });
    // The player on the login page: the service then reports this attempt's result.
    platform::Browser::SetUser([this](const std::string& url) {
      std::lock_guard lock(mutex_);
      // Only the login page counts as a visit by the player. Any other opened address leaves the
      // poll answer alone.
      if (url.find("/login?") == std::string::npos) return;
      // A fixed answer set by the test wins over the normal successful login.
      if (pageAnswer_) {
        pollAnswer_ = *pageAnswer_;
        return;
      }
      // The state is copied from the opened page, as the real service would return it, unless the
      // test asks for a forged one. The code contains a space, so it arrives intact only if the
      // flow escapes it.
      pollAnswer_ = R"({"status":"SUCCESS","code":"c 1","state":")" + (forgedState_ ? "forged" : QueryValue(url, "state")) + "\"}";
    });
    vm_.DoString(R"(
      flow = WebLoginFlow.GetInstance()
      flow.onSuccess = record 'success'
      flow.onFailure = record 'failure'
      flow.onTimeout = record 'timeout'
    )");
    flow_ = WebLoginFlow::GetInstance();
    // The account base has no slash at its end and the API base has one. That is why a request
    // path loses one leading slash: "/x" must become "/api/x".
    flow_->SetAccountBaseUrl(server_.Url(""));
    flow_->SetApiBaseUrl(server_.Url("/api/"));
    // The space and the ampersand would break the page's query if the value went in unescaped.
    WebLoginFlow::deviceUniqueIdentifier = "device 1&2";
  }
  // The browser callback captures this fixture, so it has to be removed before the fixture goes
  // away.
  ~WebLoginFlowTest() override { platform::Browser::Reset(); }

  static moon::test::HttpResponse Reply(std::string body) {
    moon::test::HttpResponse response;
    response.body = std::move(body);
    return response;
  }
  void Begin() { vm_.DoString("flow:Init('client id', 'secret-key', 'page=1') flow:Begin()"); }
  // Steps until the script recorded something; then returns what.
  std::string Outcome() {
    std::string got;
    StepUntil([&] {
      // Got() hands over what was recorded since the last call and empties the record, so the text
      // is kept here for the return value.
      got = Got();
      return !got.empty();
    });
    return got;
  }
  // Game time well past the timeout (a frame is at most a third of a second).
  std::string AfterTheTimeout() {
    // 220 steps of 0.3 seconds make 66 seconds of game time, with each step below the frame limit.
    for (int i = 0; i < 220; ++i) Step(0.3f);
    return Got();
  }
  int TokenRequests() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(tokenRequests_.size());
  }

  moon::test::LoopbackHttpServer server_;
  std::shared_ptr<WebLoginFlow> flow_;
  std::mutex mutex_;
  // Until the login page has been opened, polls are told that nobody has logged in.
  std::string pollAnswer_ = R"({"status":"pending","message":"nobody logged in"})";
  std::string tokenAnswer_ = R"({"access_token":"tok-1"})";
  int tokenStatus_ = 200;
  bool forgedState_ = false;
  std::optional<std::string> pageAnswer_;
  std::vector<std::string> pollQueries_, tokenRequests_, authorizations_;
};

TEST_F(WebLoginFlowTest, ALoginRunsThroughPageStateCodeTokenAndProfile) {
  moon::test::LogCapture log;
  Begin();
  EXPECT_EQ(Outcome(), "success");
  EXPECT_TRUE(flow_->tokenReceived());
  EXPECT_EQ(flow_->accessToken().value_or(""), "tok-1");
  // Success is reported once the token is there. The account id comes from a later profile request
  // and needs more frames.
  StepUntil([&] { return !flow_->accountId().empty(); });
  EXPECT_EQ(flow_->accountId(), "acct-7");

  const auto opened = platform::Browser::Opened();
  ASSERT_EQ(opened.size(), 1u);
  const std::string page = opened[0];
  EXPECT_EQ(QueryValue(page, "client_id"), "client id");
  EXPECT_EQ(QueryValue(page, "device_id"), "device 1&2");
  EXPECT_EQ(QueryValue(page, "page"), "page=1");
  EXPECT_EQ(QueryValue(page, "redirect_uri"), server_.Url("") + WebLoginFlow::kRedirectPath);
  const std::string state = QueryValue(page, "state");
  EXPECT_EQ(state.size(), 32u);

  std::vector<std::string> polls, tokens, authorizations;
  {
    std::lock_guard lock(mutex_);
    polls = pollQueries_;
    tokens = tokenRequests_;
    authorizations = authorizations_;
  }
  // The browser callback sets the result while the page opens, so the first poll already finds it.
  ASSERT_EQ(polls.size(), 1u);
  EXPECT_EQ(QueryValue("?" + polls[0], "state"), state);
  ASSERT_EQ(tokens.size(), 1u);
  // The key and the code in the body of a POST, not in its URL.
  EXPECT_EQ(tokens[0].rfind("POST  ", 0), 0u) << tokens[0];
  EXPECT_EQ(QueryValue(tokens[0], "client_secret"), "secret-key");
  EXPECT_EQ(QueryValue(tokens[0], "code"), "c 1");
  ASSERT_EQ(authorizations.size(), 1u);
  EXPECT_EQ(authorizations[0], "Bearer tok-1");
  // Neither the client key nor the token may turn up in any log message of the whole login.
  for (const auto& m : log.messages) {
    EXPECT_EQ(m.text.find("secret-key"), std::string::npos) << m.text;
    EXPECT_EQ(m.text.find("tok-1"), std::string::npos) << m.text;
  }
  EXPECT_EQ(AfterTheTimeout(), "");  // the finished login stopped its timeout
}

TEST_F(WebLoginFlowTest, AnAnswerForAnotherAttemptIsRefused) {
  forgedState_ = true;
  Begin();
  EXPECT_EQ(Outcome(), std::string("failure:") + WebLoginFlow::kStateMismatchText);
  // The failure also ends the attempt's timeout, so no second report follows.
  EXPECT_EQ(AfterTheTimeout(), "");
  // The state is compared before the code is used, so a forged answer costs no token request.
  EXPECT_EQ(TokenRequests(), 0);
  EXPECT_FALSE(flow_->accessToken());
}

TEST_F(WebLoginFlowTest, FailuresAndTheTimeoutReachTheirFunctions) {
  // An empty outcome means that nothing is reported before the timeout. afterTimeout is what the
  // script hears once the game time has run past it.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* outcome;
    const char* afterTimeout;
  };
  const Case cases[] = {
      {"a refused login", [this] { pageAnswer_ = R"({"status":"denied","message":"no"})"; },
       "failure:no", ""},
      // An exchange error stops the timeout.
      {"exchange error", [this] { tokenStatus_ = 500; }, "failure", ""},
      // A token answer with neither token nor retry text: only the timeout reports.
      {"no token", [this] { tokenAnswer_ = R"({"error":{"description":"invalid_grant"}})"; },
       "", "timeout:timeout"},
      {"unreadable token answer", [this] { tokenAnswer_ = "<html>"; }, "failure", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows change shared fixture fields, so each run first puts back the answers of a normal
    // login.
    tokenStatus_ = 200;
    tokenAnswer_ = R"({"access_token":"tok-1"})";
    pageAnswer_.reset();
    c.arrange();
    // Token requests pile up over the rows, so the count is taken before the login starts. The row
    // without an early outcome waits for it to grow, which makes sure the exchange was tried
    // before time moves on.
    const int exchanges = TokenRequests();
    Begin();
    if (*c.outcome)
      EXPECT_EQ(Outcome(), c.outcome);
    else
      StepUntil([&] { return TokenRequests() > exchanges; });
    EXPECT_EQ(AfterTheTimeout(), c.afterTimeout);
  }
}

TEST_F(WebLoginFlowTest, BeforeInitTheQueuedExchangeWaitsForThePump) {
  vm_.DoString("flow:Begin()");
  StepUntil([&] {
    std::lock_guard lock(mutex_);
    return !pollQueries_.empty();
  });
  // Twenty steps of 0.3 seconds give the flow 6 seconds in which it could send the exchange too
  // early. The poll has already delivered the code, and only Init is lacking.
  for (int i = 0; i < 20; ++i) Step(0.3f);
  EXPECT_EQ(TokenRequests(), 0);
  vm_.DoString("flow:Init('client id', 'secret-key', 'page=1')");
  EXPECT_EQ(Outcome(), "success");
  EXPECT_EQ(TokenRequests(), 1);
}

TEST_F(WebLoginFlowTest, RetriesOfTheExchangeAreBounded) {
  // The authorization_pending text asks for another try, while the invalid_grant text of the
  // earlier test does not.
  tokenAnswer_ = R"({"error":{"description":"authorization_pending: wait"}})";
  Begin();
  std::string got;
  StepUntil([&] {
    got += Got();
    return !got.empty();
  });
  EXPECT_EQ(got, "failure");
  // One first attempt plus the allowed retries. After the last one the script gets a plain failure
  // without a text.
  EXPECT_EQ(TokenRequests(), 1 + WebLoginFlow::kMaxExchangeRetries);
}

TEST_F(WebLoginFlowTest, ApiRequestsDropOneSlashAndReadTheErrorHeader) {
  std::vector<std::string> paths;
  std::mutex pathsMutex;
  server_.Handle("/api/x", [&](const moon::test::HttpRequest& request) {
    std::lock_guard lock(pathsMutex);
    paths.push_back(request.path);
    return Reply("plain");
  });
  // The doubled slash has a handler of its own, so the reply shows which path was requested: "/x"
  // must land on the first handler and "//x", with one slash dropped, on this one.
  server_.Handle("/api//x", [&](const moon::test::HttpRequest& request) {
    std::lock_guard lock(pathsMutex);
    paths.push_back(request.path);
    moon::test::HttpResponse response = Reply("ignored");
    // The header alone turns the reply into an error: the script sees "quota" as the error and nil
    // as the text, although a body was sent.
    response.headers.emplace_back("X-Error", "quota");
    return response;
  });
  vm_.DoString("base = '" + server_.Url("") + "'");
  vm_.DoString(R"(
    flow:Request('/x', 1, function(r) got[#got + 1] = 'one:' .. tostring(r.error) .. ':' .. tostring(r.text) end)
    flow:Request('//x', 1, function(r) got[#got + 1] = 'two:' .. tostring(r.error) .. ':' .. tostring(r.text) end)
  )");
  std::string got;
  StepUntil([&] {
    // The two replies may arrive in either order and in different frames, so the texts are
    // gathered until both names have appeared.
    got += Got();
    return got.find("one") != std::string::npos && got.find("two") != std::string::npos;
  });
  EXPECT_NE(got.find("one:nil:plain"), std::string::npos) << got;
  EXPECT_NE(got.find("two:quota:nil"), std::string::npos) << got;
  EXPECT_NE(ErrorOf("flow:Request('', 1, nil)").find("empty"), std::string::npos);

  // A picture that cannot be fetched, or is no picture: nil.
  vm_.DoString("flow:DownloadPicture(base .. '/absent.png', record 'absent')"
               "flow:DownloadPicture(base .. '/api/x', record 'text')");
  // Emptied so that the next wait looks only at the picture results. One address has no handler,
  // the other answers with plain text.
  got.clear();
  StepUntil([&] {
    got += Got();
    return got.find("absent") != std::string::npos && got.find("text") != std::string::npos;
  });
  EXPECT_NE(got.find("absent:nil"), std::string::npos) << got;
  EXPECT_NE(got.find("text:nil"), std::string::npos) << got;
}

TEST_F(WebLoginFlowTest, BaseUrlsMustBeHttpsExceptOnThisMachine) {
  // The setter raises a script error that names https. The constructor shows the exception, as it
  // sets a base on this machine without one.
  EXPECT_NE(ErrorOf("flow.accountBaseUrl = 'http://account.example'").find("https"), std::string::npos);
  vm_.DoString("flow.accountBaseUrl = 'https://account.example'");
  EXPECT_EQ(Text("return flow.accountBaseUrl"), "https://account.example");
  // The host has to match as a whole. A name that merely begins with localhost belongs to another
  // machine, and the C++ setter throws for it.
  EXPECT_ANY_THROW(flow_->SetApiBaseUrl("http://localhost.evil.example/"));
}

}  // namespace
}  // namespace moon::sdk
