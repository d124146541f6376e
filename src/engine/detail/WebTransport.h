// WebTransport: runs every web transfer of the process on libcurl's multi
// interface, on one I/O thread of its own. Peers are verified for TLS,
// connect and stall limits apply to every transfer, loopback hosts never go
// through a proxy. Thread-safe; the thread starts with the transport.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/web/WebRequest.h"
#include "WebResponseSink.h"
#include "WebTransfer.h"

namespace moon::engine {

class WebTransport {
 public:
  // The process-wide transport, created on first use.
  static WebTransport& Instance();

  WebTransport();
  // Aborts what still runs (each sink completes) and joins the I/O thread.
  ~WebTransport();
  WebTransport(const WebTransport&) = delete;
  WebTransport& operator=(const WebTransport&) = delete;

  // Queues a transfer; the sink hears of it on the I/O thread. A URL with a
  // scheme other than http, https or file completes with an error.
  std::shared_ptr<WebTransfer> Start(WebRequest request, std::shared_ptr<WebResponseSink> sink);

  // Number of transfers started and not yet completed.
  size_t ActiveCount() const;

 private:
  friend class WebTransfer;
  struct Impl;

  void RequestAbort(uint64_t id);

  std::unique_ptr<Impl> impl_;
};

}  // namespace moon::engine
