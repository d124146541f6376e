#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "lua/runtime/support/RuntimeTestSupport.h"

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
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return {};
  }
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  (void)!write(fd, request.data(), request.size());
  std::string response;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) response.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return response;
}

std::string StatusLine(const std::string& response) { return response.substr(0, response.find("\r\n")); }
std::string Body(const std::string& response) {
  const std::size_t end = response.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : response.substr(end + 4);
}

class DevServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.Write("version.json", R"([{"Key":"k","Value":"1.0"}])");
    tree_.Write("1.0/res/files.txt", "main.lua|0123456789ABCDEF0123456789ABCDEF\n");
    tree_.Write("1.0/res/main.lua", std::string("\x01\x02\x00\xFF", 4));
    outside_.Write("secret.txt", "secret");
    fs::create_symlink(outside_.root() / "secret.txt", tree_.root() / "leak.txt");

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execl(MOON_DEVSERVER_TOOL, MOON_DEVSERVER_TOOL, "--root", tree_.Path().c_str(), "--port", "0",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    output_ = fdopen(out[0], "r");
    char line[256] = {};
    ASSERT_TRUE(std::fgets(line, sizeof line, output_));
    ASSERT_EQ(std::sscanf(line, "listening on http://127.0.0.1:%d/", &port_), 1) << line;
    ASSERT_GT(port_, 0);
  }

  // Stops the server; its exit status and the rest of what it printed.
  std::pair<int, std::string> Stop(int signal) {
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    std::string rest;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, output_)) > 0;) rest.append(buffer, n);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, rest};
  }

  void TearDown() override {
    if (pid_ > 0) Stop(SIGKILL);
    if (output_) std::fclose(output_);
  }

  TempFolder tree_, outside_;
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
  int port_ = 0;
};

TEST_F(DevServerTest, ServesTheTreeAndStopsOnSigterm) {
  const std::string list = RawGet(port_, "/1.0/res/files.txt?45123.5");
  EXPECT_EQ(StatusLine(list), "HTTP/1.1 200 OK");
  EXPECT_EQ(Body(list), "main.lua|0123456789ABCDEF0123456789ABCDEF\n");
  EXPECT_EQ(Body(RawGet(port_, "/1.0/res/main.lua?1?2")), std::string("\x01\x02\x00\xFF", 4));
  EXPECT_EQ(Body(RawGet(port_, "/version.json")), R"([{"Key":"k","Value":"1.0"}])");
  EXPECT_EQ(StatusLine(RawGet(port_, "/1.0/res/missing.lua")), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(StatusLine(RawGet(port_, "/1.0/res")), "HTTP/1.1 404 Not Found");

  const auto [status, log] = Stop(SIGTERM);
  EXPECT_EQ(status, 0);
  EXPECT_NE(log.find("GET /1.0/res/files.txt?45123.5 200"), std::string::npos) << log;
  EXPECT_NE(log.find("GET /1.0/res/missing.lua 404"), std::string::npos) << log;
}

TEST_F(DevServerTest, RefusesPathsThatLeaveTheRoot) {
  const std::string outsideName = outside_.root().filename().string();
  for (const std::string& target : {"/../" + outsideName + "/secret.txt", "/1.0/../../" + outsideName + "/secret.txt",
                                   "/%2e%2e/" + outsideName + "/secret.txt", std::string("/leak.txt")}) {
    SCOPED_TRACE(target);
    const std::string response = RawGet(port_, target);
    EXPECT_FALSE(StatusLine(response).empty());
    EXPECT_EQ(StatusLine(response).find("200"), std::string::npos) << response;
    EXPECT_EQ(response.find("secret"), std::string::npos);
  }
  EXPECT_EQ(StatusLine(RawGet(port_, "/leak.txt")), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(Stop(SIGINT).first, 0);
}

}  // namespace
