/*
 * Adapts the transport's sink callbacks to two handlers: body pieces go to onData, and the end of
 * the transfer goes to onComplete as one optional error text. The headers step decides whether a
 * body is wanted at all: a status of 400 or more stores an error text, and the next body piece is
 * then refused, which ends the transfer. The sink keeps that reason until completion.
 */
#include "engine/web/WebStream.h"

#include <atomic>

#include "WebResponseSink.h"
#include "WebTransport.h"

namespace moon::engine {

namespace {

class StreamSink final : public WebResponseSink {
 public:
  explicit StreamSink(WebStream::Handlers handlers) : handlers_(std::move(handlers)) {}

  void OnHeaders(long status, const std::string& statusLine, const WebHeaderList& headers) override {
    (void)headers;
    if (status >= 400) {
      // "HTTP/1.1 404 Not Found" reads as "404 Not Found".
      const size_t space = statusLine.find(' ');
      // With no reason phrase, "HTTP/2 404" gives "404".
      httpError_ = space == std::string::npos ? std::to_string(status) : statusLine.substr(space + 1);
      while (!httpError_.empty() && (httpError_.back() == '\r' || httpError_.back() == '\n')) httpError_.pop_back();
    }
  }

  bool OnData(std::span<const uint8_t> bytes) override {
    if (!httpError_.empty()) return false;
    if (!handlers_.onData(bytes)) {
      stopped_ = true;
      return false;
    }
    return true;
  }

  void OnComplete(const WebTransferResult& result) override {
    // Own reasons come first, because a refused piece comes back from the transport as a plain
    // abort.
    std::optional<std::string> error;
    if (!httpError_.empty()) {
      error = httpError_;
    } else if (stopped_) {
      error = "stopped by the receiver";
    } else if (!result.error.empty()) {
      error = result.error;
    } else if (result.aborted) {
      error = "aborted";
    } else if (result.status >= 400) {
      error = std::to_string(result.status);
    }
    handlers_.onComplete(error);
  }

 private:
  WebStream::Handlers handlers_;
  std::string httpError_;
  bool stopped_ = false;
};

}  // namespace

std::shared_ptr<WebStream> WebStream::Start(WebRequest request, Handlers handlers) {
  auto sink = std::make_shared<StreamSink>(std::move(handlers));
  return std::make_shared<WebStream>(WebTransport::Instance().Start(std::move(request), std::move(sink)));
}

void WebStream::Abort() {
  if (transfer_) transfer_->Abort();
}

}  // namespace moon::engine
