// moonport-devserver: serves a packed tree over HTTP on the loopback
// interface, for development. Any static web server serving the tree does
// the same job.
//
//   moonport-devserver --root DIR [--port N]
//
// Port 0 (the default) lets the system pick one; the first line printed is
// "listening on http://127.0.0.1:PORT/". Only regular files inside DIR are
// served: a ".." segment is refused, and so is a link that resolves outside.
// Each request is logged as one line; SIGINT or SIGTERM stops the server.
// Connections are served one after the other, one request each: the client
// downloads one file at a time.
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "core/Exception.h"
#include "core/PathGuard.h"

namespace fs = std::filesystem;

namespace {

int Usage() {
  std::fprintf(stderr, "usage: moonport-devserver --root DIR [--port N]\n");
  return 2;
}

const char* ContentType(const fs::path& path) {
  const std::string ext = path.extension().string();
  if (ext == ".json") return "application/json";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

struct Reply {
  int status;
  std::string body;
  const char* type = "text/plain; charset=utf-8";
};

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 431: return "Request Header Fields Too Large";
    default: return "Internal Server Error";
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding; none for a bad escape or a decoded NUL.
std::optional<std::string> Decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (c == '\0') return std::nullopt;
    out.push_back(c);
  }
  return out;
}

// The file for a decoded path, checked after decoding so that an encoded
// ".." is caught too.
Reply Serve(const fs::path& root, std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  if (path.empty()) return {404, "not found\n"};
  fs::path file;
  try {
    file = moon::core::PathGuard::Join(root, path);
  } catch (const moon::core::ArgumentError&) {
    return {403, "forbidden\n"};
  } catch (const moon::core::IoError&) {
    return {404, "not found\n"};
  }
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return {404, "not found\n"};
  std::ifstream in(file, std::ios::binary);
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.is_open() || in.bad()) return {500, "read error\n"};
  return {200, std::move(body), ContentType(file)};
}

bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// One request per connection. The request target is taken as sent: the
// client's file requests carry two "?" (a stamp on a stamped URL), which
// stricter parsers refuse.
void HandleConnection(const fs::path& root, int fd) {
  constexpr std::size_t kHeadLimit = 16 * 1024;
  timeval timeout{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() <= kHeadLimit) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // closed or timed out before a whole head
    head.append(buffer, static_cast<std::size_t>(n));
  }
  const std::string line = head.substr(0, head.find("\r\n"));
  const std::size_t sp1 = line.find(' ');
  const std::size_t sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
  const std::string method = line.substr(0, sp1);
  const std::string target = sp2 == std::string::npos ? std::string() : line.substr(sp1 + 1, sp2 - sp1 - 1);
  Reply reply{400, "bad request\n"};
  if (head.find("\r\n\r\n") == std::string::npos) {
    reply = {431, "request head too large\n"};
  } else if (sp2 == std::string::npos || !line.substr(sp2 + 1).starts_with("HTTP/1.") || !target.starts_with("/")) {
    reply = {400, "bad request\n"};
  } else if (method != "GET" && method != "HEAD") {
    reply = {405, "only GET and HEAD\n"};
  } else if (const auto path = Decode(std::string_view(target).substr(0, target.find('?')))) {
    reply = Serve(root, *path);
  }
  std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) +
                         "\r\nContent-Type: " + reply.type + "\r\nContent-Length: " +
                         std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
  if (method != "HEAD") response += reply.body;
  SendAll(fd, response);
  std::printf("%s %s %d\n", method.c_str(), target.c_str(), reply.status);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::string rootArg;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--root" && i + 1 < argc) {
      rootArg = argv[++i];
    } else if (arg == "--port" && i + 1 < argc) {
      const std::string_view text = argv[++i];
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
      if (error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) return Usage();
    } else {
      return Usage();
    }
  }
  if (rootArg.empty()) return Usage();
  std::error_code ec;
  const fs::path root = fs::canonical(rootArg, ec);
  if (ec || !fs::is_directory(root)) {
    std::fprintf(stderr, "moonport-devserver: not a folder: %s\n", rootArg.c_str());
    return 1;
  }

  // The stop signals arrive as readable data beside the listening socket.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
  const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);

  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (signals < 0 || listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 64) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::fprintf(stderr, "moonport-devserver: cannot listen on 127.0.0.1:%d: %s\n", port, std::strerror(errno));
    return 1;
  }
  std::printf("listening on http://127.0.0.1:%d/\n", ntohs(address.sin_port));
  std::fflush(stdout);

  pollfd watched[2] = {{signals, POLLIN, 0}, {listener, POLLIN, 0}};
  for (;;) {
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "moonport-devserver: %s\n", std::strerror(errno));
      return 1;
    }
    if (watched[0].revents) break;
    if (watched[1].revents & POLLIN) {
      const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      HandleConnection(root, client);
      close(client);
    }
  }
  close(listener);
  std::printf("stopped\n");
  return 0;
}
