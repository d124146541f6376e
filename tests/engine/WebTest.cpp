/*
 * Runs WWW requests end to end against a loopback HTTP server, local files and bare sockets that
 * stall, refuse or answer wrongly. A test usually creates a WWW, blocks in WaitUntilDone and then
 * reads the error, body or headers; failures arrive through error(), while reading the body too
 * early throws. The /held route keeps a request running until Release(), which the early-read,
 * abort and coroutine tests depend on. The last test steps a Player by hand to see in which frame
 * a waiting routine resumes.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "LoopbackHttpServer.h"
#include "core/Exception.h"
#include "engine/coroutine/Routine.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/MonoBehaviour.h"
#include "engine/time/ManualClock.h"
#include "engine/time/Time.h"
#include "engine/web/WWW.h"
#include "engine/web/WWWForm.h"

using namespace moon::engine;
using namespace std::chrono_literals;

namespace {

constexpr auto kBound = 10s;  // upper bound on any wait; never reached when things work

// A socket that listens but never answers: connections complete in the
// kernel's backlog and then hear nothing.
class SilentServer {
 public:
  // Port 0 lets the kernel pick a free port, which getsockname reads back. The checks are EXPECTs
  // because a gtest ASSERT returns from the function with a value a constructor cannot give.
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    EXPECT_EQ(0, ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    EXPECT_EQ(0, ::listen(fd_, 8));
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

using moon::test::HttpRequest;
using moon::test::HttpResponse;

class WebTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The body is a three-byte UTF-8 byte-order mark plus eight characters, 11 bytes in all. Two
    // cookies are sent to show how repeated headers are merged.
    server_.Handle("/hello", [](const HttpRequest&) {
      return HttpResponse{200, "OK", {{"X-Test", "yes"}, {"Content-Type", "text/plain"}, {"Set-Cookie", "a=1"},
                                      {"Set-Cookie", "b=2"}},
                          "\xEF\xBB\xBFhi there"};
    });
    // Sends the request's body back and copies two of its headers into the response, so a test can
    // see what the client sent.
    server_.Handle("/echo", [](const HttpRequest& req) {
      auto type = req.headers.count("content-type") ? req.headers.at("content-type") : "";
      auto key = req.headers.count("x-key") ? req.headers.at("x-key") : "";
      return HttpResponse{200, "OK", {{"X-Content-Type", type}, {"X-Key", key}}, req.body};
    });
    server_.Handle("/redirect-to-file", [](const HttpRequest&) {
      return HttpResponse{302, "Found", {{"Location", "file:///etc/hostname"}}, ""};
    });
    server_.Handle("/redirect-to-hello", [this](const HttpRequest&) {
      return HttpResponse{302, "Found", {{"Location", server_.Url("/hello")}}, ""};
    });
    // Blocks until a test calls Release(), which keeps the request unfinished as long as needed;
    // the limit ends the handler if no release comes.
    server_.Handle("/held", [this](const HttpRequest&) {
      server_.WaitForRelease(kBound);
      return HttpResponse{200, "OK", {}, "late"};
    });
    server_.Handle("/missing", [](const HttpRequest&) { return HttpResponse{404, "Not Found", {}, "nothing here"}; });
  }

  moon::test::LoopbackHttpServer server_;
};

TEST_F(WebTest, GetReturnsBodyHeadersAndStatus) {
  WWW www(server_.Url("/hello"));
  ASSERT_TRUE(www.WaitUntilDone(kBound));
  EXPECT_TRUE(www.isDone());
  EXPECT_FALSE(www.error().has_value());
  EXPECT_EQ("hi there", www.text());          // byte-order mark dropped
  EXPECT_EQ(11u, www.bytes().size());         // but kept in the bytes
  EXPECT_FLOAT_EQ(1.0f, www.progress());
  const auto& headers = www.responseHeaders();
  // The status line is filed under STATUS, header names are upper-cased, and repeated ones are
  // joined with a comma in the order sent.
  EXPECT_EQ("HTTP/1.1 200 OK", headers.at("STATUS"));
  EXPECT_EQ("yes", headers.at("X-TEST"));
  EXPECT_EQ("a=1, b=2", headers.at("SET-COOKIE"));
  EXPECT_EQ("text/plain", headers.at("CONTENT-TYPE"));
}

TEST_F(WebTest, RedirectsAreFollowedOnlyToHttp) {
  WWW followed(server_.Url("/redirect-to-hello"));
  ASSERT_TRUE(followed.WaitUntilDone(kBound));
  EXPECT_FALSE(followed.error().has_value());
  EXPECT_EQ("hi there", followed.text());
  // These are the final answer's headers, not those of the 302.
  EXPECT_EQ("HTTP/1.1 200 OK", followed.responseHeaders().at("STATUS"));

  // A server must not make the client read its local files.
  WWW refused(server_.Url("/redirect-to-file"));
  ASSERT_TRUE(refused.WaitUntilDone(kBound));
  ASSERT_TRUE(refused.error().has_value());
  EXPECT_NE(std::string::npos, refused.error()->find("file")) << *refused.error();
  EXPECT_TRUE(refused.bytes().empty());
}

TEST_F(WebTest, StatusFrom400IsAnErrorAndKeepsTheBody) {
  WWW www(server_.Url("/missing"));
  ASSERT_TRUE(www.WaitUntilDone(kBound));
  ASSERT_TRUE(www.error().has_value());
  EXPECT_EQ("404 Not Found", *www.error());
  EXPECT_EQ("nothing here", www.text());
  EXPECT_EQ("HTTP/1.1 404 Not Found", www.responseHeaders().at("STATUS"));
}

TEST_F(WebTest, ReadingTheBodyBeforeDoneIsAnError) {
  WWW www(server_.Url("/held"));
  // The handler is still held, so these checks do not race with the response.
  EXPECT_FALSE(www.isDone());
  EXPECT_FALSE(www.error().has_value());
  EXPECT_THROW(www.bytes(), moon::core::InvalidOperationError);
  server_.Release();
  ASSERT_TRUE(www.WaitUntilDone(kBound));
  EXPECT_EQ("late", www.text());
}

TEST_F(WebTest, FormPostsUrlEncodedThenMultipart) {
  WWWForm plain;
  plain.AddField("name", "a b&c=d/\xC3\xA9");
  plain.AddField("count", 42);
  WWW first(server_.Url("/echo"), plain);
  ASSERT_TRUE(first.WaitUntilDone(kBound));
  ASSERT_FALSE(first.error().has_value()) << *first.error();
  EXPECT_EQ("application/x-www-form-urlencoded", first.responseHeaders().at("X-CONTENT-TYPE"));
  // A space becomes +, reserved characters and both UTF-8 bytes of the accented letter become %XX,
  // and the fields keep the order they were added in.
  EXPECT_EQ("name=a+b%26c%3Dd%2F%C3%A9&count=42", first.text());

  WWWForm withFile;
  withFile.AddField("title", "report");
  // Binary data switches the form to multipart. The zero byte must not cut the content short, and
  // the quote is escaped as %22 because it would otherwise end the filename early. The second file
  // gives neither name nor type and gets the defaults.
  withFile.AddBinaryData("upload", {'x', 0, 'y'}, "r\"1.bin", "application/x-test");
  withFile.AddBinaryData("blob", {'z'});
  WWW second(server_.Url("/echo"), withFile);
  ASSERT_TRUE(second.WaitUntilDone(kBound));
  ASSERT_FALSE(second.error().has_value()) << *second.error();
  std::string type = second.responseHeaders().at("X-CONTENT-TYPE");
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_EQ(0u, type.find(prefix));
  // The boundary is generated, so the expected body is built from the one in the echoed header.
  std::string b = "--" + type.substr(prefix.size());
  std::string expected = b + "\r\n"
      "Content-Disposition: form-data; name=\"title\"\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n\r\n"
      "report\r\n" + b + "\r\n"
      "Content-Disposition: form-data; name=\"upload\"; filename=\"r%221.bin\"\r\n"
      "Content-Type: application/x-test\r\n\r\n" +
      std::string("x\0y", 3) + "\r\n" + b + "\r\n"
      "Content-Disposition: form-data; name=\"blob\"; filename=\"file.dat\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n"
      "z\r\n" + b + "--\r\n";
  EXPECT_EQ(expected, second.text());
}

TEST(WWWFormTest, TheBoundaryNeverOccursInTheData) {
  WWWForm form;
  std::string first = form.headers().at("Content-Type");
  std::string boundary = first.substr(first.find('=') + 1);
  // Data that contains the current boundary forces a new one.
  std::string clash = "--" + boundary;
  form.AddBinaryData("f", std::vector<uint8_t>(clash.begin(), clash.end()));
  std::string second = form.headers().at("Content-Type");
  std::string fresh = second.substr(second.find('=') + 1);
  EXPECT_NE(boundary, fresh);
  std::vector<uint8_t> data = form.data();
  std::string body(data.begin(), data.end());
  EXPECT_EQ(0u, body.find("--" + fresh + "\r\n"));
  // The closing delimiter adds six characters to the boundary: two dashes before, two after and
  // the line break. Finding it exactly that far from the end shows that nothing follows it.
  EXPECT_EQ(body.size() - fresh.size() - 6, body.rfind("--" + fresh + "--\r\n"));
}

TEST_F(WebTest, RawPostCarriesHeaders) {
  WWW www(server_.Url("/echo"), {'a', 'b'}, {{"X-Key", "k1"}});
  ASSERT_TRUE(www.WaitUntilDone(kBound));
  EXPECT_EQ("ab", www.text());
  EXPECT_EQ("k1", www.responseHeaders().at("X-KEY"));

  // Line breaks in a header would smuggle further headers in.
  WWW bad(server_.Url("/echo"), {'a'}, {{"X-Key", "v\r\nX-Evil: 1"}});
  // The rejected header shows up as a finished request with an error, not as an exception from the
  // constructor.
  ASSERT_TRUE(bad.WaitUntilDone(kBound));
  ASSERT_TRUE(bad.error().has_value());
}

TEST(WebTimeoutTest, AStalledServerTimesOut) {
  SilentServer silent;
  WebRequest request;
  request.url = silent.Url();
  request.stallTimeout = 300ms;
  // Read before the request is created, so the measured time covers the whole wait; the lower
  // bound below shows that the request did not simply fail at once.
  auto started = std::chrono::steady_clock::now();
  WWW www(request);
  ASSERT_TRUE(www.WaitUntilDone(kBound));
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(www.error().has_value());
  EXPECT_NE(std::string::npos, www.error()->find("timed out")) << *www.error();
  EXPECT_GE(took, 300ms);
}

TEST(WebTimeoutTest, AConnectionThatIsNeverAcceptedTimesOut) {
  // A listener whose queue is full drops further connection attempts, so
  // connecting hangs until the connect limit.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  ASSERT_EQ(0, ::listen(fd, 0));
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, because a connect that finds the queue full would otherwise hang the test
    // itself. The sockets stay open until the result is in, which keeps the queue full.
    int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(c);
  }
  WebRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
  request.connectTimeout = 300ms;
  WWW www(request);
  ASSERT_TRUE(www.WaitUntilDone(kBound));
  ASSERT_TRUE(www.error().has_value());
  EXPECT_NE(std::string::npos, www.error()->find("onnect")) << *www.error();
  for (int c : fillers) ::close(c);
  ::close(fd);
}

TEST(WebTimeoutTest, TotalTimeoutEndsASlowTransfer) {
  SilentServer silent;
  WebRequest request;
  request.url = silent.Url();
  // Only the overall limit is set here; the server never answers, and the error has the same
  // wording as a stall.
  request.totalTimeout = 200ms;
  WWW www(request);
  ASSERT_TRUE(www.WaitUntilDone(kBound));
  ASSERT_TRUE(www.error().has_value());
  EXPECT_NE(std::string::npos, www.error()->find("timed out")) << *www.error();
}

TEST(WebFileTest, FileUrlsReadLocalFiles) {
  // The process id keeps parallel runs out of each other's directory.
  auto dir = std::filesystem::temp_directory_path() / ("moon-web-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto file = dir / "data.bin";
  {
    // The inner scope closes the stream, which flushes the bytes before the request reads them.
    // The explicit length below carries the zero byte.
    std::ofstream out(file, std::ios::binary);
    out.write("A\0B", 3);
  }
  WWW www("file://" + file.string());
  ASSERT_TRUE(www.WaitUntilDone(kBound));
  EXPECT_FALSE(www.error().has_value());
  EXPECT_EQ((std::vector<uint8_t>{'A', 0, 'B'}), www.bytes());

  WWW missing("file://" + (dir / "absent").string());
  ASSERT_TRUE(missing.WaitUntilDone(kBound));
  EXPECT_TRUE(missing.error().has_value());
  std::filesystem::remove_all(dir);
}

TEST(WebFileTest, OtherSchemesAndRefusedConnectionsFail) {
  WWW ftp("ftp://127.0.0.1/x");
  ASSERT_TRUE(ftp.WaitUntilDone(kBound));
  EXPECT_TRUE(ftp.error().has_value());

  int port;
  {
    SilentServer closed;  // take a free port, then close it
    // Scheme, loopback address and colon take 17 characters, so the port comes next, and stoi
    // stops at the slash. Leaving the scope closes the listener.
    port = std::stoi(closed.Url().substr(17));
  }
  WWW refused("http://127.0.0.1:" + std::to_string(port) + "/");
  ASSERT_TRUE(refused.WaitUntilDone(kBound));
  EXPECT_TRUE(refused.error().has_value());
}

TEST(WebTlsTest, AServerThatDoesNotSpeakTlsFailsTheHandshake) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  ASSERT_EQ(0, ::listen(fd, 1));
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // Answers the client's hello with plain HTTP.
  std::thread peer([fd] {
    int c = ::accept(fd, nullptr, nullptr);
    if (c < 0) return;
    const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi";
    (void)!::write(c, reply, sizeof reply - 1);
    ::shutdown(c, SHUT_WR);
    // Draining until the client closes avoids closing with unread input, which could reset the
    // connection and lose the reply.
    char sink[256];
    while (::read(c, sink, sizeof sink) > 0) {
    }
    ::close(c);
  });
  WWW www("https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/");
  // Saved for after the join: an ASSERT that returned earlier would destroy a joinable thread and
  // terminate the program.
  bool done = www.WaitUntilDone(kBound);
  peer.join();
  ::close(fd);
  ASSERT_TRUE(done);
  ASSERT_TRUE(www.error().has_value());
  EXPECT_NE(std::string::npos, www.error()->find("SSL")) << *www.error();
  EXPECT_TRUE(www.bytes().empty());
}

TEST_F(WebTest, DisposeAbortsARunningRequest) {
  WWW www(server_.Url("/held"));
  www.Dispose();
  ASSERT_TRUE(www.WaitUntilDone(kBound));
  EXPECT_EQ("Aborted", www.error().value_or(""));
  // Frees the handler, which would otherwise sit until its own limit.
  server_.Release();
}

TEST(WebEscapeTest, EscapeAndUnescape) {
  EXPECT_EQ("a+b%26c%3D%2F%C3%A9~*", WWW::EscapeURL("a b&c=/\xC3\xA9~*"));
  EXPECT_EQ("a b&c=/\xC3\xA9~*", WWW::UnEscapeURL("a+b%26c%3D%2F%C3%A9~*"));
  // Malformed escapes pass through unchanged: zz is not hex, and %4 is one digit short.
  EXPECT_EQ("%zz%4", WWW::UnEscapeURL("%zz%4"));
}

// A routine that yields a request resumes in the first frame after it is done.
class Fetcher : public MonoBehaviour {
 public:
  // Has to be set before the first frame, when Start() launches the routine that reads it.
  std::string url;
  std::shared_ptr<WWW> www;
  int resumedAtFrame = 0;
  std::string result;

 protected:
  void Start() override { StartCoroutine(Fetch()); }

 private:
  // The code after co_yield runs inside a player frame, so the frame count there tells when the
  // routine resumed. The request is a member so that the test can wait on it too.
  Routine Fetch() {
    www = std::make_shared<WWW>(url);
    co_yield www;
    resumedAtFrame = Time::frameCount();
    result = www->text();
  }
};

TEST_F(WebTest, ARoutineWaitsForTheRequest) {
  ManualClock clock;
  Player player(clock);
  auto fetcher = GameObject::Create("fetcher")->AddComponent<Fetcher>();
  fetcher->url = server_.Url("/held");
  // Frames 1 to 3 pass while the server holds its answer, so the routine must still be suspended.
  for (int i = 0; i < 3; ++i) {
    clock.Advance(0.1);
    player.Step();
  }
  EXPECT_EQ(0, fetcher->resumedAtFrame);
  server_.Release();
  // Waits without stepping a frame, so the single step below is the first after completion and the
  // routine resumes in frame 4.
  ASSERT_TRUE(fetcher->www->WaitUntilDone(kBound));
  clock.Advance(0.1);
  player.Step();
  EXPECT_EQ(4, fetcher->resumedAtFrame);
  EXPECT_EQ("late", fetcher->result);
}

}  // namespace
