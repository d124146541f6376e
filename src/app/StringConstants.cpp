/*
 * Turns two settings into byte vectors on first use and hands out the same vectors from then on,
 * so a setting changed later is not seen.
 */
#include "app/StringConstants.h"

#include "app/AppConfig.h"

namespace moon::app {

namespace {

// One byte per char of the text, without a terminating zero.
std::vector<std::uint8_t> Utf8Bytes(const char* setting) {
  const std::string& text = AppConfig::Shared().Get(setting);
  return {text.begin(), text.end()};
}

}  // namespace

// Computed once; AppConfig has checked their sizes.
const std::vector<std::uint8_t>& StringConstants::cipherKey() {
  static const std::vector<std::uint8_t> key = Utf8Bytes(AppConfig::kScriptCipherKey);
  return key;
}

const std::vector<std::uint8_t>& StringConstants::cipherIv() {
  static const std::vector<std::uint8_t> iv = Utf8Bytes(AppConfig::kScriptCipherIv);
  return iv;
}

}  // namespace moon::app
