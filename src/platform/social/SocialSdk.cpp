/*
 * Answers social requests in two steps around one shared, mutex-guarded state. A request logs
 * itself, files a completion under a fresh numeric id and passes that id to the message sink;
 * Complete later looks the id up and runs the completion outside the lock. Dialog requests file
 * their scripted answer at once, whereas a graph query sends its id only after its worker thread
 * has stored the HTTP result. The sink is invoked while the mutex is held, so it has to queue the
 * message: calling Complete or another function here directly from it would lock the same mutex
 * twice.
 */
#include "platform/social/SocialSdk.h"

#include <curl/curl.h>

#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "core/Exception.h"

namespace moon::platform {

namespace {

struct SdkState {
  std::mutex mutex;
  MessageSink sink;
  bool initialized = false;
  bool loggedIn = false;
  std::optional<SocialAccessToken> token;
  SocialAccessToken loginToken{"stand-in-token", "10001"};
  // An empty optional makes dialogs deliver no result object; the default is a success with no
  // error and not cancelled, which lets a login go through.
  std::optional<SocialResult> dialogAnswer = SocialResult{"", false, "{\"ok\":true}", {}};
  std::string graphBase = "https://graph.social.example";
  // Completions by request id. An entry leaves when Complete takes it or Reset clears the map, so
  // without a sink it simply waits here.
  std::map<std::string, std::function<void()>> pending;
  std::vector<std::string> calls;
  std::vector<std::thread> threads;
  int nextId = 1;

  // Queries still running at exit are waited for (each is time-bounded).
  ~SdkState() {
    for (auto& thread : threads)
      if (thread.joinable()) thread.join();
  }
};

SdkState& State() {
  static SdkState state;
  return state;
}

// The separator is added once the output is non-empty: {"a", "b"} gives "a|b", but a leading empty
// part leaves no trace, so {"", "a"} gives "a".
std::string Joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : "|") + part;
  return out;
}

// Keeps `completion` until the receiver asks for it; the message naming it
// goes out now (it is delivered on a later frame).
void Pend(SdkState& state, std::function<void()> completion) {
  // The caller must already hold the state's mutex, which protects both the counter and the map.
  // The completion is stored before the id is sent, so that the id can be found as soon as the
  // receiver learns of it.
  const std::string id = std::to_string(state.nextId++);
  state.pending[id] = std::move(completion);
  if (state.sink) state.sink(SocialSdk::kReceiverObject, SocialSdk::kCompleteMethod, id);
}

// libcurl may call this several times for one body, so each piece is appended. Returning a number
// other than the bytes offered would make libcurl abort the transfer with a write error.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Runs on the worker thread without the state's mutex, so a slow server does not block other SDK
// calls. Failures come back in the result's error field: a transport failure drops any partial
// body, while a status of 400 or above keeps the body beside "HTTP 404" or the like.
SocialResult Fetch(const std::string& url, const std::string& token) {
  SocialResult result;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    result.error = "no HTTP client";
    return result;
  }
  curl_slist* headers = nullptr;
  // libcurl copies the header text into the list, so the temporary string may die at the end of
  // this statement. Without a token the list stays null and no Authorization header is added.
  if (!token.empty()) headers = curl_slist_append(headers, ("Authorization: Bearer " + token).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  // Keeps libcurl from using signals for its timeouts, which is needed because transfers run on
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.rawResult);
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // The handle only points at the header list, so the list must stay alive until the transfer has
  // ended.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (code != CURLE_OK) {
    result.error = curl_easy_strerror(code);
    result.rawResult.clear();
  } else if (status >= 400) {
    result.error = "HTTP " + std::to_string(status);
  } else {
    // With exceptions turned off, malformed JSON yields a discarded value, which is not an object.
    // Such a body, like a valid array or number, leaves resultDictionary null without setting an
    // error.
    auto parsed = nlohmann::ordered_json::parse(result.rawResult, nullptr, false);
    if (parsed.is_object()) result.resultDictionary = std::move(parsed);
  }
  return result;
}

// Must be called with the state's mutex held. The scripted answer is copied when the request is
// made, so a later AnswerDialogsWith affects only later dialogs. The login token, by contrast, is
// read when the completion runs.
void Dialog(SdkState& state, std::string call, SocialSdk::ResultCallback callback, bool isLogin) {
  state.calls.push_back(std::move(call));
  Pend(state, [answer = state.dialogAnswer, callback = std::move(callback), isLogin] {
    if (isLogin && answer && answer->error.empty() && !answer->cancelled) {
      auto& s = State();
      // Complete runs this without the lock, so it is taken here for the login change alone and
      // released before the callback, which can then query the login state.
      std::lock_guard lock(s.mutex);
      s.loggedIn = true;
      s.token = s.loginToken;
    }
    if (callback) callback(answer);
  });
}

}  // namespace

bool SocialSdk::IsInitialized() {
  std::lock_guard lock(State().mutex);
  return State().initialized;
}

bool SocialSdk::IsLoggedIn() {
  std::lock_guard lock(State().mutex);
  return State().loggedIn;
}

std::optional<SocialAccessToken> SocialSdk::AccessTokenCurrent() {
  std::lock_guard lock(State().mutex);
  return State().token;
}

