/*
 * Fetches a URL as text while the calling thread waits, and reports to a script function from a
 * coroutine with a single step. HttpRequest sorts out a missing function or URL, then starts the
 * routine on the network manager. In the routine, Fetch turns each kind of failure into an
 * exception, so that MoveNext can log and report them in one place.
 */
#include "net/web/HttpTextRequest.h"

#include <cctype>
#include <exception>
#include <utility>
#include <vector>

#include "core/Exception.h"
#include "core/TextEncoding.h"
#include "core/TypeInfo.h"
#include "core/Variant.h"
#include "engine/log/Debug.h"
#include "engine/web/WWW.h"
#include "net/NetworkManager.h"

namespace moon::net {

MOON_DEFINE_TYPE(NetworkManagerRoutine, "", engine::IEnumerator, Sealed)

namespace {

bool IsHttpUrl(const std::string& url) {
  auto startsWith = [&url](std::string_view scheme) {
    if (url.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
      if (static_cast<char>(std::tolower(static_cast<unsigned char>(url[i]))) != scheme[i]) return false;
    return true;
  };
  return startsWith("http://") || startsWith("https://");
}

}  // namespace

NetworkManagerRoutine::NetworkManagerRoutine(std::string url, std::shared_ptr<lua::LuaFunctionRef> function)
    : url_(std::move(url)), function_(std::move(function)) {}

std::string NetworkManagerRoutine::Fetch() const {
  // Only an HTTP exchange gives a response here; file and other schemes fail.
  if (!IsHttpUrl(url_)) throw core::NotSupportedError("not an HTTP or HTTPS URL: " + url_);
  engine::WebRequest request;
  request.url = url_;
  request.totalTimeout = kTimeout;
  engine::WWW www(std::move(request));
  // The transfer ends itself at the timeout; the margin only covers the
  // hand-over from the web thread.
  if (!www.WaitUntilDone(kTimeout + std::chrono::milliseconds(2000))) {
    www.Dispose();
    throw core::IoError("no answer within " + std::to_string(kTimeout.count()) + " ms from " + url_);
  }
  if (auto error = www.error()) throw core::IoError(*error + " (" + url_ + ")");
  return core::TextEncoding::Decode(www.bytes());
}

void NetworkManagerRoutine::CallFunction(std::optional<std::string> text) const {
  if (!function_) return;
  std::vector<core::Variant> args;
  args.emplace_back(text.has_value());
  if (text) args.emplace_back(std::move(*text));
  function_->Invoke(args);
}

bool NetworkManagerRoutine::MoveNext() {
  if (stepState_ != 0) return false;
  // Set before the exchange, so a function that steps this routine again cannot start a second
  // fetch.
  stepState_ = -1;
  try {
    // The function runs inside the try as well: if it throws on (true, body), that error is logged
    // and it is called once more with false. An exception from that second call leaves MoveNext.
    CallFunction(Fetch());
  } catch (const std::exception& e) {
    // Logged before the second call, so a failing handler cannot hide it.
    engine::Debug::LogError(std::string(kErrorPrefix) + e.what());
    CallFunction(std::nullopt);
  }
  return false;
}

void HttpTextRequest::HttpRequest(const std::optional<std::string>& url,
                                  const std::shared_ptr<lua::LuaFunctionRef>& function) {
  if (!function) return;
  if (!url || url->empty()) {
    const core::Variant args[] = {core::Variant(kEmptyUrlError)};
    function->Invoke(args);
    return;
  }
  NetworkManager::Instance()->StartCoroutine(HttpRequestRoutine(url, function));
}

std::shared_ptr<NetworkManagerRoutine> HttpTextRequest::HttpRequestRoutine(
    const std::optional<std::string>& url, const std::shared_ptr<lua::LuaFunctionRef>& function) {
  // A missing URL becomes the empty one, which Fetch rejects as not HTTP; the function then gets
  // false, not kEmptyUrlError.
  return std::make_shared<NetworkManagerRoutine>(url.value_or(std::string()), function);
}

}  // namespace moon::net
