/*
 * Runs the login as coroutines on one scene component. Init must come before Begin: it stores the
 * client values and starts the pump, the only place where queued steps run. Begin starts a timeout
 * and a poll; a good poll answer queues ExchangeCode, and TokenStep stores the token from its
 * answer and queues FinishSuccess, or queues another try. The attempt_ counter ties these steps to
 * one Begin, so leftovers of an earlier login are dropped. Requests and downloads run in
 * coroutines of their own and hand their result to a callback.
 */
#include "sdk/WebLoginFlow.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <nlohmann/json.hpp>

#include "Hex.h"
#include "LuaCall.h"
#include "Wipe.h"
#include "core/Exception.h"
#include "engine/log/Debug.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/World.h"
#include "engine/web/WWW.h"
#include "platform/social/Browser.h"

namespace moon::sdk {

MOON_DEFINE_TYPE(FacebookResponse, "", core::Object, Sealed)
MOON_DEFINE_TYPE(WebLoginFlow, "", engine::MonoBehaviour, Sealed)

namespace {

using Json = nlohmann::json;

// Weak, so this pointer does not keep the component alive once its other owners let go.
std::weak_ptr<WebLoginFlow> instance;

std::string Escape(const std::string& text) { return engine::WWW::EscapeURL(text); }

// A member's text form: a text as it is, anything else as JSON, absent as "".
std::string TextForm(const Json& object, const char* key) {
  // A number is dumped, so an id of 42 reads as "42", the same as the text "42". In an answer that
  // is not an object, find reports every member as absent.
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return {};
  return found->is_string() ? found->get<std::string>() : found->dump();
}

// Changes ASCII letters only and ignores the locale; it lets a status of "SUCCESS" match
// kSuccessStatus.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string RandomState() {
  unsigned char bytes[16];
  // A failed draw throws instead of going on with predictable bytes. Begin calls this before it
  // raises attempt_ or stops a routine, so the running attempt goes on.
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw core::CryptographicError("no random bytes for the login state");
  return Hex(bytes, false);
}

void CheckBase(const std::string& url) {
  if (url.rfind("https://", 0) == 0) return;
  for (const char* local : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
    const std::string prefix = local;
    if (url.rfind(prefix, 0) == 0 && (url.size() == prefix.size() || url[prefix.size()] == ':' ||
                                      url[prefix.size()] == '/'))
      return;
  }
  throw core::ArgumentError("a service base URL must be https: " + url);
}

}  // namespace

WebLoginFlow::~WebLoginFlow() { Wipe(clientKey_); }

// A shared pointer can outlive the component's time in the scene, so the key is wiped here already
// and not only in the destructor.
void WebLoginFlow::OnDestroy() { Wipe(clientKey_); }

std::shared_ptr<WebLoginFlow> WebLoginFlow::GetInstance() {
  auto live = instance.lock();
  // The pointer can still lock after the component was destroyed, so both checks are needed before
  // it is reused.
  if (live && !live->IsDestroyed()) return live;
  auto object = engine::GameObject::Create(kObjectName);
  live = object->AddComponent<WebLoginFlow>();
  engine::World::DontDestroyOnLoad(object);
  instance = live;
  return live;
}

void WebLoginFlow::SetAccountBaseUrl(std::string url) {
  // Checked before the assignment, so a refused URL leaves the previous base in place.
  // SetApiBaseUrl does the same.
  CheckBase(url);
  accountBase_ = std::move(url);
}

void WebLoginFlow::SetApiBaseUrl(std::string url) {
  CheckBase(url);
  apiBase_ = std::move(url);
}

void WebLoginFlow::Init(const std::string& clientId, const std::string& clientKey, const std::string& loginPage) {
  clientId_ = clientId;
  // Wiped first because assigning a new key could leave bytes of the old one in memory.
  Wipe(clientKey_);
  clientKey_ = clientKey;
  loginPage_ = loginPage;
  // A second Init replaces the pump instead of running two. Actions already queued stay in
  // actions_ and run under the new pump.
  if (pump_) StopCoroutine(pump_);
  pump_ = StartCoroutine(ActionPump());
}

