// Runs `moonport-devserver` on an ephemeral loopback port for one test and
// records the request lines it prints ("GET /path 200"), so a test can count
// what the client fetched.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace moon::test {

class DevServerProcess {
 public:
  // With `gameServer` the server also speaks the game's framed protocol.
  DevServerProcess(const char* tool, const std::string& root, bool gameServer = false) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      if (gameServer)
        execl(tool, tool, "--root", root.c_str(), "--port", "0", "--game-port", "0", static_cast<char*>(nullptr));
      else
        execl(tool, tool, "--root", root.c_str(), "--port", "0", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    output_ = fdopen(out[0], "r");
    char line[512] = {};
    if (pid_ < 0 || !std::fgets(line, sizeof line, output_) ||
        std::sscanf(line, "listening on http://127.0.0.1:%d/", &port_) != 1)
      port_ = 0;
    if (gameServer && (!std::fgets(line, sizeof line, output_) ||
                       std::sscanf(line, "game server on 127.0.0.1:%d", &gamePort_) != 1))
      gamePort_ = 0;
    reader_ = std::thread([this] {
      char text[4096];
      while (std::fgets(text, sizeof text, output_)) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(text);
      }
    });
  }
  ~DevServerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
    if (output_) std::fclose(output_);
  }
  DevServerProcess(const DevServerProcess&) = delete;
  DevServerProcess& operator=(const DevServerProcess&) = delete;

  // 0 when the server did not start.
  int port() const { return port_; }
  int gamePort() const { return gamePort_; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  // Request lines printed so far whose target starts with `prefix`.
  int CountRequests(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    int count = 0;
    for (const std::string& line : lines_)
      if (line.starts_with("GET " + prefix)) ++count;
    return count;
  }

 private:
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
  int port_ = 0;
  int gamePort_ = 0;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace moon::test
