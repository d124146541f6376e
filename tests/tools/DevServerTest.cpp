/*
 * Runs the dev server as a real child process and checks it from outside, over loopback sockets
 * and through the log it prints. Each fixture starts a server on a port the system picks and reads
 * that port from the first printed line, so nothing can connect before SetUp is done. The HTTP
 * tests send handwritten requests, while the game tests talk once through the Lua bindings and
 * once with hand-built frames. Stopping the server comes last, because its exit status and
 * remaining log are only available then.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include "bindings/support/BoundVmTest.h"
#include "engine/log/Debug.h"
#include "lua/runtime/support/RuntimeTestSupport.h"
#include "net/FrameCodec.h"
#include "net/NetworkManager.h"
#include "net/bindings/NetBindings.h"
#include "support/FileText.h"

namespace {

namespace fs = std::filesystem;
using moon::lua::test::TempFolder;

// One request on a fresh connection, sent as written (no client-side
// clean-up of the path); the whole response comes back.
std::string RawGet(int port, const std::string& target) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed connection gives an empty response, and so an empty status line.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return {};
  }
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  (void)!write(fd, request.data(), request.size());
  std::string response;
  char buffer[4096];
  // The request asks for `Connection: close`, so the end of the stream marks the end of the
  // response and no Content-Length has to be parsed.
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) response.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return response;
}

std::string StatusLine(const std::string& response) { return response.substr(0, response.find("\r\n")); }
std::string Body(const std::string& response) {
  const std::size_t end = response.find("\r\n\r\n");
  // Skips the four bytes of the blank-line separator; a response without one counts as having no
  // body.
  return end == std::string::npos ? std::string() : response.substr(end + 4);
}

// The dev server as a child process: started with the arguments given, its
// standard output read line by line.
class ServerProcess {
 public:
  ~ServerProcess() {
    // Reached with a live child only when a test ended before its own Stop, for example on a
    // failed ASSERT. Stop still reads from `output_`, so the stream is closed afterwards.
    if (pid_ > 0) Stop(SIGKILL);
    if (output_) std::fclose(output_);
  }

  void Start(std::vector<std::string> args) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv{const_cast<char*>(MOON_DEVSERVER_TOOL)};
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(MOON_DEVSERVER_TOOL, argv.data());
      // When execv fails, the child must leave here without running on into the test code. The
      // parent then sees the pipe end, and Line() returns "".
      _exit(127);
    }
    // The parent's copy of the write end has to go, or the read loop in Stop would never reach the
    // end of the output.
    close(out[1]);
    output_ = fdopen(out[0], "r");
  }

  std::string Line() {
    char line[256] = {};
    return std::fgets(line, sizeof line, output_) ? line : "";
  }

  // Stops the server; its exit status and the rest of what it printed.
  std::pair<int, std::string> Stop(int signal) {
    kill(pid_, signal);
    int status = 0;
    // Nothing reads the pipe during this wait, so the output still to come must fit in the pipe's
    // buffer. What was written stays readable after the exit.
    waitpid(pid_, &status, 0);
    pid_ = -1;
    std::string rest;
    char buffer[4096];
    // Reads through the same FILE as Line(), which may already have buffered bytes past the last
    // line returned.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, output_)) > 0;) rest.append(buffer, n);
    // -1 stands for a child ended by a signal, which keeps it apart from a clean exit with 0.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, rest};
  }

 private:
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
};

class DevServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.Write("version.json", R"([{"Key":"k","Value":"1.0"}])");
    tree_.Write("1.0/res/files.txt", "main.lua|0123456789ABCDEF0123456789ABCDEF\n");
    // The explicit length keeps the bytes from the NUL onwards, which a plain literal would lose.
    tree_.Write("1.0/res/main.lua", std::string("\x01\x02\x00\xFF", 4));
    outside_.Write("secret.txt", "secret");
    // A link inside the served root whose target lies outside it.
    fs::create_symlink(outside_.root() / "secret.txt", tree_.root() / "leak.txt");
    server_.Start({"--root", tree_.Path(), "--port", "0"});
    const std::string line = server_.Line();
    ASSERT_EQ(std::sscanf(line.c_str(), "listening on http://127.0.0.1:%d/", &port_), 1) << line;
    ASSERT_GT(port_, 0);
  }

  std::pair<int, std::string> Stop(int signal) { return server_.Stop(signal); }

  TempFolder tree_, outside_;
  // Declared after the folders, so it is destroyed first and the server is gone before the tree it
  // serves.
  ServerProcess server_;
  int port_ = 0;
};

TEST_F(DevServerTest, ServesTheTreeAndStopsOnSigterm) {
  const std::string list = RawGet(port_, "/1.0/res/files.txt?45123.5");
  EXPECT_EQ(StatusLine(list), "HTTP/1.1 200 OK");
  EXPECT_EQ(Body(list), "main.lua|0123456789ABCDEF0123456789ABCDEF\n");
  // The path ends at the first "?", so "/1.0/res/main.lua?1?2" is looked up as
  // "/1.0/res/main.lua".
  EXPECT_EQ(Body(RawGet(port_, "/1.0/res/main.lua?1?2")), std::string("\x01\x02\x00\xFF", 4));
  EXPECT_EQ(Body(RawGet(port_, "/version.json")), R"([{"Key":"k","Value":"1.0"}])");
  EXPECT_EQ(StatusLine(RawGet(port_, "/1.0/res/missing.lua")), "HTTP/1.1 404 Not Found");
  // A folder is not a regular file, so it is answered like a missing one.
  EXPECT_EQ(StatusLine(RawGet(port_, "/1.0/res")), "HTTP/1.1 404 Not Found");

  const auto [status, log] = Stop(SIGTERM);
  EXPECT_EQ(status, 0);
  // The log keeps the target as sent, query included, although the lookup dropped it.
  EXPECT_NE(log.find("GET /1.0/res/files.txt?45123.5 200"), std::string::npos) << log;
  EXPECT_NE(log.find("GET /1.0/res/missing.lua 404"), std::string::npos) << log;
}

TEST_F(DevServerTest, RefusesPathsThatLeaveTheRoot) {
  const std::string outsideName = outside_.root().filename().string();
  // "%2e" decodes to 2 * 16 + 14 = 46, a dot, so the third target becomes ".." only after
  // decoding. The last one has no ".." at all and leaves the root through the link.
  for (const std::string& target : {"/../" + outsideName + "/secret.txt", "/1.0/../../" + outsideName + "/secret.txt",
                                   "/%2e%2e/" + outsideName + "/secret.txt", std::string("/leak.txt")}) {
    SCOPED_TRACE(target);
    const std::string response = RawGet(port_, target);
    // Without this, a server that gave no answer would pass the two checks below.
    EXPECT_FALSE(StatusLine(response).empty());
    EXPECT_EQ(StatusLine(response).find("200"), std::string::npos) << response;
    // Also rules out an error page that repeats the target, since the paths themselves contain the
    // word.
    EXPECT_EQ(response.find("secret"), std::string::npos);
  }
  EXPECT_EQ(StatusLine(RawGet(port_, "/leak.txt")), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(Stop(SIGINT).first, 0);
}

// ---- The game side ----------------------------------------------------------------------

class GameServerTest : public moon::bindings::test::BoundVmTest {
 protected:
  GameServerTest() : BoundVmTest("") {}
  void SetUp() override {
    // Without `--root` there is no HTTP line, so the game server's line comes first.
    server_.Start({"--game-port", "0"});
    const std::string line = server_.Line();
    ASSERT_EQ(std::sscanf(line.c_str(), "game server on 127.0.0.1:%d", &port_), 1) << line;
    ASSERT_GT(port_, 0);
  }
  ~GameServerTest() override { moon::net::NetworkManager::ResetForTests(); }

  ServerProcess server_;
  int port_ = 0;
};

TEST_F(GameServerTest, TheDemoLoginScriptGetsTheWelcomeAndTheEcho) {
  std::vector<std::string> printed;
  // The handler refers to the local `printed`, so it is removed before the test returns.
  const int token = moon::engine::Debug::AddHandler(
      [&](moon::engine::LogType type, const std::string& message, const std::string&) {
        if (type == moon::engine::LogType::Log) printed.push_back(message);
      });
  moon::net::BindNet(vm_.GetRegistrar());
  // The global has to exist before the login script runs in the same VM.
  vm_.DoString("gamePort = " + std::to_string(port_));
  vm_.DoString(moon::test::ReadFileText(MOON_SOURCE_DIR "/tests/tools/scripts/game_login.lua"), "=game_login.lua");
  auto seen = [&](const std::string& text) {
    for (const std::string& line : printed)
      if (line.find(text) != std::string::npos) return true;
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Steps the player until both replies are logged or five seconds have passed. Running out of
  // time is not a failure here; the expectations below report which text is missing.
  while (!(seen("login reply: 0 welcome, demo player") && seen("echo 7: ping")) &&
         std::chrono::steady_clock::now() < deadline) {
    player_.Step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  moon::engine::Debug::RemoveHandler(token);
  EXPECT_TRUE(seen("connected to the game server"));
  EXPECT_TRUE(seen("login reply: 0 welcome, demo player"));
  EXPECT_TRUE(seen("echo 7: ping"));

  const auto [status, log] = server_.Stop(SIGTERM);
  EXPECT_EQ(status, 0);
  // The byte count is the body's size, taken before the name is read from it.
  EXPECT_NE(log.find("2.1 (24 bytes) login of demo player"), std::string::npos) << log;
  EXPECT_NE(log.find("1.7 (10 bytes) echoed"), std::string::npos) << log;
}

// Frames as a raw client sends them: an echo and a login without a name in
// one write, answered in order.
TEST_F(GameServerTest, RawFramesAreCutAndAnsweredInOrder) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // A missing reply makes read fail after five seconds, so the test fails instead of hanging.
  timeval timeout{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

  std::string wire;
  auto frame = [&](int mainId, int subId, moon::net::ByteBuffer& body) {
    moon::net::ByteBuffer out;
    moon::net::FrameCodec::Build(out, mainId, subId, &body);
    wire.append(reinterpret_cast<const char*>(out.Unread().data()), out.Unread().size());
  };
  moon::net::ByteBuffer echo, empty;
  echo.WriteString("x");
  frame(1, 3, echo);
  // An empty body is too short to hold a string, so the server takes the name as empty and refuses
  // the login.
  frame(2, 1, empty);
  ASSERT_EQ(write(fd, wire.data(), wire.size()), static_cast<ssize_t>(wire.size()));

  moon::net::FrameCutter cutter;
  std::deque<moon::net::NetMessage> replies;
  std::uint8_t buffer[4096];
  // A read may bring part of a frame or both frames at once, so one cutter is kept across reads
  // and the loop counts messages, not reads.
  while (replies.size() < 2) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    cutter.Feed(buffer, static_cast<std::int32_t>(n), replies);
  }
  EXPECT_EQ(replies[0].mainId, 1);
  EXPECT_EQ(replies[0].subId, 3);
  EXPECT_EQ(replies[0].body->ReadString(), "x");
  EXPECT_EQ(replies[1].mainId, 2);
  EXPECT_EQ(replies[1].subId, 2);
  // The status was written before the text, so it has to be read first; 1 means refused.
  EXPECT_EQ(replies[1].body->ReadInt32(), 1);
  EXPECT_EQ(replies[1].body->ReadString(), "a player name is needed");
  close(fd);
  const auto [status, log] = server_.Stop(SIGINT);
  EXPECT_EQ(status, 0);
  EXPECT_NE(log.find("2.1 (0 bytes) login refused"), std::string::npos) << log;
}

}  // namespace
