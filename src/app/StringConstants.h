// StringConstants: the application's fixed configuration: numeric constants,
// fixed texts, and the key material of the cipher that protects script files
// and uploads. Scripts read the constants and texts as a static library; the
// key material stays on the C++ side.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace moon::app {

class StringConstants {
 public:
  StringConstants() = delete;

  // The constants published to scripts, in their published order.
  static constexpr std::array<int, 21> kNumbers = {5,  30, 0,  1,  2,  4,  5,  8,  9,  10,  11,
                                                   12, 13, 18, 19, 20, 21, 22, 23, 24, 1024};

  // The UTF-8 bytes of the ScriptCipherKey and ScriptCipherIv settings,
  // computed on first use.
  static const std::vector<std::uint8_t>& cipherKey();
  static const std::vector<std::uint8_t>& cipherIv();

  // The client build key the version check looks up in the server's map.
  static std::string GetA() { return "moonport-ios-1.0"; }
  // The social SDK's application id; empty would skip its initialisation.
  static std::string GetB() { return "moonport-social"; }
  // Two texts only scripts read.
  static std::string GetC() { return "moonport"; }
  static std::string GetD() { return "1.0.0"; }
};

}  // namespace moon::app
