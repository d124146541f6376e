// The query client against a loopback service: the value taken out of the
// reply, what reaches the script's function or the component, and the
// replies that end a query without a call.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <functional>
#include <string>
#include <thread>

#include "LoopbackHttpServer.h"
#include "bindings/support/BoundVmTest.h"
#include "net/web/HttpJsonClient.h"
#include "net/web/bindings/NetWebBindings.h"
#include "support/LogCapture.h"

namespace moon::net {
namespace {

// `tostring` matters here: assigning a nil value would add no entry, whereas the text "nil" keeps
// a call made with nil visible.
constexpr const char* kPrelude = R"(
calls = {}
function record(value) calls[#calls + 1] = tostring(value) end
function joined() return table.concat(calls, '|') end
)";

// Points the client's static URL at a loopback handler that records each query and returns
// whatever Answer stored last. The mutex guards the status, the reply and the recorded queries,
// which the handler and the test body share.
class HttpJsonClientTest : public bindings::test::BoundVmTest {
 protected:
  HttpJsonClientTest() : BoundVmTest(kPrelude) {
    BindNetWeb(vm_.GetRegistrar());
    // The URL parts are static and outlive the fixture, so the destructor puts them back for later
    // tests.
    saved_[0] = HttpJsonClient::urlPart1;
    saved_[1] = HttpJsonClient::urlPart2;
    saved_[2] = HttpJsonClient::urlPart3;
    // Only the first part is replaced. The other two keep their values and supply the "&arg=" and
    // "&text=" seen in the expected queries.
    HttpJsonClient::urlPart1 = server_.Url("/q") + "?kind=";
    server_.Handle("/q", [this](const test::HttpRequest& request) {
      std::lock_guard lock(mutex_);
      queries_.push_back(request.query);
      test::HttpResponse response;
      response.status = status_;
      response.body = reply_;
      return response;
    });
  }
  ~HttpJsonClientTest() override {
    HttpJsonClient::urlPart1 = saved_[0];
    HttpJsonClient::urlPart2 = saved_[1];
    HttpJsonClient::urlPart3 = saved_[2];
  }

