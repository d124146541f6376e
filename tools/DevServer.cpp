// moonport-devserver: serves a packed tree over HTTP on the loopback
// interface, for development. Any static web server serving the tree does
// the same job.
//
//   moonport-devserver [--root DIR [--port N]] [--game-port N]
//
// Port 0 (the default) lets the system pick one; the first line printed is
// "listening on http://127.0.0.1:PORT/". Only regular files inside DIR are
// served: a ".." segment is refused, and so is a link that resolves outside.
// Each request is logged as one line; SIGINT or SIGTERM stops the server.
// Connections are served one after the other, one request each: the client
// downloads one file at a time.
//
// With --game-port it is also a game server on 127.0.0.1 speaking the
// client's framed protocol ("game server on 127.0.0.1:PORT" is printed after
// the HTTP line, or first without --root). Main id 1 is echoed back as it
// came; main id 2 sub id 1 is the demo login, a body holding the player's
// name as a string, answered with main id 2 sub id 2: an int32 status (0
// welcome, 1 refused) and a text. Other messages are logged and ignored.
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
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "core/Exception.h"
#include "core/PathGuard.h"
#include "net/ByteBuffer.h"
#include "net/FrameCodec.h"

namespace fs = std::filesystem;

namespace {

int Usage() {
  std::fprintf(stderr, "usage: moonport-devserver [--root DIR [--port N]] [--game-port N]\n");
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

// ---- The game server --------------------------------------------------------------------

constexpr std::uint8_t kEchoMain = 1;
constexpr std::uint8_t kLoginMain = 2;
constexpr std::uint8_t kLoginRequest = 1;
constexpr std::uint8_t kLoginReply = 2;

struct GameClient {
  int fd = -1;
  std::string peer;
  moon::net::FrameCutter cutter;
};

bool SendFrame(int fd, std::uint8_t mainId, std::uint8_t subId, moon::net::ByteBuffer& body) {
  moon::net::ByteBuffer frame;
  moon::net::FrameCodec::Build(frame, mainId, subId, &body);
  const auto bytes = frame.Unread();
  return SendAll(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Answers one message; false when the reply could not be sent.
bool Answer(GameClient& client, moon::net::NetMessage& message) {
  moon::net::ByteBuffer& body = *message.body;
  const int size = body.Available();
  std::string outcome = "ignored";
  bool sent = true;
  if (message.mainId == kEchoMain) {
    sent = SendFrame(client.fd, message.mainId, message.subId, body);
    outcome = "echoed";
  } else if (message.mainId == kLoginMain && message.subId == kLoginRequest) {
    const std::string name = size >= 2 ? body.ReadString() : std::string();
    moon::net::ByteBuffer reply;
    if (name.empty()) {
      reply.WriteInt32(1);
      reply.WriteString("a player name is needed");
      outcome = "login refused";
    } else {
      reply.WriteInt32(0);
      reply.WriteString("welcome, " + name);
      outcome = "login of " + name;
    }
    sent = SendFrame(client.fd, kLoginMain, kLoginReply, reply);
  }
  std::printf("game %s %d.%d (%d bytes) %s\n", client.peer.c_str(), message.mainId, message.subId, size,
              outcome.c_str());
  std::fflush(stdout);
  return sent;
}

// Reads what the client sent and answers every complete message; false
// when the connection is done.
bool ServeGameClient(GameClient& client) {
  std::uint8_t buffer[16384];
  const ssize_t n = recv(client.fd, buffer, sizeof buffer, 0);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) return false;
  std::deque<moon::net::NetMessage> messages;
  client.cutter.Feed(buffer, static_cast<std::int32_t>(n), messages);
  for (moon::net::NetMessage& message : messages)
    if (!Answer(client, message)) return false;
  return true;
}

std::string PeerName(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

// A listening socket on 127.0.0.1; -1 with errno set on failure.
int ListenLoopback(int& port) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return -1;
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 64) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const int error = errno;
    close(listener);
    errno = error;
    return -1;
  }
  port = ntohs(address.sin_port);
  return listener;
}

bool ParsePort(std::string_view text, int& port) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  return error == std::errc() && end == text.data() + text.size() && port >= 0 && port <= 65535;
}

}  // namespace

