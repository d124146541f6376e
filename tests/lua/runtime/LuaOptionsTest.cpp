/*
 * Checks how the static Lua options build their script folders from the engine's application
 * folders. The first test reads them as they stand; the second configures new application paths,
 * reloads the options and reads them again. The order matters, because the folder values are kept
 * from one reload to the next and do not follow the application by themselves.
 */
#include "lua/runtime/LuaOptions.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/runtime/Application.h"

namespace moon::lua {
namespace {

// Comparing sizes first keeps the unsigned subtraction from wrapping when the suffix is the longer
// one.
bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST(LuaOptionsTest, DefaultsAndFolderShapes) {
  EXPECT_TRUE(LuaOptions::openSocketLibrary);
  EXPECT_FALSE(LuaOptions::enableDebugger);
  EXPECT_FALSE(LuaOptions::platformFolder.empty());

  EXPECT_EQ(LuaOptions::scriptFolder(), engine::Application::dataPath() + LuaOptions::kScriptFolderSuffix);
  EXPECT_EQ(LuaOptions::runtimeScriptFolder(),
            engine::Application::dataPath() + LuaOptions::kRuntimeScriptFolderSuffix);
  EXPECT_NE(LuaOptions::scriptFolder(), LuaOptions::runtimeScriptFolder());
  EXPECT_EQ(LuaOptions::persistentScriptFolder(),
            engine::Application::persistentDataPath() + LuaOptions::kScriptFolderSuffix);
  EXPECT_TRUE(EndsWith(LuaOptions::persistentScriptFolder(), LuaOptions::kScriptFolderSuffix));
  // rfind with position 0 can match only at the start, so a result of 0 means the debugger folder
  // begins with the persistent script folder.
  EXPECT_EQ(LuaOptions::debuggerFolder().rfind(LuaOptions::persistentScriptFolder(), 0), 0u);
  EXPECT_NE(LuaOptions::debuggerFolder(), LuaOptions::persistentScriptFolder());
}

TEST(LuaOptionsTest, FoldersFollowTheConfiguredApplicationFolders) {
  // The first entry stands for the program name, as in main, and the options follow it.
  const char* argv[] = {"moonport", "--data-path=/tmp/moon-data", "--persistent-data-path=/tmp/moon-persist"};
  engine::Application::Configure(3, argv);
  LuaOptions::Reload();
  EXPECT_EQ(LuaOptions::scriptFolder(), std::string("/tmp/moon-data") + LuaOptions::kScriptFolderSuffix);
  EXPECT_EQ(LuaOptions::persistentScriptFolder(), std::string("/tmp/moon-persist") + LuaOptions::kScriptFolderSuffix);
  EXPECT_EQ(LuaOptions::debuggerFolder(), LuaOptions::persistentScriptFolder() + LuaOptions::kDebuggerFolderSuffix);
  // Later changes of the application folders do not move them until reloaded.
  const char* other[] = {"moonport", "--data-path=/tmp/elsewhere"};
  engine::Application::Configure(2, other);
  EXPECT_EQ(LuaOptions::scriptFolder(), std::string("/tmp/moon-data") + LuaOptions::kScriptFolderSuffix);
}

}  // namespace
}  // namespace moon::lua
