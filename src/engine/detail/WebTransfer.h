// WebTransfer: the caller's handle on one running transfer; Abort may be
// called from any thread, any number of times.
#pragma once

#include <atomic>
#include <cstdint>

namespace moon::engine {

class WebTransport;

class WebTransfer {
 public:
  // Stops the transfer; its sink then completes with `aborted` set, unless it
  // had completed already.
  void Abort();
  bool IsFinished() const { return finished_.load(std::memory_order_acquire); }
  uint64_t id() const { return id_; }

 private:
  friend class WebTransport;
  WebTransfer(WebTransport* transport, uint64_t id) : transport_(transport), id_(id) {}

  WebTransport* transport_;
  uint64_t id_;
  std::atomic<bool> finished_{false};
};

}  // namespace moon::engine
