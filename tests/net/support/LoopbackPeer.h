// LoopbackPeer: a TCP server on 127.0.0.1 that the network tests start,
// for one client at a time: it echoes what it receives, stays silent, or
// closes each connection as it accepts it. RefusedPort gives a port where
// nothing listens. PollUntil steps a poll until a condition holds, bounded.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace moon::net::test {

class LoopbackPeer {
 public:
  enum class Mode { Echo, Silent, CloseOnAccept };

  explicit LoopbackPeer(Mode mode);
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  int port() const { return port_; }
  // Sends raw bytes to the connected client; false when none connects
  // within five seconds.
  bool Send(const std::vector<std::uint8_t>& bytes);
  // Closes the connected client's connection (the client sees the end).
  void CloseClient();
  // What the clients sent so far; waits up to five seconds for `count` bytes.
  std::vector<std::uint8_t> Received(std::size_t count = 0);
  int accepted() const;

  static int RefusedPort();

 private:
  void Run();

  Mode mode_;
  int listener_ = -1;
  int wake_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int client_ = -1;  // guarded by mutex_
  int accepted_ = 0;
  std::vector<std::uint8_t> received_;
  std::thread thread_;
};

// Calls `step` until `done` holds, at most five seconds; true when it held.
bool PollUntil(const std::function<void()>& step, const std::function<bool()>& done);

}  // namespace moon::net::test
