/*
 * Drives the script-facing text request against a loopback HTTP server. The script's callback
 * records its arguments in `calls`, and the tests compare the joined list. The plain request
 * blocks until the callback has run, while the routine form sends nothing until the script steps
 * it. Failures reach the script as a bare false, with the detail going to the error log.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "LoopbackHttpServer.h"
#include "bindings/support/BoundVmTest.h"
#include "net/web/HttpTextRequest.h"
#include "net/bindings/NetBindings.h"
#include "net/web/bindings/NetWebBindings.h"
#include "support/LogCapture.h"

namespace moon::net {
namespace {

// Each call of the script's function is appended to `calls` as one text:
// "true:<body>", "false", or the single argument's text.
constexpr const char* kPrelude = R"(
calls = {}
function record(...)
  local n = select('#', ...)
  local ok, text = ...
  if n == 1 then calls[#calls + 1] = tostring(ok)
  else calls[#calls + 1] = tostring(ok) .. ':' .. tostring(text) end
end
function joined() return table.concat(calls, '|') end
)";

class HttpTextRequestTest : public bindings::test::BoundVmTest {
 protected:
  HttpTextRequestTest() : BoundVmTest(kPrelude) {
    BindNet(vm_.GetRegistrar());
    BindNetWeb(vm_.GetRegistrar());
    server_.Handle("/text", [](const test::HttpRequest&) {
      test::HttpResponse r;
      r.body = "hello \xE4\xB8\xAD";
      return r;
    });
    server_.Handle("/bom", [](const test::HttpRequest&) {
      test::HttpResponse r;
      r.body = "\xEF\xBB\xBFmarked";
      return r;
    });
    // The timeout test relies on this wait being longer than the client's own limit; otherwise the
    // late body would be delivered as a success.
    server_.Handle("/slow", [this](const test::HttpRequest&) {
      server_.WaitForRelease(std::chrono::seconds(15));
      test::HttpResponse r;
      r.body = "too late";
      return r;
    });
  }
  // The destructor body runs before the members are destroyed, so a handler still waiting in
  // "/slow" is let go before the server is torn down.
  ~HttpTextRequestTest() override { server_.Release(); }

  std::string Calls() { return String("return joined()"); }
  std::string String(const std::string& chunk) {
    auto results = vm_.DoString(chunk);
    return results && !results->empty() ? (*results)[0].ToString() : "<none>";
  }
  // `urlExpr` is script source and not a plain text: a URL has to bring its own quotes, and "nil"
  // passes a real nil. The 'returned' entry is added after the call, so its place in the list
  // shows whether the callback ran inside the call.
  void Request(const std::string& urlExpr) {
    vm_.DoString("NetworkManager.HttpRequest(" + urlExpr + ", record) calls[#calls + 1] = 'returned'");
  }

  test::LoopbackHttpServer server_;
  test::LogCapture log_;
};

TEST_F(HttpTextRequestTest, DeliversTheBodyBeforeTheCallReturns) {
  Request("'" + server_.Url("/text") + "'");
  EXPECT_EQ(Calls(), "true:hello \xE4\xB8\xAD|returned");
  Request("'" + server_.Url("/bom") + "'");
  // `calls` is not cleared between requests, so the first pair is still there. The byte order mark
  // is gone from "marked".
  EXPECT_EQ(Calls(), "true:hello \xE4\xB8\xAD|returned|true:marked|returned");
}

TEST_F(HttpTextRequestTest, NoFunctionOrNoUrlMakesNoRequest) {
  vm_.DoString("NetworkManager.HttpRequest('" + server_.Url("/text") + "', nil)");
  EXPECT_EQ(Calls(), "");
  Request("''");
  Request("nil");
  const std::string error = HttpTextRequest::kEmptyUrlError;
  // The error text is the callback's only argument, so `record` stores it without a "true:" or
  // "false:" in front.
  EXPECT_EQ(Calls(), error + "|returned|" + error + "|returned");
  EXPECT_EQ(server_.served(), 0);
}

TEST_F(HttpTextRequestTest, FailuresCallWithFalseAndLogTheDetail) {
  Request("'" + server_.Url("/missing") + "'");
  // Three kinds of failure follow one another: a path without a handler, a scheme other than HTTP,
  // and a port that refuses. Each gives one callback and one logged error.
  Request("'file:///etc/hostname'");
  Request("'http://127.0.0.1:1/refused'");
  EXPECT_EQ(Calls(), "false|returned|false|returned|false|returned");
  ASSERT_EQ(log_.messages.size(), 3u);
  for (const auto& m : log_.messages) {
    EXPECT_EQ(m.type, engine::LogType::Error);
    EXPECT_TRUE(m.text.starts_with(NetworkManagerRoutine::kErrorPrefix)) << m.text;
  }
  EXPECT_NE(log_.messages[0].text.find("404"), std::string::npos) << log_.messages[0].text;
}

TEST_F(HttpTextRequestTest, AnErrorInTheSuccessCallLeadsToASecondCallWithFalse) {
  vm_.DoString("NetworkManager.HttpRequest('" + server_.Url("/text") +
               "', function(ok, text) record(ok, text) if ok then error('handler broke') end end)");
  // The first entry stands because `record` runs before the error is raised. The second reads
  // "false:nil" and not "false", since this handler always passes two arguments on to `record`.
  EXPECT_EQ(Calls(), "true:hello \xE4\xB8\xAD|false:nil");
  ASSERT_EQ(log_.messages.size(), 1u);
  EXPECT_NE(log_.messages[0].text.find("handler broke"), std::string::npos);
}

TEST_F(HttpTextRequestTest, ASilentServerTimesOut) {
  const auto start = std::chrono::steady_clock::now();
  Request("'" + server_.Url("/slow") + "'");
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(Calls(), "false|returned");
  // Not a speed check: the call must have waited for the limit, not failed early.
  EXPECT_GE(waited, NetworkManagerRoutine::kTimeout - std::chrono::milliseconds(500));
}

TEST_F(HttpTextRequestTest, TheRoutineRunsOnlyWhenTheScriptStepsIt) {
  vm_.DoString("routine = NetworkManager.HttpRequestRoutine('" + server_.Url("/text") + "', record)");
  EXPECT_EQ(server_.served(), 0);
  // The first step performs the whole request and already reports the end. The second one must
  // neither send nor call again, which the single entry and the served count of 1 confirm.
  EXPECT_EQ(String("return tostring(routine:MoveNext())"), "false");
  EXPECT_EQ(String("return tostring(routine:MoveNext())"), "false");
  EXPECT_EQ(Calls(), "true:hello \xE4\xB8\xAD");
  EXPECT_EQ(server_.served(), 1);
  EXPECT_NE(ErrorOf("routine:Reset()").find("not supported"), std::string::npos);
}

}  // namespace
}  // namespace moon::net
