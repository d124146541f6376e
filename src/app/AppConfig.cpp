/*
 * Builds the settings in layers over one table: Load copies the defaults from kSettings,
 * overwrites them with the file's values and then with the environment's, and checks the cipher
 * sizes on the result. The same table decides which names the file may use and which variables are
 * read, so a new setting needs a row there to be found at all. Shared keeps the outcome of one
 * Load for the process, and Get only looks values up.
 */
#include "app/AppConfig.h"

#include <cctype>
#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "core/Exception.h"
#include "engine/runtime/Application.h"

namespace moon::app {

namespace {

struct Setting {
  const char* name;
  const char* shippedDefault;
};

// The values the application ships with.
constexpr Setting kSettings[] = {
    {AppConfig::kScriptCipherKey, "Moonport#Script1"},
    {AppConfig::kScriptCipherIv, "Moonport#IV#0001"},
    {AppConfig::kLogLineKey, "MoonLog1"},
    {AppConfig::kFtpUser, "moonport"},
    {AppConfig::kFtpPassword, "Moonport#Ftp1"},
    {AppConfig::kRuntimePlatform, "LinuxPlayer"},
    // No merchant account ships with the client: these are configured.
    {AppConfig::kAlipayPrivateKey, ""},
    {AppConfig::kWechatAppId, ""},
    {AppConfig::kWechatMerchantId, ""},
    {AppConfig::kWechatApiKey, ""},
    {AppConfig::kWechatPayUrl, "https://api.mch.weixin.qq.com/pay/unifiedorder"},
    {AppConfig::kWechatNotifyUrl, ""},
};

// Compares the text, not the pointers, and is case-sensitive: "ftpUser" is not known.
bool IsKnown(std::string_view name) {
  for (const Setting& s : kSettings)
    if (name == s.name) return true;
  return false;
}

}  // namespace

// The underscore goes before each capital, including the first, which separates the prefix:
// FtpUser becomes MOON, then _FTP, then _USER. Two capitals in a row would be split as well, so
// "ID" would give _I_D.
std::string AppConfig::EnvironmentName(std::string_view name) {
  std::string env = "MOON";
  for (char c : name) {
    // The cast matters because std::isupper is undefined for negative values, which a plain char
    // can hold.
    if (std::isupper(static_cast<unsigned char>(c))) env += '_';
    env += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return env;
}

AppConfig AppConfig::Load(const std::filesystem::path& folder) {
  AppConfig config;
  for (const Setting& s : kSettings) config.values_[s.name] = s.shippedDefault;

  const std::filesystem::path file = folder / kFileName;
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened is skipped without an error, leaving the defaults in place.
  if (in) {
    nlohmann::json document;
    try {
      document = nlohmann::json::parse(in);
    } catch (const nlohmann::json::exception&) {
      // The parser's own message is dropped because it can quote text from the file, which may
      // hold secrets.
      throw core::FormatError(file.string() + " is not valid JSON");
    }
    if (!document.is_object()) throw core::FormatError(file.string() + " must hold one JSON object");
    for (const auto& [name, value] : document.items()) {
      if (!IsKnown(name)) throw core::FormatError(file.string() + " names an unknown setting \"" + name + "\"");
      if (!value.is_string())
        throw core::FormatError(file.string() + ": the setting \"" + name + "\" must be a string");
      config.values_[name] = value.get<std::string>();
    }
  }
  // An empty variable counts as unset, so the environment can replace a value but cannot blank it.
  for (const Setting& s : kSettings)
    if (const char* env = std::getenv(EnvironmentName(s.name).c_str()); env && *env) config.values_[s.name] = env;
  // The script cipher is AES: the sizes are checked here, at start-up.
  const std::size_t key = config.values_[kScriptCipherKey].size();
  if (key != 16 && key != 24 && key != 32)
    throw core::FormatError(std::string("the setting ") + kScriptCipherKey + " must be 16, 24 or 32 bytes long");
  if (config.values_[kScriptCipherIv].size() != 16)
    throw core::FormatError(std::string("the setting ") + kScriptCipherIv + " must be 16 bytes long");
  return config;
}

const AppConfig& AppConfig::Shared() {
  // Initialised once, even with several threads. If Load throws, the next call tries again.
  static const AppConfig shared = Load(engine::Application::streamingAssetsPath());
  return shared;
}

const std::string& AppConfig::Get(std::string_view name) const {
  // The map's std::less<> comparator lets find take the string_view without building a string. The
  // returned reference is valid as long as this AppConfig is.
  auto it = values_.find(name);
  if (it == values_.end()) throw core::ArgumentError("no setting is named \"" + std::string(name) + "\"");
  return it->second;
}

}  // namespace moon::app
