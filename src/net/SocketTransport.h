// SocketTransport: the platform's TCP sockets as the socket client uses
// them, behind an interface tests can replace. PosixSocketTransport is the
// real one. A connection's Connect runs on a worker thread; everything else
// on the main thread.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>

namespace moon::net {

struct SocketAddress {
  sockaddr_storage address{};
  socklen_t length = 0;
};

// What one receive saw: bytes, nothing yet, the peer's close, or an error.
struct ReceiveResult {
  std::int32_t count = 0;
  bool peerClosed = false;
  int error = 0;  // the platform's error number, 0 for none
};

class SocketConnection {
 public:
  virtual ~SocketConnection() = default;
  // Blocks until connected (0), failed (the error number) or cancelled
  // through the attempt's cancel descriptor becoming readable (ECANCELED).
  virtual int Connect(const SocketAddress& address, int cancelFd) = 0;
  // One read of what is there, never waiting.
  virtual ReceiveResult Receive(std::uint8_t* data, std::int32_t capacity) = 0;
  // Sends every byte or fails as a whole (the error number); never raises
  // SIGPIPE.
  virtual int Send(const std::uint8_t* data, std::int32_t count) = 0;
  virtual int Shutdown() = 0;
  // Closes the descriptor; later calls fail. Destruction closes too.
  virtual int Close() = 0;
};

class SocketTransport {
 public:
  virtual ~SocketTransport() = default;
  // The first address of the host; ArgumentError when it resolves to
  // nothing, ArgumentOutOfRangeError for a port outside 0 to 65535.
  virtual SocketAddress Resolve(const std::string& host, std::int32_t port) = 0;
  // A stream socket for the address's family; null (with `error` set) when
  // the platform cannot make one.
  virtual std::unique_ptr<SocketConnection> Create(const SocketAddress& address, std::string& error) = 0;
};

class PosixSocketTransport final : public SocketTransport {
 public:
  SocketAddress Resolve(const std::string& host, std::int32_t port) override;
  std::unique_ptr<SocketConnection> Create(const SocketAddress& address, std::string& error) override;
};

}  // namespace moon::net