  // Applies to all later queries until the next call, so it has to come before the query is
  // started.
  void Answer(int status, std::string reply) {
    std::lock_guard lock(mutex_);
    status_ = status;
    reply_ = std::move(reply);
  }
  std::string LastQuery() {
    std::lock_guard lock(mutex_);
    return queries_.empty() ? "<none>" : queries_.back();
  }
  int Queries() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(queries_.size());
  }
  // Steps frames until the service has answered `count` queries, then
  // until `done` holds (or, for a query that must end without a call, for a
  // while: its reply has long arrived by then).
  void StepUntilAnswered(int count, const std::function<bool()>& done = [] { return false; }) {
    // The limit keeps a query that never arrives from hanging the test; the checks after the call
    // then fail instead.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Queries() < count && std::chrono::steady_clock::now() < bound) Step();
    // A service answer is counted before the client has handled the reply, hence this second
    // phase. It reports nothing if `done` never holds, so callers have to check the outcome
    // themselves.
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (!done() && std::chrono::steady_clock::now() < settle) {
      Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  void Step() {
    clock_.Advance(0.02);
    player_.Step();
  }
  // The routine a script made, under the global `name`.
  std::shared_ptr<engine::IEnumerator> Routine(const std::string& name) {
    // Gives null when the chunk fails, returns nothing, or the value is not an enumerator.
    auto results = vm_.DoString("return " + name);
    return results && !results->empty() ? std::dynamic_pointer_cast<engine::IEnumerator>((*results)[0].AsObject())
                                        : nullptr;
  }
  std::string Text(const std::string& chunk) {
    auto results = vm_.DoString(chunk);
    return results && !results->empty() ? (*results)[0].ToString() : "<none>";
  }

  test::LoopbackHttpServer server_;
  std::mutex mutex_;
  std::vector<std::string> queries_;
  int status_ = 200;
  std::string reply_;
  std::string saved_[3];
};

TEST_F(HttpJsonClientTest, TheScriptsFunctionGetsTheInnermostFirstValue) {
  struct Case {
    const char* reply;
    const char* calls;
  };
  // In the first case, position 0 of the outer array is [["T", "other"], ["x"]], position 0 of
  // that is ["T", "other"], and its first value is "T". An empty or null innermost value still
  // leads to a call, with nil.
  const Case cases[] = {
      {R"([[["T", "other"], ["x"]], 5])", "T"},
      {R"([[[]]])", "nil"},           // an empty innermost array
      {R"([[[null]]])", "nil"},
      {R"([[[42]]])", "42"},
      {R"({"a": [["inner"]]})", "inner"},  // objects have positions too
  };
  // Grows over the cases because the recorded queries are not cleared between them, while the
  // script's `calls` starts empty each time.
  int expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    Answer(200, c.reply);
    vm_.DoString("calls = {} HttpJsonClient.Request('ignored', 'a b&c', record)");
    StepUntilAnswered(++expected, [this] { return Text("return #calls") != "0"; });
    EXPECT_EQ(Text("return joined()"), c.calls);
  }
  // The first argument does not reach the URL; the text is escaped.
  EXPECT_EQ(LastQuery(), std::string("kind=") + HttpJsonClient::kCallbackFirst + "&arg=" +
                             HttpJsonClient::kCallbackSecond + "&text=a+b%26c");
}

TEST_F(HttpJsonClientTest, RepliesWithoutTheValueEndTheQueryWithoutACall) {
  moon::test::LogCapture log;
  struct Case {
    int status;
    const char* reply;
  };
  // These replies fail in different ways: an error status wins even over a well-formed body, {}
  // has no first position, and "plain" is a text where a nested array is needed.
  int expected = 0;
  for (const Case& c : {Case{500, R"([[["T"]]])"}, Case{404, ""}, Case{200, "{}"}, Case{200, R"(["plain"])"},
                        Case{200, "not json"}}) {
    SCOPED_TRACE(c.reply);
    Answer(c.status, c.reply);
    vm_.DoString("calls = {} HttpJsonClient.Request('', 'x', record)");
    // Without a `done` condition the full 300 ms are stepped, which gives an unwanted call time to
    // show up.
    StepUntilAnswered(++expected);
    EXPECT_EQ(Text("return joined()"), "");
  }
}

TEST_F(HttpJsonClientTest, StoredQueriesKeepTheValueOnTheComponentAndPrintIt) {
  Answer(200, R"([[["stored value"]]])");
  moon::test::LogCapture log;
  // The two routines are only created here and run once they are passed to StartCoroutine. With
  // two arguments the stored first value is used as the kind; with three the script supplies it.
  vm_.DoString(R"(
    client = HttpJsonClient.Instance
    client.printResults = true
    first = client:Query('second', 'one')
    pair = client:Query('a', 'b', 'two')
  )");
  auto client = HttpJsonClient::Instance();
  // Printing on, the component's start runs the self-test query.
  StepUntilAnswered(1, [&] { return client->lastResult.has_value(); });
  EXPECT_EQ(LastQuery(), std::string("kind=") + HttpJsonClient::kStoredFirst + "&arg=" +
                             HttpJsonClient::kSampleSecond + "&text=" + HttpJsonClient::kSampleText);
  // Without the reset, the value left by the self-test query would satisfy the next wait at once.
  client->lastResult.reset();
  client->StartCoroutine(Routine("first"));
  StepUntilAnswered(2, [&] { return client->lastResult.has_value(); });
  EXPECT_EQ(client->lastResult, "stored value");
  EXPECT_EQ(LastQuery(), std::string("kind=") + HttpJsonClient::kStoredFirst + "&arg=second&text=one");

  Answer(200, R"([[[]]])");
  client->StartCoroutine(Routine("pair"));
  StepUntilAnswered(3);
  // The value from the second query was not reset beforehand, so its absence shows that a reply
  // without a value clears the stored one.
  EXPECT_FALSE(client->lastResult.has_value());
  EXPECT_EQ(LastQuery(), "kind=a&arg=b&text=two");
  int printed = 0;
  // Each comparison adds 0 or 1. The self-test and the first routine print "stored value" and the
  // last routine prints "Null", which makes 3.
  for (const auto& message : log.messages) printed += message.text == "stored value" || message.text == "Null";
  EXPECT_EQ(printed, 3) << "each stored result is printed once";
}

}  // namespace
}  // namespace moon::net
