// WebResponseSink: receives one transfer's response as it arrives. Every
// call runs on the web I/O thread; OnComplete is the last call and comes
// exactly once, also for aborted and failed transfers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace moon::engine {

// Header lines of the final response, in arrival order.
using WebHeaderList = std::vector<std::pair<std::string, std::string>>;

struct WebTransferResult {
  // HTTP status of the final response; 0 for file URLs and failed transfers.
  long status = 0;
  // Transport failure text; empty when the transfer itself succeeded (an HTTP
  // error status is not a transport failure).
  std::string error;
  bool aborted = false;
  bool timedOut = false;
};

class WebResponseSink {
 public:
  virtual ~WebResponseSink() = default;
  // Status line ("HTTP/1.1 200 OK", empty for file URLs) and headers of the
  // final response, before its first body byte.
  virtual void OnHeaders(long status, const std::string& statusLine, const WebHeaderList& headers) {
    (void)status;
    (void)statusLine;
    (void)headers;
  }
  // A piece of the body; returning false aborts the transfer.
  virtual bool OnData(std::span<const uint8_t> bytes) = 0;
  // Bytes received so far and the expected total (0 when unknown).
  virtual void OnProgress(uint64_t received, uint64_t total) {
    (void)received;
    (void)total;
  }
  virtual void OnComplete(const WebTransferResult& result) = 0;
};

}  // namespace moon::engine
