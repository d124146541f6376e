// AppConfig: the application's settings. Each has a default the application
// ships with; "settings.json" in the streaming-assets folder (one JSON
// object of strings) overrides it, and an environment variable (MOON_ and
// the name in upper snake case, e.g. MOON_SCRIPT_CIPHER_KEY) overrides both.
// Secret settings (the key material) are never logged and never appear in
// error messages.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace moon::app {

class AppConfig {
 public:
  // AES key and IV of the script files (their UTF-8 bytes are used).
  static constexpr const char* kScriptCipherKey = "ScriptCipherKey";
  static constexpr const char* kScriptCipherIv = "ScriptCipherIv";
  // Key of the log file's encrypted lines (its first 8 characters count).
  static constexpr const char* kLogLineKey = "LogLineKey";
  // The account of the file server the FTP client uses.
  static constexpr const char* kFtpUser = "FtpUser";
  static constexpr const char* kFtpPassword = "FtpPassword";
  // The platform the SDK bridges act for ("IPhonePlayer", "Android", ...):
  // it gates their iOS and Android paths.
  static constexpr const char* kRuntimePlatform = "RuntimePlatform";
  // Payments: the Alipay merchant's RSA private key (Base64 body of a
  // PKCS#1 key); the WeChat Pay application, merchant and API key, its
  // unified-order endpoint and the merchant server's notification address.
  static constexpr const char* kAlipayPrivateKey = "AlipayPrivateKey";
  static constexpr const char* kWechatAppId = "WechatAppId";
  static constexpr const char* kWechatMerchantId = "WechatMerchantId";
  static constexpr const char* kWechatApiKey = "WechatApiKey";
  static constexpr const char* kWechatPayUrl = "WechatPayUrl";
  static constexpr const char* kWechatNotifyUrl = "WechatNotifyUrl";

  static constexpr const char* kFileName = "settings.json";

  // The settings of this run, read on first use from
  // Application::streamingAssetsPath().
  static const AppConfig& Shared();
  // Reads `folder`/settings.json (none there: the defaults) and the
  // environment. A file that is not a JSON object of strings, one that names
  // an unknown setting, or a script key or IV of a size AES cannot take is
  // a FormatError.
  static AppConfig Load(const std::filesystem::path& folder);

  // The value of a known setting; ArgumentError for another name.
  const std::string& Get(std::string_view name) const;
  // The environment variable that overrides a setting.
  static std::string EnvironmentName(std::string_view name);

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace moon::app