void SocialSdk::Init(std::function<void()> onInitialized, std::function<void(bool)> onHide) {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  state.calls.push_back(onHide ? "Init with hide callback" : "Init");
  Pend(state, [onInitialized = std::move(onInitialized)] {
    {
      std::lock_guard inner(State().mutex);
      State().initialized = true;
    }
    if (onInitialized) onInitialized();
  });
}

void SocialSdk::ActivateApp() {
  std::lock_guard lock(State().mutex);
  State().calls.push_back("ActivateApp");
}

void SocialSdk::SetShareDialogMode(int mode) {
  std::lock_guard lock(State().mutex);
  State().calls.push_back("SetShareDialogMode " + std::to_string(mode));
}

void SocialSdk::LogOut() {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  state.calls.push_back("LogOut");
  state.loggedIn = false;
  state.token.reset();
}

void SocialSdk::LogInWithReadPermissions(const std::vector<std::string>& permissions, ResultCallback callback) {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  Dialog(state, "LogInWithReadPermissions " + Joined(permissions), std::move(callback), true);
}

void SocialSdk::AppRequest(const std::string& message, const std::optional<std::vector<std::string>>& to,
                           const std::vector<std::string>& filters,
                           const std::optional<std::vector<std::string>>& excludeIds, int maxRecipients,
                           const std::string& data, const std::string& title, ResultCallback callback) {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  Dialog(state,
         "AppRequest " + message + " to=" + (to ? Joined(*to) : "<none>") + " filters=" + Joined(filters) +
             " exclude=" + (excludeIds ? Joined(*excludeIds) : "<none>") + " max=" + std::to_string(maxRecipients) +
             " data=" + data + " title=" + title,
         std::move(callback), false);
}

void SocialSdk::ShareLink(const std::string& contentUri, const std::string& title, const std::string& description,
                          const std::string& photoUri, ResultCallback callback) {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  Dialog(state, "ShareLink " + contentUri + " " + title + " " + description + " " + photoUri, std::move(callback),
         false);
}

void SocialSdk::Api(const std::string& query, int method, ResultCallback callback,
                    const std::vector<std::pair<std::string, std::string>>& formData) {
  // Both checks come before the call is logged or an id is used, so a rejected query leaves no
  // trace in the state.
  if (query.empty()) throw core::ArgumentError("the graph query is empty");
  if (method != kMethodGet || !formData.empty()) throw core::NotSupportedError("only GET graph queries are made");
  auto& state = State();
  std::lock_guard lock(state.mutex);
  state.calls.push_back("Api " + query);
  const std::string id = std::to_string(state.nextId++);
  const std::string url = state.graphBase + (query.front() == '/' ? "" : "/") + query;
  // URL and token are copied under the lock, so a logout or a new base URL does not change a query
  // already under way.
  const std::string token = state.token ? state.token->tokenString : "";
  // The callback stays on the main thread; the worker only fills the slot.
  auto slot = std::make_shared<SocialResult>();
  state.pending[id] = [slot, callback = std::move(callback)] {
    if (callback) callback(*slot);
  };
  // The worker fills the slot before it sends the id, so a completion run in answer to that
  // message reads a finished result. It captures the slot but not the callback.
  state.threads.emplace_back([id, url, token, slot] {
    *slot = Fetch(url, token);
    auto& s = State();
    std::lock_guard lock(s.mutex);
    if (s.sink) s.sink(kReceiverObject, kCompleteMethod, id);
  });
}

void SocialSdk::Complete(const std::string& id) {
  std::function<void()> completion;
  {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    auto found = state.pending.find(id);
    if (found == state.pending.end()) return;
    // Taking the entry out before running it means a repeated id finds nothing and is ignored, and
    // the callback can start new requests without meeting a held lock.
    completion = std::move(found->second);
    state.pending.erase(found);
  }
  completion();
}

void SocialSdk::SetMessageSink(MessageSink sink) {
  std::lock_guard lock(State().mutex);
  State().sink = std::move(sink);
}

void SocialSdk::SetGraphBaseUrl(std::string url) {
  std::lock_guard lock(State().mutex);
  State().graphBase = std::move(url);
}

void SocialSdk::AnswerDialogsWith(std::optional<SocialResult> result) {
  std::lock_guard lock(State().mutex);
  State().dialogAnswer = std::move(result);
}

void SocialSdk::SetLoginToken(SocialAccessToken token) {
  std::lock_guard lock(State().mutex);
  State().loginToken = std::move(token);
}

std::vector<std::string> SocialSdk::Calls() {
  std::lock_guard lock(State().mutex);
  return State().calls;
}

void SocialSdk::Reset() {
  auto& state = State();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(state.mutex);
    // The threads are moved out and joined without the lock, because each worker needs the mutex
    // to send its message and would otherwise wait for this function forever.
    threads.swap(state.threads);
  }
  for (auto& thread : threads) thread.join();
  // Only after the joins are requests dropped and ids restarted at 1; a worker still running could
  // otherwise announce an old id that a new request has taken. The sink and the graph base URL are
  // kept.
  std::lock_guard lock(state.mutex);
  state.initialized = false;
  state.loggedIn = false;
  state.token.reset();
  state.loginToken = {"stand-in-token", "10001"};
  state.dialogAnswer = SocialResult{"", false, "{\"ok\":true}", {}};
  state.pending.clear();
  state.calls.clear();
  state.nextId = 1;
}

}  // namespace moon::platform
