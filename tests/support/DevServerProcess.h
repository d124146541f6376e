// Runs `moonport-devserver` on an ephemeral loopback port for one test and
// records the request lines it prints ("GET /path 200"), so a test can count
// what the client fetched.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"

namespace moon::test {

class DevServerProcess {
 public:
  // With `gameServer` the server also speaks the game's framed protocol.
  // With `gameServer` the server also speaks the game's framed protocol.
  DevServerProcess(const char* tool, const std::string& root, bool gameServer = false)
      : process_(gameServer ? std::vector<std::string>{tool, "--root", root, "--port", "0", "--game-port", "0"}
                            : std::vector<std::string>{tool, "--root", root, "--port", "0"}) {
    if (process_.output() < 0) return;
    output_ = fdopen(process_.TakeOutput(), "r");
    char line[512] = {};
    if (!std::fgets(line, sizeof line, output_) || std::sscanf(line, "listening on http://127.0.0.1:%d/", &port_) != 1)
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
    process_.Stop();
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
  ChildProcess process_;
  FILE* output_ = nullptr;
  int port_ = 0;
  int gamePort_ = 0;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace moon::test
