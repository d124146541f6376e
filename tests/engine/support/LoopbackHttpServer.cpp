/*
 * Answers HTTP requests on a loopback socket with handlers that tests register by path. One thread
 * polls the listening socket together with a wake pipe and starts a worker for each accepted
 * connection; the worker parses the request, runs the handler and closes the connection. A single
 * mutex guards the handlers, the worker list, the answered count and the release flag. Shutdown
 * depends on its order: waiting handlers are released, the accept thread is woken and joined, then
 * the workers are joined, and the descriptors are closed last.
 */
#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace moon::test {

namespace {

// The parameter is unsigned char because tolower is undefined for negative values other than EOF,
// which a plain char may hold.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// send may take only part of the data, so the loop continues from the bytes already sent.
// MSG_NOSIGNAL turns a client that has hung up into a false result instead of a SIGPIPE that ends
// the process.
bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0)
    throw std::runtime_error("loopback server: cannot listen");
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("loopback server: no pipe");
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
  // Started last, because the loop uses the listening socket and the wake pipe at once.
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  Release();
  char byte = 0;
  (void)!::write(wakeWrite_, &byte, 1);
  acceptThread_.join();
  // Once the accept thread has ended no worker can be added. The list is swapped out and joined
  // without the lock, since each worker takes mutex_ to count its answer before it ends.
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& w : workers) w.join();
  ::close(listenFd_);
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

void LoopbackHttpServer::Handle(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[path] = std::move(handler);
}

std::string LoopbackHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int LoopbackHttpServer::served() const {
  std::lock_guard lock(mutex_);
  return served_;
}

void LoopbackHttpServer::WaitForRelease(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  // The predicate makes a Release that came earlier count too, and open_ is not set back, so one
  // Release lets later waits through as well.
  released_.wait_for(lock, bound, [this] { return open_; });
}

void LoopbackHttpServer::Release() {
  {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  released_.notify_all();
}

void LoopbackHttpServer::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // Checked before the listening socket, so a pending connection cannot delay shutdown.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    workers_.emplace_back([this, fd] { Serve(fd); });
  }
}

void LoopbackHttpServer::Serve(int fd) {
  std::string data;
  char buffer[4096];
  size_t headEnd;
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      ::close(fd);
      return;
    }
    data.append(buffer, static_cast<size_t>(n));
  }
  HttpRequest request;
  size_t lineEnd = data.find("\r\n");
  std::string requestLine = data.substr(0, lineEnd);
  // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters
  // "/a?x=1", the path "/a" and the query "x=1".
  size_t s1 = requestLine.find(' '), s2 = requestLine.rfind(' ');
  request.method = requestLine.substr(0, s1);
  std::string target = requestLine.substr(s1 + 1, s2 - s1 - 1);
  size_t q = target.find('?');
  request.path = target.substr(0, q);
  if (q != std::string::npos) request.query = target.substr(q + 1);
  size_t pos = lineEnd + 2;
  // The last header line ends at headEnd, which moves pos past it and stops the loop; without
  // headers pos starts past it.
  while (pos < headEnd) {
    size_t end = data.find("\r\n", pos);
    std::string line = data.substr(pos, end - pos);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      // A repeated header keeps only its last value.
      request.headers[Lower(line.substr(0, colon))] = value;
    }
    pos = end + 2;
  }
  size_t length = 0;
  if (auto it = request.headers.find("content-length"); it != request.headers.end()) length = std::stoul(it->second);
  // The reads for the head may already have taken in part of the body.
  request.body = data.substr(headEnd + 4);
  while (request.body.size() < length) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.body.append(buffer, static_cast<size_t>(n));
  }

  // The handler is copied under the lock but run without it: WaitForRelease and Handle take the
  // same mutex and would deadlock.
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    if (auto it = handlers_.find(request.path); it != handlers_.end()) handler = it->second;
  }
  HttpResponse response;
  if (handler) {
    response = handler(request);
  } else {
    response.status = 404;
    response.reason = "Not Found";
    response.body = "no handler";
  }
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  out += "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n";
  out += response.dropAfter ? response.body.substr(0, *response.dropAfter) : response.body;
  SendAll(fd, out);
  {
    // Counted before the connection closes, so a client that reads to the end of the stream finds
    // its request in served().
    std::lock_guard lock(mutex_);
    ++served_;
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

}  // namespace moon::test
