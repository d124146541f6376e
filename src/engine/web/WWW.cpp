/*
 * Runs a web request and gathers its response for polling or waiting callers. Begin hands a shared
 * State to WebTransport, which reports headers, data, progress and completion into it, while the
 * WWW reads the same State under its mutex. Setting `done` is the turning point: the body and
 * headers are handed out by reference only after it, and error() stays empty until then.
 */
#include "engine/web/WWW.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "core/Exception.h"
#include "core/TypeInfo.h"
#include "engine/web/WWWForm.h"
#include "WebResponseSink.h"
#include "WebTransport.h"

namespace moon::engine {

MOON_DEFINE_TYPE(WWW, "UnityEngine", CustomYieldInstruction, Sealed)

struct WWW::State final : WebResponseSink {
  mutable std::mutex mutex;
  mutable std::condition_variable doneSignal;
  bool done = false;  // guarded by mutex; after it is set nothing below changes
  uint64_t received = 0;
  // Zero means the size isn't known, and progress() then reports 0 until the end.
  uint64_t expected = 0;
  std::vector<uint8_t> body;
  std::map<std::string, std::string> headers;
  std::optional<std::string> error;

  // Builds the map before taking the lock, then replaces the old one whole. "Set-Cookie: a"
  // followed by "set-cookie: b" ends up as SET-COOKIE with "a, b". The status line is stored last,
  // so it wins over a header named Status.
  void OnHeaders(long status, const std::string& statusLine, const WebHeaderList& list) override {
    std::map<std::string, std::string> upper;
    for (const auto& [name, value] : list) {
      std::string key = name;
      std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::toupper(c); });
      auto [it, inserted] = upper.emplace(key, value);
      if (!inserted) it->second += ", " + value;
    }
    if (!statusLine.empty()) upper["STATUS"] = statusLine;
    (void)status;
    std::lock_guard lock(mutex);
    headers = std::move(upper);
  }

  bool OnData(std::span<const uint8_t> bytes) override {
    std::lock_guard lock(mutex);
    body.insert(body.end(), bytes.begin(), bytes.end());
    received = body.size();
    return true;
  }

  // Takes just the total; the received count comes from the body's size in OnData, which keeps the
  // two in step.
  void OnProgress(uint64_t now, uint64_t total) override {
    std::lock_guard lock(mutex);
    expected = total;
    (void)now;
  }

  void OnComplete(const WebTransferResult& result) override {
    std::optional<std::string> failure;
    // A transport error takes precedence over the HTTP status.
    if (!result.error.empty()) {
      failure = result.error;
    } else if (result.status >= 400) {
      // "HTTP/1.1 404 Not Found" reads as "404 Not Found".
      std::string line;
      {
        std::lock_guard lock(mutex);
        auto it = headers.find("STATUS");
        if (it != headers.end()) line = it->second;
      }
      size_t space = line.find(' ');
      // A status line without a space, or none at all, leaves the bare number, such as "503".
      failure = space == std::string::npos ? std::to_string(result.status) : line.substr(space + 1);
    }
    {
      // The error and the flag change under one lock, so a reader who sees `done` also sees the
      // final error. Waiters are notified after the lock is released and don't wake just to block
      // on it.
      std::lock_guard lock(mutex);
      error = std::move(failure);
      done = true;
    }
    doneSignal.notify_all();
  }
};

// `url_` takes a copy first because the parameter is moved into the request afterwards.
WWW::WWW(std::string url) : url_(url) {
  WebRequest request;
  request.url = std::move(url);
  Begin(std::move(request));
}

WWW::WWW(std::string url, const WWWForm& form) : url_(url) {
  WebRequest request;
  request.url = std::move(url);
  request.method = "POST";
  request.body = form.data();
  for (const auto& [name, value] : form.headers()) request.headers.emplace_back(name, value);
  Begin(std::move(request));
}

WWW::WWW(std::string url, std::vector<uint8_t> postData, const std::map<std::string, std::string>& headers)
    : url_(url) {
  WebRequest request;
  request.url = std::move(url);
  request.method = "POST";
  request.body = std::move(postData);
  for (const auto& [name, value] : headers) request.headers.emplace_back(name, value);
  Begin(std::move(request));
}

WWW::WWW(WebRequest request) : url_(request.url) { Begin(std::move(request)); }

WWW::~WWW() { Dispose(); }

void WWW::Begin(WebRequest request) {
  // The state has to exist before Start, which receives it as the sink for the response.
  state_ = std::make_shared<State>();
  transfer_ = WebTransport::Instance().Start(std::move(request), state_);
}

bool WWW::isDone() const {
  std::lock_guard lock(state_->mutex);
  return state_->done;
}

float WWW::progress() const {
  std::lock_guard lock(state_->mutex);
  if (state_->done) return 1.0f;
  if (state_->expected == 0) return 0.0f;
  // Capped so that 1 is reserved for a finished request: 500 of 1000 bytes gives 0.5, while 1000
  // of 1000 still gives 0.99 until completion arrives.
  return std::min(0.99f, static_cast<float>(state_->received) / static_cast<float>(state_->expected));
}

size_t WWW::bytesDownloaded() const {
  std::lock_guard lock(state_->mutex);
  return state_->body.size();
}

std::optional<std::string> WWW::error() const {
  std::lock_guard lock(state_->mutex);
  return state_->done ? state_->error : std::nullopt;
}

// Gate for the accessors that return whole results; `what` names the accessor in the error
// message. The reference outlives the lock, which works because nothing changes after `done`. It
// is valid as long as this WWW keeps its state.
const WWW::State& WWW::Finished(const char* what) const {
  std::lock_guard lock(state_->mutex);
  if (!state_->done)
    throw core::InvalidOperationError(std::string("WWW.") + what + " is not ready: the request has not finished");
  return *state_;
}

const std::vector<uint8_t>& WWW::bytes() const { return Finished("bytes").body; }

std::string WWW::text() const {
  const std::vector<uint8_t>& b = Finished("text").body;
  size_t skip = b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF ? 3 : 0;
  return std::string(reinterpret_cast<const char*>(b.data()) + skip, b.size() - skip);
}

const std::map<std::string, std::string>& WWW::responseHeaders() const {
  return Finished("responseHeaders").headers;
}

bool WWW::WaitUntilDone(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  // The predicate is checked before sleeping, so a request that has already finished returns at
  // once, and a spurious wakeup goes back to waiting.
  return state_->doneSignal.wait_for(lock, timeout, [this] { return state_->done; });
}

void WWW::Dispose() {
  // Both the transfer and the state are kept, so results stay readable. The destructor calls Abort
  // again after an explicit Dispose.
  if (transfer_) transfer_->Abort();
}

std::string WWW::EscapeURL(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kForbidden = "@&;:<>=?\"'/\\!#%+$,{}|^[]`";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Unsigned, because a negative char would give a negative index into kHex below. In UTF-8, "a
    // b&é" becomes "a+b%26%C3%A9".
    auto c = static_cast<unsigned char>(ch);
    if (c == ' ') {
      out += '+';
    } else if (c < 0x20 || c > 0x7E || kForbidden.find(ch) != std::string_view::npos) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

// Decodes in one pass and doesn't look at its output again, so "%2B" yields a plus sign, not a
// space. An escape cut short by the end, as in "100%" or "%4", is copied through.
std::string WWW::UnEscapeURL(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace moon::engine
