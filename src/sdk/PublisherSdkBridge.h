// PublisherSdkBridge: the component between the game and the publisher's
// account and payment SDK on Android. Requests go to the entries of the
// publisher's native library, resolved at run time, each with the current
// activity first; on any other platform every request does nothing. The
// library answers by text messages sent by name to this component's object;
// each answer reaches the callback stored for its operation.
//
// The login result is passed on, never trusted: whoever grants anything on
// it (the game server) must verify the SDK's token with the publisher.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/Object.h"
#include "engine/scene/MessageHandlers.h"
#include "engine/scene/MonoBehaviour.h"
#include "net/web/SdkJson.h"

namespace moon::sdk {

class PublisherSdkBridge final : public engine::MonoBehaviour {
  MOON_OBJECT(PublisherSdkBridge)
  MOON_MESSAGE_HANDLERS(PublisherSdkBridge)

 public:
  using SdkResultCallback = std::function<void(bool success, std::shared_ptr<core::Object> data)>;

  static constexpr const char* kLibrary = "solvarraOnlineUnityHelper";
  static constexpr const char* kReceiverObject = "PublisherSdkReceiver";
  static constexpr const char* kLoginMethod = "OnLoginResult";
  static constexpr const char* kExitMethod = "OnExitResult";
  static constexpr const char* kPayAMethod = "OnPayAResult";
  static constexpr const char* kPayBMethod = "OnPayBResult";
  static constexpr const char* kLogMethod = "OnLogText";
  static constexpr const char* kCheckMethod = "OnCheckText";
  static constexpr const char* kInfoAMethod = "OnJsonInfoA";
  static constexpr const char* kInfoBMethod = "OnJsonInfoB";
  static constexpr const char* kLoginText = "default";
  static constexpr const char* kStatusA = "0";
  static constexpr const char* kStatusB = "1";
  static constexpr const char* kStatusKey = "status";
  static constexpr const char* kMessageKey = "message";
  static constexpr const char* kDataKey = "data";
  static constexpr const char* kQuitText = "quit";
  static constexpr const char* kCheckValue = "1";
  static constexpr const char* kInfoKeyA = "state";
  static constexpr const char* kInfoKeyB = "detail";
  // The login data: the number, then the five texts.
  static constexpr const char* kLoginKeys[6] = {"uid", "token", "name", "channel", "session", "sign"};
  static constexpr const char* kRoleDataKeys[10] = {"roleId",   "roleName",  "roleLevel", "serverId",  "serverName",
                                                   "balance",  "vipLevel",  "partyName", "createTime", "levelTime"};

  enum Key : std::int32_t { kLogin = 0, kLogout, kExit, kPayA, kPayB, kSetRoleData, kSetData };

  static void Init();
  static void Login(SdkResultCallback callback);
  static void Logout(SdkResultCallback callback);
  static void Exit(SdkResultCallback callback);
  static void PayA(SdkResultCallback callback, std::int32_t value1, const std::string& text1, std::int32_t value2,
                   const std::string& text2);
  static void PayB(SdkResultCallback callback, const std::string& text1, std::int32_t value1, std::int32_t value2,
                   const std::string& text2);
  static void SetRoleData(SdkResultCallback callback, const std::string& a, const std::string& b,
                          const std::string& c, const std::string& d, const std::string& e);
  static void SetData(SdkResultCallback callback, std::int32_t kind, const std::array<std::string, 10>& values);

  static std::shared_ptr<PublisherSdkBridge> GetInstance();
  static void RefreshInstance();
  // The last good login record; none before a login and after a logout.
  static std::optional<net::SdkLoginInfo> LoginInfo();

  // The library's answers.
  void OnLoginResult(const std::string& text);
  void OnExitResult(const std::string& text);
  void OnPayAResult(const std::string& text);
  void OnPayBResult(const std::string& text);
  void OnLogText(const std::string& text);
  void OnCheckText(const std::string& text);
  void OnJsonInfoA(const std::string& text);
  void OnJsonInfoB(const std::string& text);

  // Every byte outside [A-Za-z0-9_.~-] as '%' and two lower-case hex digits.
  static std::string UrlEncode(const std::string& text);
  // Hex pairs (separators '-' dropped) to text; an odd count is an ArgumentError.
  static std::string HexToText(const std::string& hex);
  // Upper-case hex pairs without separators.
  static std::string TextToHex(const std::string& text);

 private:
  static void Store(Key key, SdkResultCallback callback);
  void Invoke(Key key, bool success);
  void OnPayResult(const char* what, Key key, const std::string& text);
  void OnJsonInfo(const char* what, const std::string& text);

  std::map<std::int32_t, SdkResultCallback> callbacks_;
};

}  // namespace moon::sdk
