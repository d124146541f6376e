// HttpTextRequest: a text resource over HTTP for scripts, in one call. The
// routine does the whole exchange in its first step, so the script's
// function has been called (with true and the body, or with false) before
// HttpRequest returns. Failures are logged and reach the script as false.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "engine/coroutine/IEnumerator.h"
#include "lua/runtime/LuaFunctionRef.h"

namespace moon::net {

class NetworkManagerRoutine final : public engine::IEnumerator {
  MOON_OBJECT(NetworkManagerRoutine)

 public:
  static constexpr std::chrono::milliseconds kTimeout{10000};
  static constexpr const char* kErrorPrefix = "HttpRequest failed: ";

  NetworkManagerRoutine(std::string url, std::shared_ptr<lua::LuaFunctionRef> function);

  // The first call fetches the URL and calls the function; it and every
  // later call return false.
  bool MoveNext() override;
  std::shared_ptr<core::Object> Current() const override { return nullptr; }
  void Dispose() override { stepState_ = -1; }

  const std::string& url() const { return url_; }
  // 0 before the step, -1 after it (or once disposed).
  int stepState() const { return stepState_; }

 private:
  // The body of an HTTP or HTTPS GET as text (a byte-order mark honoured);
  // throws on any failure, an HTTP error status included.
  std::string Fetch() const;
  void CallFunction(std::optional<std::string> text) const;

  std::string url_;
  std::shared_ptr<lua::LuaFunctionRef> function_;
  int stepState_ = 0;
};

// The network manager's HTTP requests for scripts (bound as
// NetworkManager.HttpRequest and NetworkManager.HttpRequestRoutine); they
// run as coroutines of the network manager.
class HttpTextRequest {
 public:
  HttpTextRequest() = delete;

  static constexpr const char* kEmptyUrlError = "HttpRequest: no URL given";

  // No function: nothing happens. No URL or the empty one: the function is
  // called with kEmptyUrlError alone. Otherwise the request runs now.
  static void HttpRequest(const std::optional<std::string>& url, const std::shared_ptr<lua::LuaFunctionRef>& function);
  // The routine, not started.
  static std::shared_ptr<NetworkManagerRoutine> HttpRequestRoutine(const std::optional<std::string>& url,
                                                                   const std::shared_ptr<lua::LuaFunctionRef>& function);
};

}  // namespace moon::net