void WebLoginFlow::Begin() {
  redirectUrl_ = accountBase_ + kRedirectPath;
  state_ = RandomState();
  // From here on, steps queued for the previous attempt and its pending exchange answer no longer
  // match and are dropped.
  ++attempt_;
  exchangeRetries_ = 0;
  // Without this, the previous attempt's timer would report a timeout in the middle of the new
  // one.
  StopTimeout();
  timeoutRoutine_ = StartCoroutine(TimeoutRoutine());
  OpenUrl(accountBase_ + kLoginPath + "?client_id=" + Escape(clientId_) + "&redirect_uri=" + Escape(redirectUrl_) +
          "&device_id=" + Escape(deviceUniqueIdentifier) + "&page=" + Escape(loginPage_) + "&state=" +
          Escape(state_));
  // A new attempt replaces a poll still waiting for the previous one.
  if (poll_) StopCoroutine(poll_);
  poll_ = StartCoroutine(PollRoutine());
}

void WebLoginFlow::SetCodeAndExchange(const std::string& code) {
  loginCode_ = code;
  // Runs at the pump's next turn, so the exchange can start about a second after the call.
  Queue([this] { ExchangeCode(); });
}

void WebLoginFlow::ExchangeCode() { StartCoroutine(ExchangeRoutine()); }

void WebLoginFlow::FinishSuccess() {
  StopTimeout();
  CallIfSet(onSuccess);
}

void WebLoginFlow::FinishFailure() {
  StopTimeout();
  CallIfSet(onFailure);
}

void WebLoginFlow::StopTimeout() {
  if (timeoutRoutine_) StopCoroutine(timeoutRoutine_);
  timeoutRoutine_.reset();
}

// With a text, the failure function gets it as its argument; without one it is called with none.
// Unlike the queued FinishFailure, this runs at once and does not wait for the pump.
void WebLoginFlow::Fail(const std::optional<std::string>& text) {
  StopTimeout();
  if (text)
    CallIfSet(onFailure, *text);
  else
    CallIfSet(onFailure);
}

engine::Routine WebLoginFlow::ActionPump() {
  for (;;) {
    co_yield engine::WaitForSeconds(1.0f);
    while (!actions_.empty()) {
      // The action leaves the queue before it runs, so one that throws is not repeated, and one
      // that queues another does not disturb the loop; the added action runs in the same pass.
      auto action = std::move(actions_.front());
      actions_.pop_front();
      // One failing action must not stop the pump.
      try {
        action();
      } catch (const std::exception& error) {
        engine::Debug::LogException(error);
      }
    }
  }
}

engine::Routine WebLoginFlow::TimeoutRoutine() {
  co_yield engine::WaitForSeconds(timeout_);
  // Cleared before the callback: if the script calls Begin from there, StopTimeout must not stop
  // this running routine, and a reset afterwards would drop the new timer's handle.
  timeoutRoutine_.reset();
  CallIfSet(onTimeout, std::string(kTimeoutText));
}

engine::Routine WebLoginFlow::PollRoutine() {
  co_yield engine::WaitForSeconds(0.1f);
  if (prePoll) prePoll();
  engine::WebRequest request;
  request.url = accountBase_ + kPollPath + "?device_id=" + Escape(deviceUniqueIdentifier) + "&state=" + Escape(state_);
  // The service holds the answer until the player is done with the page.
  request.stallTimeout = std::chrono::milliseconds(static_cast<long>(timeout_ * 1000));
  auto poll = std::make_shared<engine::WWW>(std::move(request));
  co_yield poll;
  if (auto error = poll->error()) {
    engine::Debug::LogWarning("login poll failed: " + *error);
    Fail(*error);
    co_return;
  }
  try {
    const Json answer = Json::parse(poll->text());
    // A refusal is reported with the service's own message before the state is looked at; the
    // state matters only for an answer whose code would be used.
    if (Lower(TextForm(answer, "status")) != kSuccessStatus) {
      Fail(TextForm(answer, "message"));
      co_return;
    }
    // A code with another state belongs to a different login, and exchanging it could sign the
    // player in to the wrong account.
    if (!SameSecret(TextForm(answer, "state"), state_)) {
      engine::Debug::LogWarning("login poll answer refused: its state is not this attempt's");
      Fail(std::string(kStateMismatchText));
      co_return;
    }
    loginCode_ = TextForm(answer, "code");
    QueueForAttempt([this] { ExchangeCode(); });
  } catch (const std::exception& error) {
    Fail(std::string(error.what()));
  }
}

