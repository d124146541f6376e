// Runs the loopback FTP server (ftp_server.py on Debian's pyftpdlib) for
// one test and records the FTP commands it receives, so a test can tell
// which requests the client made.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace moon::test {

class FtpServerProcess {
 public:
  FtpServerProcess(const std::string& home, const std::string& user, const std::string& password)
      // Debian's interpreter: the one first on PATH may lack pyftpdlib.
      : process_({"/usr/bin/python3", MOON_SOURCE_DIR "/tests/net/support/ftp_server.py", home, user, password}) {
    fd_ = process_.output();
    // The first line is read blocking; then the pipe is drained on demand.
    std::string first;
    char c;
    while (fd_ >= 0 && ::read(fd_, &c, 1) == 1 && c != '\n') first += c;
    if (std::sscanf(first.c_str(), "listening on 127.0.0.1:%d", &port_) != 1) port_ = 0;
    if (fd_ >= 0) fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }
  FtpServerProcess(const FtpServerProcess&) = delete;
  FtpServerProcess& operator=(const FtpServerProcess&) = delete;

  int port() const { return port_; }

  // The commands received so far. The server prints each before it answers
  // it, so the commands of a finished request are already in the pipe.
  std::vector<std::string> Commands() {
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) pending_.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = pending_.find('\n')) != std::string::npos; pending_.erase(0, end + 1)) {
      const std::string line = pending_.substr(0, end);
      if (line.starts_with("command ")) commands_.push_back(line.substr(8));
    }
    return commands_;
  }
  int Count(const std::string& verb) {
    const auto all = Commands();
    return static_cast<int>(std::count(all.begin(), all.end(), verb));
  }
  void ClearCommands() {
    Commands();
    commands_.clear();
  }

 private:
  ChildProcess process_;
  int fd_ = -1;
  int port_ = 0;
  std::string pending_;
  std::vector<std::string> commands_;
};

}  // namespace moon::test
