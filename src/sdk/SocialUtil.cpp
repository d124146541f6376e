/*
 * Wraps the social SDK for Lua scripts: login, app requests, link sharing and graph queries, each
 * reporting to a Lua function. A request first calls Connect, so that the SDK's answer has a
 * message sink and a receiver, and then passes a result handler built here. The handlers share
 * Failure, which turns a bad result into a text; for login, requests and sharing an empty text
 * means success. Login also starts the SDK when needed and continues from its init callback.
 */
#include "sdk/SocialUtil.h"

#include <cctype>
#include <charconv>
#include <functional>
#include <vector>

#include "LuaCall.h"
#include "app/StringConstants.h"
#include "core/Exception.h"
#include "platform/social/SocialSdk.h"
#include "sdk/PlatformMessages.h"

namespace moon::sdk {

MOON_DEFINE_TYPE(SocialUtil, "", core::Object, Sealed)

namespace {

using Sdk = platform::SocialSdk;
using Result = std::optional<platform::SocialResult>;

// Keeps empty parts: "a,,b" gives "a", "" and "b", and an empty text gives one empty part.
// SplitOrNone exists to turn that last case into no list at all.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto comma = text.find(',', start);
    parts.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

std::optional<std::vector<std::string>> SplitOrNone(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return Split(text);
}

// The failure text of a result, or none when it succeeded.
std::optional<std::string> Failure(const Result& result) {
  // The order matters: a result must exist before it is read, and an error text wins over the
  // cancelled flag, which wins over an empty response.
  if (!result) return SocialUtil::kNoResult;
  if (!result->error.empty()) return SocialUtil::kErrorPrefix + result->error;
  if (result->cancelled) return SocialUtil::kCancelled;
  if (result->rawResult.empty()) return SocialUtil::kEmptyResponse;
  return std::nullopt;
}

Sdk::ResultCallback HandlerS(SocialUtil::Function completion) {
  return [completion](const Result& result) { CallIfSet(completion, Failure(result).value_or("")); };
}

// A string is returned without the quotes that dump would add; other values take their JSON form,
// so 42 becomes "42".
std::string TextForm(const nlohmann::ordered_json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// The list under the list key, each entry's value handed to `perEntry`,
// then the empty text to `completion`. A malformed answer stops with an
// error after the entries delivered so far.
Sdk::ResultCallback ListHandler(SocialUtil::Function perEntry, SocialUtil::Function completion, bool nested) {
  return [perEntry, completion, nested](const Result& result) {
    // Without a completion function nothing is delivered, not even the entries.
    if (lua::LuaRef::IsNull(completion.get())) return;
    if (auto failure = Failure(result)) {
      CallIfSet(completion, *failure);
      return;
    }
    const auto& list = result->resultDictionary.at(SocialUtil::kListKey);
    if (!list.is_array()) throw core::InvalidCastError("the answer's list is not a list");
    for (const auto& entry : list) {
      // The nested form looks for the value one level deeper, in the dictionary under kNestedKey;
      // a missing key throws in either form.
      const auto& holder = nested ? entry.at(SocialUtil::kNestedKey) : entry;
      if (!holder.is_object()) throw core::InvalidCastError("a list entry is not a dictionary");
      CallIfSet(perEntry, TextForm(holder.at(SocialUtil::kValueKey)));
    }
    CallIfSet(completion, std::string());
  };
}

std::string CheckedUri(const std::optional<std::string>& text, const char* what) {
  if (!text) throw core::ArgumentError(std::string("the ") + what + " is missing");
  const auto colon = text->find("://");
  bool scheme = colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>((*text)[0]));
  for (std::size_t i = 0; scheme && i < colon; ++i) {
    const char c = (*text)[i];
    scheme = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  }
  if (!scheme || colon + 3 >= text->size())
    throw core::FormatError(std::string("the ") + what + " is not an absolute URI: " + *text);
  return *text;
}

// The SDK answers by name on a later frame: its messages and their receiver.
void Connect() {
  Sdk::SetMessageSink(PlatformMessages());
  SocialSdkReceiver::Ensure();
}

void InitSteps() {
  Sdk::ActivateApp();
  Sdk::SetShareDialogMode(1);
}

const std::function<void()>& CachedInitCallback() {
  static const std::function<void()> callback = &InitSteps;
  return callback;
}

// Drops the current session first, so the login starts afresh; a missing permissions text throws
// after that logout.
void LoginProper(const SocialUtil::Function& completion, const std::optional<std::string>& permissions) {
  Sdk::LogOut();
  if (!permissions) throw core::ArgumentError("the permissions text is missing");
  Sdk::LogInWithReadPermissions(Split(*permissions), HandlerS(completion));
}

}  // namespace

void SocialUtil::Init() {
  Connect();
  // The sink and receiver are connected even when this returns early.
  if (app::StringConstants::GetB().empty() || Sdk::IsInitialized()) return;
  Sdk::Init(CachedInitCallback(), nullptr);
}

void SocialUtil::Login(Function completion, const std::optional<std::string>& permissions) {
  Connect();
  if (Sdk::IsInitialized()) {
    LoginProper(completion, permissions);
    return;
  }
  // The SDK must be initialised before a login, so the login waits in the init callback. Both
  // arguments are captured by copy because that callback may run after Login has returned.
  Sdk::Init(
      [completion, permissions] {
        InitSteps();
        LoginProper(completion, permissions);
      },
      nullptr);
}

void SocialUtil::AppRequest(const std::string& message, const std::string& recipients, const std::string& excludedIds,
                            const std::string& maxRecipients, const std::string& data, const std::string& title,
                            Function completion) {
  // An empty text leaves the maximum at 0, while "12x" throws. The check comes before Connect, so
  // a bad number never reaches the SDK.
  int maximum = 0;
  if (!maxRecipients.empty()) {
    const char* end = maxRecipients.data() + maxRecipients.size();
    auto [stop, error] = std::from_chars(maxRecipients.data(), end, maximum);
    if (error != std::errc() || stop != end)
      throw core::FormatError("the maximum number of recipients is not a number: " + maxRecipients);
  }
  Connect();
  Sdk::AppRequest(message, SplitOrNone(recipients), {kFilter}, SplitOrNone(excludedIds), maximum, data, title,
                  HandlerS(std::move(completion)));
}

void SocialUtil::ShareLink(const std::optional<std::string>& contentUrl, const std::string& title,
                           const std::string& description, const std::optional<std::string>& photoUrl,
                           Function completion) {
  // Both addresses are required and checked before the SDK is touched; a missing photo URL throws
  // just as a missing content URL does.
  const std::string content = CheckedUri(contentUrl, "content URL");
  const std::string photo = CheckedUri(photoUrl, "photo URL");
  Connect();
  Sdk::ShareLink(content, title, description, photo, HandlerS(std::move(completion)));
}

void SocialUtil::FetchListField(Function perEntry, Function completion) {
  Connect();
  Sdk::Api(kListQuery, Sdk::kMethodGet, ListHandler(std::move(perEntry), std::move(completion), false));
}

void SocialUtil::FetchListNestedField(Function perEntry, Function completion) {
  Connect();
  Sdk::Api(kNestedListQuery, Sdk::kMethodGet, ListHandler(std::move(perEntry), std::move(completion), true));
}

void SocialUtil::GraphQuery(const std::string& query, Function completion) {
  Connect();
  Sdk::Api(query, Sdk::kMethodGet, [completion](const Result& result) {
    auto failure = Failure(result);
    // The failure text and the raw answer arrive through the same argument, with no flag to tell
    // them apart.
    CallIfSet(completion, failure ? *failure : result->rawResult);
  });
}

void SocialUtil::Logout() { Sdk::LogOut(); }

bool SocialUtil::IsInitialized() { return Sdk::IsInitialized(); }
bool SocialUtil::IsLoggedIn() { return Sdk::IsLoggedIn(); }

// Throws without a current token, so callers should ask IsLoggedIn first; UserId follows the same
// rule.
std::string SocialUtil::AccessToken() {
  auto token = Sdk::AccessTokenCurrent();
  if (!token) throw core::InvalidOperationError("there is no access token before a login");
  return token->tokenString;
}

std::string SocialUtil::UserId() {
  auto token = Sdk::AccessTokenCurrent();
  if (!token) throw core::InvalidOperationError("there is no access token before a login");
  return token->userId;
}

}  // namespace moon::sdk
