// WWW: one web request (GET, or POST of a form or raw bytes) running on the
// web I/O thread. Yield it from a routine to wait until it is done; isDone
// also turns true without frames, so a caller may wait on it directly. A
// transport failure or an HTTP status of 400 or more is an error. Dropping
// or disposing it aborts the transfer.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/coroutine/CustomYieldInstruction.h"
#include "engine/web/WebRequest.h"

namespace moon::engine {

class WWWForm;
class WebTransfer;

class WWW final : public CustomYieldInstruction {
  MOON_OBJECT(WWW)

 public:
  // GET.
  explicit WWW(std::string url);
  // POST of the form's data with its headers.
  WWW(std::string url, const WWWForm& form);
  // POST of raw bytes, with extra request headers.
  WWW(std::string url, std::vector<uint8_t> postData, const std::map<std::string, std::string>& headers = {});
  // Full control over method, headers and limits.
  explicit WWW(WebRequest request);
  ~WWW() override;

  const std::string& url() const { return url_; }
  bool isDone() const;
  // Download progress in [0, 1]; 1 once done.
  float progress() const;
  size_t bytesDownloaded() const;
  // None while running or on success; else the transport failure, or the
  // HTTP status and reason ("404 Not Found").
  std::optional<std::string> error() const;
  // The body; reading it before isDone is an InvalidOperationError.
  const std::vector<uint8_t>& bytes() const;
  // The body as UTF-8 text, a leading byte-order mark dropped.
  std::string text() const;
  // Response headers with upper-case names; "STATUS" holds the status line.
  // Repeated headers are joined with ", ".
  const std::map<std::string, std::string>& responseHeaders() const;

  // Waits up to `timeout` on the calling thread; true when done.
  bool WaitUntilDone(std::chrono::milliseconds timeout) const;
  // Aborts the transfer if it still runs.
  void Dispose();

  bool keepWaiting() const override { return !isDone(); }

  // Certificate file (PEM) that https peers are verified against in place of
  // the system's authorities; empty for the system's. Starts as MOON_CA_FILE
  // from the environment. Applies to requests started after the call.
  static void SetCaFile(std::string path);
  static std::string CaFile();

  // Percent-encodes for URLs and form fields: a space becomes '+', bytes
  // outside printable ASCII and the characters @&;:<>=?"'/\!#%+$,{}|^[]`
  // become %XX.
  static std::string EscapeURL(std::string_view text);
  // The inverse; malformed escapes are kept as they are.
  static std::string UnEscapeURL(std::string_view text);

 private:
  struct State;

  void Begin(WebRequest request);
  const State& Finished(const char* what) const;

  std::string url_;
  std::shared_ptr<State> state_;
  std::shared_ptr<WebTransfer> transfer_;
};

}  // namespace moon::engine
