/*
 * A small TCP server for tests, run by one background thread that polls a wake descriptor, the
 * listener and the current client. The thread and the test's calls share the client descriptor,
 * the accept count and the received bytes under one mutex, and the thread signals changes through
 * a condition variable.
 */
#include "LoopbackPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace moon::net::test {

namespace {

constexpr auto kBound = std::chrono::seconds(5);

int Listen(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is left zero, so bind picks a free one and getsockname then reads it back.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return -1;
  port = ntohs(address.sin_port);
  return fd;
}

// One send may take only part of the data: if 3 of 5 bytes go, the loop continues with the other
// 2.
bool SendAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

LoopbackPeer::LoopbackPeer(Mode mode) : mode_(mode) {
  // Both descriptors must exist before the thread starts, since Run polls them at once.
  listener_ = Listen(port_);
  wake_ = eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] { Run(); });
}

LoopbackPeer::~LoopbackPeer() {
  const std::uint64_t one = 1;
  (void)!write(wake_, &one, sizeof one);
  // After the join nothing else uses the descriptors, so they are closed without the lock.
  thread_.join();
  if (client_ >= 0) close(client_);
  close(listener_);
  close(wake_);
}

void LoopbackPeer::Run() {
  for (;;) {
    int client;
    {
      std::lock_guard lock(mutex_);
      client = client_;
    }
    // While there is no client its entry is -1, which poll skips.
    pollfd watched[3] = {{wake_, POLLIN, 0}, {listener_, POLLIN, 0}, {client, POLLIN, 0}};
    if (poll(watched, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[0].revents) return;
    if (watched[1].revents & POLLIN) {
      const int accepted = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (accepted >= 0 && mode_ == Mode::CloseOnAccept) {
        // Closed before it is counted, so a test that sees the count knows the connection is gone.
        close(accepted);
        std::lock_guard lock(mutex_);
        ++accepted_;
      } else if (accepted >= 0) {
        std::lock_guard lock(mutex_);
        if (client_ >= 0) close(client_);
        client_ = accepted;
        ++accepted_;
      }
      changed_.notify_all();
    }
    if (client >= 0 && watched[2].revents) {
      std::uint8_t buffer[65536];
      const ssize_t n = recv(client, buffer, sizeof buffer, 0);
      std::lock_guard lock(mutex_);
      // The accept above may have replaced the client this round; what was read then belongs to
      // the old one and is dropped.
      if (client_ != client) continue;
      if (n <= 0) {
        close(client_);
        client_ = -1;
      } else {
        received_.insert(received_.end(), buffer, buffer + n);
        if (mode_ == Mode::Echo) SendAll(client_, buffer, static_cast<std::size_t>(n));
      }
      changed_.notify_all();
    }
  }
}

bool LoopbackPeer::Send(const std::vector<std::uint8_t>& bytes) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, kBound, [this] { return client_ >= 0; })) return false;
  // The lock is held while sending, so the thread cannot close the descriptor meanwhile.
  return SendAll(client_, bytes.data(), bytes.size());
}

void LoopbackPeer::CloseClient() {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, kBound, [this] { return client_ >= 0; });
  // The server's thread sees the end and closes the descriptor itself.
  if (client_ >= 0) shutdown(client_, SHUT_RDWR);
}

std::vector<std::uint8_t> LoopbackPeer::Received(std::size_t count) {
  std::unique_lock lock(mutex_);
  // A timeout is not reported: the caller gets whatever has arrived.
  changed_.wait_for(lock, kBound, [&] { return received_.size() >= count; });
  return received_;
}

int LoopbackPeer::accepted() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

int LoopbackPeer::RefusedPort() {
  int port = 0;
  const int fd = Listen(port);
  // Closing the listener frees the port, so connects to it are refused.
  close(fd);
  return port;
}

bool PollUntil(const std::function<void()>& step, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (std::chrono::steady_clock::now() < deadline) {
    // The step runs before the first check, and one that blocks is not interrupted by the
    // deadline.
    step();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace moon::net::test
