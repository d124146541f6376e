// SocialUtil: the social SDK for scripts. Each operation is one or two SDK
// calls; each SDK result becomes one text for the script's completion
// function: kNoResult, kErrorPrefix and the error, kCancelled,
// kEmptyResponse, or the success value (the empty text, the raw response
// of a graph query, the empty text after a list's entries). A missing
// completion function is skipped, for every kind of request.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/Object.h"
#include "lua/runtime/LuaFunctionRef.h"

namespace moon::sdk {

class SocialUtil final : public core::Object {
  MOON_OBJECT(SocialUtil)

 public:
  using Function = std::shared_ptr<lua::LuaFunctionRef>;

  static constexpr const char* kNoResult = "no result";
  static constexpr const char* kErrorPrefix = "error: ";
  static constexpr const char* kCancelled = "cancelled";
  static constexpr const char* kEmptyResponse = "empty response";
  static constexpr const char* kListQuery = "me/friends?fields=name";
  static constexpr const char* kNestedListQuery = "me/friends?fields=picture";
  static constexpr const char* kListKey = "data";
  static constexpr const char* kNestedKey = "picture";
  static constexpr const char* kValueKey = "name";
  static constexpr const char* kFilter = "app_users";

  static void Init();
  static void Login(Function completion, const std::optional<std::string>& permissions);
  static void AppRequest(const std::string& message, const std::string& recipients, const std::string& excludedIds,
                         const std::string& maxRecipients, const std::string& data, const std::string& title,
                         Function completion);
  static void ShareLink(const std::optional<std::string>& contentUrl, const std::string& title,
                        const std::string& description, const std::optional<std::string>& photoUrl,
                        Function completion);
  static void FetchListField(Function perEntry, Function completion);
  static void FetchListNestedField(Function perEntry, Function completion);
  static void GraphQuery(const std::string& query, Function completion);
  static void Logout();

  static bool IsInitialized();
  static bool IsLoggedIn();
  // A missing token is an InvalidOperationError.
  static std::string AccessToken();
  static std::string UserId();
};

}  // namespace moon::sdk
