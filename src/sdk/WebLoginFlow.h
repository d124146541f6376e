// WebLoginFlow: logs the player in through the account service's web page.
// Begin opens the login page in the browser with a random per-attempt
// state, waits for the service to report the result for this device (the
// poll is one long-held request, which is what the service's protocol
// keys by device), checks the state it returns, exchanges the code for an
// access token (the client key goes in a POST body, never in a URL),
// fetches the account identifier and tells the scripts through their
// success, failure and timeout functions. Also: API requests with the
// token in a header, text and picture downloads, and other service pages.
//
// The login result is passed on, never trusted: the game server must
// verify the token with the account service before it grants anything.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/coroutine/Routine.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/MonoBehaviour.h"
#include "engine/web/WWWForm.h"
#include "engine/web/WebRequest.h"
#include "lua/runtime/LuaFunctionRef.h"

namespace moon::sdk {

// What an API request hands its callback; when error is set the rest is empty.
class FacebookResponse final : public core::Object {
  MOON_OBJECT(FacebookResponse)

 public:
  std::optional<std::string> error;
  std::optional<std::string> text;
  std::vector<std::uint8_t> bytes;
  std::shared_ptr<engine::Texture2D> texture;
  std::shared_ptr<engine::Texture2D> textureNonReadable;

  std::optional<std::string> GetError() const { return error; }
  std::optional<std::string> GetText() const { return text; }
};

class WebLoginFlow final : public engine::MonoBehaviour {
  MOON_OBJECT(WebLoginFlow)

 public:
  using Function = std::shared_ptr<lua::LuaFunctionRef>;
  using ResponseCallback = std::function<void(const std::shared_ptr<FacebookResponse>& response)>;
  using TextCallback = std::function<void(const std::string& text)>;
  using TextureCallback = std::function<void(const std::shared_ptr<engine::Texture2D>& texture)>;

  static constexpr const char* kObjectName = "WebLoginFlow";
  static constexpr const char* kDefaultAccountBase = "https://account.moonport.example";
  static constexpr const char* kDefaultApiBase = "https://api.moonport.example/";
  static constexpr const char* kRedirectPath = "/login/done";
  static constexpr const char* kLoginPath = "/login";
  static constexpr const char* kPollPath = "/login/poll";
  static constexpr const char* kTokenPath = "/login/token";
  static constexpr const char* kActionPath = "/action";
  static constexpr const char* kActionResultPath = "/action/result";
  static constexpr const char* kProfilePath = "me";
  static constexpr const char* kSuccessStatus = "success";
  static constexpr const char* kRetryTexts[2] = {"authorization_pending", "slow_down"};
  static constexpr const char* kErrorHeader = "X-ERROR";
  static constexpr const char* kTimeoutText = "timeout";
  static constexpr const char* kStateMismatchText = "the login answer is not for this attempt";
  static constexpr int kMethodGet = 1;
  // The exchange is tried again on a retry answer at most this often.
  static constexpr int kMaxExchangeRetries = 5;

  // The device's identifier the service keys the login by; settable.
  static inline std::string deviceUniqueIdentifier = "moonport-device";

  Function onSuccess;
  Function onFailure;
  Function onTimeout;
  // Runs just before the poll request.
  std::function<void()> prePoll;

  ~WebLoginFlow() override;

  void SetOnSuccess(Function f) { onSuccess = std::move(f); }
  void SetOnFailure(Function f) { onFailure = std::move(f); }
  void SetOnTimeout(Function f) { onTimeout = std::move(f); }

  static std::shared_ptr<WebLoginFlow> GetInstance();

  // Base URLs are https; plain http only to this machine (for the tests'
  // loopback service). Anything else is an ArgumentError.
  const std::string& accountBaseUrl() const { return accountBase_; }
  void SetAccountBaseUrl(std::string url);
  const std::string& apiBaseUrl() const { return apiBase_; }
  void SetApiBaseUrl(std::string url);
  float timeoutSeconds() const { return timeout_; }
  void SetTimeoutSeconds(float seconds) { timeout_ = seconds; }

  const std::string& clientId() const { return clientId_; }
  const std::optional<std::string>& accessToken() const { return accessToken_; }
  const std::string& accountId() const { return accountId_; }
  bool tokenReceived() const { return tokenReceived_; }
  void ClearTokenReceived() { tokenReceived_ = false; }

  void Init(const std::string& clientId, const std::string& clientKey, const std::string& loginPage);
  void Begin();
  void SetCodeAndExchange(const std::string& code);
  void ExchangeCode();
  void FinishSuccess();
  void FinishFailure();
  void Request(const std::string& path, std::int32_t method, ResponseCallback callback,
               const engine::WWWForm* form = nullptr);
  void WebRequest(const std::string& url, std::int32_t method, ResponseCallback callback,
                  const engine::WWWForm* form = nullptr);
  void GetText(const std::string& url, TextCallback callback);
  void DownloadPicture(const std::string& url, TextureCallback callback);
  void OpenWebAction(const std::string& page, const std::string& value, std::int32_t number, TextCallback callback);
  void OpenWebActionSimple(const std::string& page, const std::string& value, TextCallback callback) {
    OpenWebAction(page, value, 0, std::move(callback));
  }
  static void OpenUrl(const std::string& url);

 protected:
  void OnDestroy() override;

 private:
  engine::Routine ActionPump();
  engine::Routine TimeoutRoutine();
  engine::Routine PollRoutine();
  engine::Routine ExchangeRoutine();
  void Send(engine::WebRequest request, std::int32_t method, ResponseCallback callback, const engine::WWWForm* form);
  engine::Routine RequestRoutine(engine::WebRequest request, ResponseCallback callback);
  engine::Routine TextRoutine(std::string url, TextCallback callback);
  engine::Routine PictureRoutine(std::string url, TextureCallback callback);
  void TokenStep(const std::string& body);
  void StopTimeout();
  void Fail(const std::optional<std::string>& text);
  void Queue(std::function<void()> action) { actions_.push_back(std::move(action)); }
  // Queues a step of the current attempt; it is dropped once Begin starts another.
  void QueueForAttempt(std::function<void()> step);

  std::string accountBase_ = kDefaultAccountBase;
  std::deque<std::function<void()>> actions_;
  std::string clientId_;
  std::string clientKey_;
  std::string loginPage_;
  float timeout_ = 60.0f;
  std::optional<std::string> accessToken_;
  std::string accountId_;
  std::string loginCode_;
  bool tokenReceived_ = false;
  std::string redirectUrl_;
  std::string apiBase_ = kDefaultApiBase;
  std::string state_;
  int exchangeRetries_ = 0;
  unsigned attempt_ = 0;
  std::shared_ptr<engine::Coroutine> timeoutRoutine_;
  std::shared_ptr<engine::Coroutine> pump_;
  std::shared_ptr<engine::Coroutine> poll_;
};

}  // namespace moon::sdk
