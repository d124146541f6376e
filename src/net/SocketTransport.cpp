/*
 * Implements the transport with non-blocking POSIX sockets. Resolve turns host and port into an
 * address, Create makes a socket of that address's family, and the connection then waits with poll
 * where an operation has to finish: for the connect, and for a send the kernel cannot take at
 * once. Failures of a connection come back as errno values, while Resolve throws. The connection
 * owns its descriptor, with -1 meaning closed.
 */
#include "net/SocketTransport.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/Exception.h"

namespace moon::net {

namespace {

class PosixConnection final : public SocketConnection {
 public:
  explicit PosixConnection(int fd) : fd_(fd) {}
  ~PosixConnection() override { Close(); }

  int Connect(const SocketAddress& address, int cancelFd) override {
    if (fd_ < 0) return EBADF;
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address.address), address.length) == 0) return 0;
    // A non-blocking connect normally reports EINPROGRESS. After EINTR the attempt also goes on in
    // the background, so both cases wait below.
    if (errno != EINPROGRESS && errno != EINTR) return errno;
    pollfd watched[2] = {{fd_, POLLOUT, 0}, {cancelFd, POLLIN, 0}};
    for (;;) {
      const int ready = ::poll(watched, cancelFd >= 0 ? 2 : 1, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return errno;
      // Tested before the socket, so a cancel wins when both become ready together.
      if (cancelFd >= 0 && watched[1].revents) return ECANCELED;
      if (watched[0].revents) break;
    }
    int error = 0;
    socklen_t length = sizeof error;
    // A socket also becomes writable when its connect fails, so the real outcome is read from
    // SO_ERROR: 0 for success, or for example ECONNREFUSED.
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
  }

  ReceiveResult Receive(std::uint8_t* data, std::int32_t capacity) override {
    ReceiveResult result;
    if (fd_ < 0) {
      result.error = EBADF;
      return result;
    }
    for (;;) {
      const ssize_t n = ::recv(fd_, data, static_cast<std::size_t>(capacity), MSG_DONTWAIT);
      if (n > 0) {
        result.count = static_cast<std::int32_t>(n);
      } else if (n == 0) {
        // Zero bytes from a stream means the peer has ended it, provided the capacity is not zero.
        result.peerClosed = true;
      } else if (errno == EINTR) {
        continue;
      } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
        // EAGAIN is not an error here: it leaves the result at its defaults, meaning nothing has
        // arrived yet.
        result.error = errno;
      }
      return result;
    }
  }

  int Send(const std::uint8_t* data, std::int32_t count) override {
    if (fd_ < 0) return EBADF;
    std::size_t left = static_cast<std::size_t>(count);
    while (left > 0) {
      const ssize_t n = ::send(fd_, data, left, MSG_NOSIGNAL);
      if (n > 0) {
        // The kernel may take only a part: of 1000 bytes it might accept 600, and the loop goes on
        // with the remaining 400.
        data += n;
        left -= static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // The socket is non-blocking for the connect and the reads; a send
        // blocks until the kernel takes the rest.
        pollfd watched{fd_, POLLOUT, 0};
        if (::poll(&watched, 1, -1) < 0 && errno != EINTR) return errno;
        continue;
      }
      return n < 0 ? errno : EPIPE;
    }
    return 0;
  }

  int Shutdown() override { return fd_ >= 0 && ::shutdown(fd_, SHUT_RDWR) != 0 ? errno : 0; }

  int Close() override {
    if (fd_ < 0) return 0;
    const int fd = fd_;
    // Cleared before the close, so a second call or the destructor does nothing and cannot close a
    // descriptor number that the system has since reused.
    fd_ = -1;
    return ::close(fd) != 0 ? errno : 0;
  }

 private:
  int fd_;
};

}  // namespace

SocketAddress PosixSocketTransport::Resolve(const std::string& host, std::int32_t port) {
  if (port < 0 || port > 65535)
    throw core::ArgumentOutOfRangeError("SocketClient.Connect: port " + std::to_string(port) + " is outside 0 to 65535");
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  // The service is always a number in text form, so no service name lookup is needed.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (status != 0 || !found)
    throw core::ArgumentError("SocketClient.Connect: cannot resolve \"" + host + "\": " + ::gai_strerror(status));
  SocketAddress address;
  // Copied before the list is freed, since the address lies inside it. sockaddr_storage has room
  // for every address family the system supports.
  std::memcpy(&address.address, found->ai_addr, found->ai_addrlen);
  address.length = found->ai_addrlen;
  ::freeaddrinfo(found);
  return address;
}

std::unique_ptr<SocketConnection> PosixSocketTransport::Create(const SocketAddress& address, std::string& error) {
  const int fd = ::socket(address.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<PosixConnection>(fd);
}

}  // namespace moon::net
