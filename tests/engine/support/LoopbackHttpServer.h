// LoopbackHttpServer: a small HTTP/1.1 server on 127.0.0.1 with an
// ephemeral port, for tests. Each connection carries one request and is
// answered by the handler registered for its path (404 otherwise), on a
// thread of its own, then closed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace moon::test {

struct HttpRequest {
  std::string method;
  std::string path;    // without the query
  std::string query;   // after '?', raw
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct HttpResponse {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When set, the connection closes after this many body bytes, although
  // the announced length is the whole body's.
  std::optional<size_t> dropAfter;
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  LoopbackHttpServer();
  ~LoopbackHttpServer();

  void Handle(const std::string& path, Handler handler);
  std::string Url(const std::string& path) const;
  int port() const { return port_; }
  // Number of requests answered so far.
  int served() const;

  // For handlers that must hold their answer: Wait blocks until Release
  // (or `bound` passes).
  void WaitForRelease(std::chrono::milliseconds bound);
  void Release();

 private:
  void AcceptLoop();
  void Serve(int fd);

  int listenFd_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool open_ = false;
  int served_ = 0;
  std::map<std::string, Handler> handlers_;
  std::vector<std::thread> workers_;
  std::thread acceptThread_;
};

}  // namespace moon::test