void WebLoginFlow::QueueForAttempt(std::function<void()> step) {
  // The number is captured when the step is queued and compared when it runs: a step queued in
  // attempt 3 does nothing once Begin has moved attempt_ to 4.
  Queue([this, attempt = attempt_, step = std::move(step)] {
    if (attempt == attempt_) step();
  });
}

engine::Routine WebLoginFlow::ExchangeRoutine() {
  // Kept in the coroutine because Begin may raise attempt_ while the request is pending.
  const unsigned attempt = attempt_;
  // The client key travels in the body, and the body is wiped once sent.
  std::string body = "client_id=" + Escape(clientId_) + "&redirect_uri=" + Escape(redirectUrl_) +
                     "&client_secret=" + Escape(clientKey_) + "&code=" + Escape(loginCode_);
  engine::WebRequest request;
  request.url = accountBase_ + kTokenPath;
  request.method = "POST";
  request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  request.body = std::vector<std::uint8_t>(body.begin(), body.end());
  Wipe(body);
  auto exchange = std::make_shared<engine::WWW>(request);
  // Done before the wait, so the key does not stay in this coroutine's body for as long as the
  // answer takes. OPENSSL_cleanse is not optimised away, as a plain memset could be.
  OPENSSL_cleanse(request.body->data(), request.body->size());
  co_yield exchange;
  // An answer for an attempt that a new Begin replaced goes nowhere.
  if (attempt != attempt_) co_return;
  if (auto error = exchange->error()) {
    engine::Debug::LogWarning("login code exchange failed: " + *error);
    Fail(std::nullopt);
    co_return;
  }
  TokenStep(exchange->text());
}

// Reads the body as a token answer first; if that throws, the outer catch reads it again as an
// error answer and looks for a retry text in its description.
void WebLoginFlow::TokenStep(const std::string& body) {
  try {
    const Json answer = Json::parse(body);
    const std::string token = TextForm(answer, "access_token");
    if (token.empty()) throw core::FormatError("the token answer holds no token");
    // Stored before the profile request, because Request takes the bearer header from it.
    accessToken_ = token;
    // Nothing waits for this answer, so accountId_ may still be empty when onSuccess runs, and a
    // failed profile request is logged without failing the login.
    Request(kProfilePath, kMethodGet, [this](const std::shared_ptr<FacebookResponse>& response) {
      if (response->error) {
        engine::Debug::LogError("profile request failed: " + *response->error);
        return;
      }
      try {
        accountId_ = TextForm(Json::parse(response->text.value_or("")), "id");
      } catch (const std::exception& error) {
        engine::Debug::LogError(std::string("profile answer unreadable: ") + error.what());
      }
    });
    tokenReceived_ = true;
    QueueForAttempt([this] { FinishSuccess(); });
  } catch (const std::exception&) {
    try {
      const Json answer = Json::parse(body);
      // at throws when there is no error member, which leads to the catch below and a queued
      // failure.
      const std::string description = TextForm(answer.at("error"), "description");
      bool retry = false;
      for (const char* text : kRetryTexts) retry = retry || description.find(text) != std::string::npos;
      if (retry) {
        // Counts since Begin: retry answers 1 to 5 each queue another exchange, and the sixth ends
        // the login, so one attempt sends at most six exchanges this way.
        if (++exchangeRetries_ <= kMaxExchangeRetries) {
          QueueForAttempt([this] { ExchangeCode(); });
        } else {
          engine::Debug::LogWarning("login code exchange given up after retries");
          QueueForAttempt([this] { FinishFailure(); });
        }
      }
    } catch (const std::exception& error) {
      engine::Debug::LogError(std::string("login token answer unreadable: ") + error.what());
      QueueForAttempt([this] { FinishFailure(); });
    }
  }
}

void WebLoginFlow::Request(const std::string& path, std::int32_t method, ResponseCallback callback,
                           const engine::WWWForm* form) {
  if (path.empty()) throw core::ArgumentOutOfRangeError("the API path is empty");
  engine::WebRequest request;
  // One leading slash is dropped, so "/me" and "me" give the same URL. The base must therefore end
  // in a slash, as the default does.
  request.url = apiBase_ + (path[0] == '/' ? path.substr(1) : path);
  if (accessToken_) request.headers.emplace_back("Authorization", "Bearer " + *accessToken_);
  Send(std::move(request), method, std::move(callback), form);
}

