// Settings: shipped defaults, the settings file over them, the environment
// over both; bad files are refused without showing the values.
#include "app/AppConfig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/Exception.h"
#include "lua/runtime/support/RuntimeTestSupport.h"

namespace moon::app {
namespace {

// Gives each test its own temporary settings folder and a helper that turns a refused file into
// its error message.
class AppConfigTest : public ::testing::Test {
 protected:
  // The environment belongs to the whole process and outranks the file, so a variable left set
  // would change what later tests load.
  ~AppConfigTest() override {
    for (const char* name : {AppConfig::kScriptCipherKey, AppConfig::kScriptCipherIv, AppConfig::kLogLineKey})
      ::unsetenv(AppConfig::EnvironmentName(name).c_str());
  }
  // Only FormatError is caught; another exception type escapes and fails the test. When nothing is
  // thrown, the empty result makes the caller's search for the expected text fail as well.
  std::string FormatErrorOf(const std::string& settings) {
    folder_.Write(AppConfig::kFileName, settings);
    try {
      AppConfig::Load(folder_.root());
    } catch (const core::FormatError& e) {
      return e.what();
    }
    ADD_FAILURE() << "no error for: " << settings;
    return {};
  }
  lua::test::TempFolder folder_;
};

TEST_F(AppConfigTest, TheFileOverridesTheDefaultsAndTheEnvironmentOverridesBoth) {
  // Loaded before this test writes a settings file, so these values serve as the baseline for the
  // last comparison.
  const AppConfig defaults = AppConfig::Load(folder_.root());
  EXPECT_EQ(defaults.Get(AppConfig::kLogLineKey).size(), 8u);
  EXPECT_EQ(defaults.Get(AppConfig::kScriptCipherKey).size(), 16u);

  folder_.Write(AppConfig::kFileName, R"({"LogLineKey": "fromfile", "ScriptCipherIv": "iv-from-the-file"})");
  EXPECT_EQ(AppConfig::EnvironmentName(AppConfig::kLogLineKey), "MOON_LOG_LINE_KEY");
  ::setenv("MOON_LOG_LINE_KEY", "from-env", 1);
  const AppConfig config = AppConfig::Load(folder_.root());
  EXPECT_EQ(config.Get(AppConfig::kLogLineKey), "from-env");
  EXPECT_EQ(config.Get(AppConfig::kScriptCipherIv), "iv-from-the-file");
  // Neither the file nor the environment names this key, so overriding its neighbours must leave
  // the default in place.
  EXPECT_EQ(config.Get(AppConfig::kScriptCipherKey), defaults.Get(AppConfig::kScriptCipherKey));
  EXPECT_THROW(config.Get("NoSuchSetting"), core::ArgumentError);
}

TEST_F(AppConfigTest, BadFilesAndSizesAreRefusedWithoutTheValues) {
  // The first row lacks its closing quote and brace. The last two use a value of 10 bytes, which
  // fits neither the key sizes nor the 16 bytes of the other setting. The misspelt name may appear
  // in the message, but its value may not.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"LogLineKey": "s3cr3t-k3y)", "not valid JSON"},
      {R"(["s3cr3t-k3y"])", "one JSON object"},
      {R"({"LogLinKey": "s3cr3t-k3y"})", "unknown setting \"LogLinKey\""},
      {R"({"LogLineKey": 12345678})", "must be a string"},
      {R"({"ScriptCipherKey": "s3cr3t-k3y"})", "16, 24 or 32 bytes"},
      {R"({"ScriptCipherIv": "s3cr3t-k3y"})", "16 bytes"},
  };
  for (const auto& [settings, expected] : cases) {
    const std::string message = FormatErrorOf(settings);
    EXPECT_NE(message.find(expected), std::string::npos) << message;
    EXPECT_EQ(message.find("s3cr3t"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace moon::app