int main(int argc, char** argv) {
  std::string rootArg;
  int port = 0;
  int gamePort = -1;
  bool portGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--root" && i + 1 < argc) {
      rootArg = argv[++i];
    } else if (arg == "--port" && i + 1 < argc) {
      if (!ParsePort(argv[++i], port)) return Usage();
      portGiven = true;
    } else if (arg == "--game-port" && i + 1 < argc) {
      if (!ParsePort(argv[++i], gamePort)) return Usage();
    } else {
      return Usage();
    }
  }
  if (rootArg.empty() && (gamePort < 0 || portGiven)) return Usage();
  fs::path root;
  if (!rootArg.empty()) {
    std::error_code ec;
    root = fs::canonical(rootArg, ec);
    if (ec || !fs::is_directory(root)) {
      std::fprintf(stderr, "moonport-devserver: not a folder: %s\n", rootArg.c_str());
      return 1;
    }
  }

  // The stop signals arrive as readable data beside the listening sockets.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
  const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);
  if (signals < 0) {
    std::fprintf(stderr, "moonport-devserver: %s\n", std::strerror(errno));
    return 1;
  }

  int listener = -1;
  if (!root.empty()) {
    listener = ListenLoopback(port);
    if (listener < 0) {
      std::fprintf(stderr, "moonport-devserver: cannot listen on 127.0.0.1:%d: %s\n", port, std::strerror(errno));
      return 1;
    }
    std::printf("listening on http://127.0.0.1:%d/\n", port);
  }
  int gameListener = -1;
  if (gamePort >= 0) {
    const int wanted = gamePort;
    gameListener = ListenLoopback(gamePort);
    if (gameListener < 0) {
      std::fprintf(stderr, "moonport-devserver: cannot listen on 127.0.0.1:%d: %s\n", wanted, std::strerror(errno));
      return 1;
    }
    std::printf("game server on 127.0.0.1:%d\n", gamePort);
  }
  std::fflush(stdout);

  std::vector<GameClient> clients;
  for (;;) {
    std::vector<pollfd> watched = {{signals, POLLIN, 0}, {listener, POLLIN, 0}, {gameListener, POLLIN, 0}};
    for (const GameClient& client : clients) watched.push_back({client.fd, POLLIN, 0});
    if (poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "moonport-devserver: %s\n", std::strerror(errno));
      return 1;
    }
    if (watched[0].revents) break;
    if (watched[1].revents & POLLIN) {
      const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        HandleConnection(root, client);
        close(client);
      }
    }
    // Clients first: the indices of `watched` follow `clients` as it was.
    for (std::size_t i = clients.size(); i-- > 0;) {
      if (!watched[3 + i].revents) continue;
      if (!ServeGameClient(clients[i])) {
        std::printf("game %s closed\n", clients[i].peer.c_str());
        std::fflush(stdout);
        close(clients[i].fd);
        clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    if (watched[2].revents & POLLIN) {
      sockaddr_in address{};
      socklen_t length = sizeof address;
      const int client = accept4(gameListener, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
      if (client >= 0) {
        // A client that stops reading must not hold the HTTP side forever.
        timeval timeout{5, 0};
        setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        clients.push_back({client, PeerName(address), {}});
        std::printf("game %s connected\n", clients.back().peer.c_str());
        std::fflush(stdout);
      }
    }
  }
  for (const GameClient& client : clients) close(client.fd);
  if (listener >= 0) close(listener);
  if (gameListener >= 0) close(gameListener);
  std::printf("stopped\n");
  return 0;
}
