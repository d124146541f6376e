// The social SDK as this machine has it: initialisation, login with read
// permissions, logout, app requests, link sharing and graph queries, with
// the login state and the current access token. Like the real SDK it
// answers every request later, on the main thread, through a by-name
// message to its receiver object (Complete then runs the request's
// callback). Dialog answers (init, login, app request, share) are what a
// test scripted; graph queries are real HTTP GETs, made on a thread of
// their own against the graph base URL with the token in a header.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/plugin/RuntimePlatform.h"

namespace moon::platform {

struct SocialResult {
  std::string error;
  bool cancelled = false;
  std::string rawResult;
  // The raw result read as a JSON object; null when it is not one.
  nlohmann::ordered_json resultDictionary;
};

struct SocialAccessToken {
  std::string tokenString;
  std::string userId;
};

class SocialSdk {
 public:
  static constexpr const char* kReceiverObject = "SocialSdkReceiver";
  static constexpr const char* kCompleteMethod = "OnRequestComplete";
  static constexpr int kMethodGet = 0;

  // None stands for a request that delivered no result object.
  using ResultCallback = std::function<void(const std::optional<SocialResult>& result)>;

  static bool IsInitialized();
  static bool IsLoggedIn();
  static std::optional<SocialAccessToken> AccessTokenCurrent();

  static void Init(std::function<void()> onInitialized, std::function<void(bool shown)> onHide);
  static void ActivateApp();
  static void SetShareDialogMode(int mode);
  static void LogOut();
  static void LogInWithReadPermissions(const std::vector<std::string>& permissions, ResultCallback callback);
  static void AppRequest(const std::string& message, const std::optional<std::vector<std::string>>& to,
                         const std::vector<std::string>& filters,
                         const std::optional<std::vector<std::string>>& excludeIds, int maxRecipients,
                         const std::string& data, const std::string& title, ResultCallback callback);
  static void ShareLink(const std::string& contentUri, const std::string& title, const std::string& description,
                        const std::string& photoUri, ResultCallback callback);
  // A null or empty query is an ArgumentError.
  static void Api(const std::string& query, int method, ResultCallback callback,
                  const std::vector<std::pair<std::string, std::string>>& formData = {});

  // The receiver's by-name entry: runs the callback of request `id`.
  static void Complete(const std::string& id);

  // Where the SDK's messages go, addressed to its receiver object.
  static void SetMessageSink(MessageSink sink);

  // Test side.
  static void SetGraphBaseUrl(std::string url);
  // What the following dialogs answer; a successful login also logs in
  // with `token`.
  static void AnswerDialogsWith(std::optional<SocialResult> result);
  static void SetLoginToken(SocialAccessToken token);
  // One line per call: "LogOut", "LogInWithReadPermissions a|b", ...
  static std::vector<std::string> Calls();
  // Waits for running graph queries; forgets state, calls and requests.
  static void Reset();
};

}  // namespace moon::platform
