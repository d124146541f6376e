// WebStream: one GET whose body is handed over as it arrives instead of
// being collected, for downloads too large to hold in memory. The handlers
// run on the web I/O thread. An HTTP status of 400 or more is a failure and
// its body is not passed on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "engine/web/WebRequest.h"

namespace moon::engine {

class WebTransfer;

class WebStream {
 public:
  struct Handlers {
    // A piece of the body; false stops the transfer (it then fails).
    std::function<bool(std::span<const uint8_t>)> onData;
    // Last call, exactly once: none on success, else what went wrong.
    std::function<void(const std::optional<std::string>& error)> onComplete;
  };

  // Starts the transfer; a URL the transport cannot fetch completes with an error.
  static std::shared_ptr<WebStream> Start(WebRequest request, Handlers handlers);

  // Stops the transfer if it still runs; onComplete then reports it.
  void Abort();

  explicit WebStream(std::shared_ptr<WebTransfer> transfer) : transfer_(std::move(transfer)) {}

 private:
  std::shared_ptr<WebTransfer> transfer_;
};

}  // namespace moon::engine