void WebLoginFlow::WebRequest(const std::string& url, std::int32_t method, ResponseCallback callback,
                              const engine::WWWForm* form) {
  // Takes any URL and so leaves the access token out; only Request, which stays under apiBase_,
  // adds it.
  engine::WebRequest request;
  request.url = url;
  Send(std::move(request), method, std::move(callback), form);
}

void WebLoginFlow::Send(engine::WebRequest request, std::int32_t method, ResponseCallback callback,
                        const engine::WWWForm* form) {
  // Every method value other than kMethodGet is sent as a POST, with an empty form's headers and
  // data when none is given. For a GET the form is ignored.
  if (method != kMethodGet) {
    const engine::WWWForm empty;
    const engine::WWWForm& data = form ? *form : empty;
    request.method = "POST";
    for (const auto& [name, value] : data.headers()) request.headers.emplace_back(name, value);
    request.body = data.data();
  }
  StartCoroutine(RequestRoutine(std::move(request), std::move(callback)));
}

// The parameters are taken by value because the coroutine goes on after its caller has returned;
// references could dangle across the wait. TextRoutine and PictureRoutine do the same.
engine::Routine WebLoginFlow::RequestRoutine(engine::WebRequest request, ResponseCallback callback) {
  auto download = std::make_shared<engine::WWW>(std::move(request));
  co_yield download;
  auto response = std::make_shared<FacebookResponse>();
  const auto& headers = download->responseHeaders();
  // The service's error header wins over the transport's own error, so a response that arrived
  // intact can still count as failed.
  if (auto found = headers.find(kErrorHeader); found != headers.end())
    response->error = found->second;
  else
    response->error = download->error();
  if (!response->error) {
    response->text = download->text();
    response->bytes = download->bytes();
    auto readable = std::make_shared<engine::Texture2D>(1, 1, engine::TextureFormat::ARGB32, false);
    // Every successful body is tried as an image; for other content both textures stay null, which
    // is not an error.
    if (readable->LoadImage(response->bytes)) {
      response->texture = readable;
      response->textureNonReadable = std::make_shared<engine::Texture2D>(1, 1, engine::TextureFormat::ARGB32, false);
      response->textureNonReadable->LoadImage(response->bytes, true);
    }
  }
  if (callback) callback(response);
}

void WebLoginFlow::GetText(const std::string& url, TextCallback callback) {
  StartCoroutine(TextRoutine(url, std::move(callback)));
}

engine::Routine WebLoginFlow::TextRoutine(std::string url, TextCallback callback) {
  auto download = std::make_shared<engine::WWW>(std::move(url));
  co_yield download;
  const auto error = download->error();
  // Result and failure share one text: an error "x" arrives as "request failed: x.", so a caller
  // can tell them apart only by the wording.
  if (callback) callback(error ? "request failed: " + *error + "." : download->text());
}

void WebLoginFlow::DownloadPicture(const std::string& url, TextureCallback callback) {
  StartCoroutine(PictureRoutine(url, std::move(callback)));
}

engine::Routine WebLoginFlow::PictureRoutine(std::string url, TextureCallback callback) {
  auto download = std::make_shared<engine::WWW>(std::move(url));
  co_yield download;
  std::shared_ptr<engine::Texture2D> picture;
  if (!download->error()) {
    picture = std::make_shared<engine::Texture2D>(1, 1, engine::TextureFormat::ARGB32, false);
    // A body that is no image gives the callback null, the same as a failed download.
    if (!picture->LoadImage(download->bytes())) picture.reset();
  }
  // Comes after LoadImage, which still needs the downloaded bytes.
  download->Dispose();
  if (callback) callback(picture);
}

void WebLoginFlow::OpenWebAction(const std::string& page, const std::string& value, std::int32_t number,
                                 TextCallback callback) {
  OpenUrl(accountBase_ + kActionPath + "?client_id=" + Escape(clientId_) + "&number=" + std::to_string(number) +
          "&page=" + Escape(page) + "&value=" + Escape(value) + "&base=" + Escape(accountBase_) + "&device_id=" +
          Escape(deviceUniqueIdentifier));
  // The result is requested only when someone wants it, and it is looked up by device identifier
  // alone, not by page or value.
  if (callback)
    GetText(accountBase_ + kActionResultPath + "?device_id=" + Escape(deviceUniqueIdentifier), std::move(callback));
}

void WebLoginFlow::OpenUrl(const std::string& url) { platform::Browser::OpenUrl(url); }

}  // namespace moon::sdk
