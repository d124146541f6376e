// The resources loader: persistent folder first, then the built-in
// resources, then the search paths; its not-found text; and names that
// would leave the resources folder.
#include "app/ResourcesScriptLoader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/Exception.h"
#include "engine/runtime/Application.h"
#include "lua/interop/LuaError.h"
#include "lua/runtime/LuaOptions.h"
#include "lua/runtime/support/RuntimeTestSupport.h"

namespace moon::app {
namespace {

// Each script placed on disk returns a text naming its place, so what comes back shows which place
// answered. SetUp points the application at a temporary folder tree, starts the VM and then makes
// the loader. The tests ask the loader directly through Read, or go through the VM with require
// and DoFile. The application's folders and the Lua options outlive a test, so TearDown sets both
// back.
class ResourcesScriptLoaderTest : public lua::test::StartedVmTest {
 protected:
  // The folders are configured and the options reloaded before the base class sets up, and the
  // loader comes last.
  void SetUp() override {
    const std::string persistent = "--persistent-data-path=" + folder_.Path("persistent");
    const std::string data = "--data-path=" + folder_.Path("data");
    const char* argv[] = {"moonport", persistent.c_str(), data.c_str()};
    engine::Application::Configure(3, argv);
    lua::LuaOptions::Reload();
    // The same name in both places with different text: 'folder' coming back proves the persistent
    // copy won.
    folder_.Write("persistent/Lua/both.lua", "return 'folder'");
    folder_.Write("data/Resources/Lua/both.lua", "return 'resources'");
    folder_.Write("data/Resources/Lua/ui/panel.lua", "return 'resources panel'");
    folder_.Write("base/fallback.lua", "return 'search path'");
    // No search path covers this folder, so a plain name cannot find the script; a full path or a
    // link can.
    folder_.Write("elsewhere/rooted.lua", "return 'rooted'");
    StartedVmTest::SetUp();
    loader_ = ResourcesScriptLoader::Create();
    // The name asked for replaces the question mark: "fallback" becomes base/fallback.lua.
    loader_->AddSearchPath(folder_.Path("base/?.lua"), false);
  }
  void TearDown() override {
    StartedVmTest::TearDown();
    engine::Application::Configure(0, nullptr);
    lua::LuaOptions::Reload();
  }

  // Keeps a missing script (no value) apart from an empty one (an empty string).
  std::optional<std::string> Read(const std::string& name) {
    auto bytes = loader_->ReadFile(name);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
  }

  lua::test::TempFolder folder_;
  std::shared_ptr<ResourcesScriptLoader> loader_;
};

TEST_F(ResourcesScriptLoaderTest, LooksInTheFolderThenTheResourcesThenTheSearchPaths) {
  // Create also installs the loader as the shared instance, which is what the VM's lookups depend
  // on.
  EXPECT_EQ(lua::ScriptLoader::Instance(), loader_);
  EXPECT_FALSE(loader_->bundleMode());
  const std::string rooted = folder_.Path("elsewhere/rooted");
  struct Case {
    std::string name;
    std::optional<std::string> source;
  };
  const Case cases[] = {
      {"both", "return 'folder'"},
      {"both.lua", "return 'folder'"},
      {"ui/panel", "return 'resources panel'"},
      {"ui/panel.lua", "return 'resources panel'"},
      {"fallback", "return 'search path'"},
      {rooted, "return 'rooted'"},
      {rooted + ".lua", "return 'rooted'"},
      {"nowhere", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.name), c.source) << c.name;
}

TEST_F(ResourcesScriptLoaderTest, ScriptsRunThroughRequireAndDoFile) {
  // The dot in a require name stands for a folder: 'ui.panel' reaches ui/panel.lua.
  auto results = vm_->DoString("return require('ui.panel'), require('fallback')");
  ASSERT_TRUE(results && results->size() == 2);
  EXPECT_EQ((*results)[0].Get<std::string>(), "resources panel");
  EXPECT_EQ((*results)[1].Get<std::string>(), "search path");
  results = vm_->DoFile("both");
  ASSERT_TRUE(results && results->size() == 1);
  EXPECT_EQ((*results)[0].Get<std::string>(), "folder");
}

TEST_F(ResourcesScriptLoaderTest, AMissingScriptListsEveryPlaceLookedAt) {
  // The name already ends in .lua, and the suffix must not be doubled when it is put into
  // base/?.lua.
  const std::string expected =
      "\n\tno file '" + folder_.Path("base/nowhere.lua") + "'\n\tno resource 'Resources/Lua/nowhere.lua'";
  EXPECT_EQ(loader_->FindFileError("nowhere.lua"), expected);
  // A rooted name is not looked up anywhere else, so it comes back unchanged.
  EXPECT_EQ(loader_->FindFileError("/abs/nowhere"), "/abs/nowhere");
  try {
    vm_->DoFile("nowhere.lua");
    ADD_FAILURE() << "a missing script ran";
  } catch (const lua::LuaError& e) {
    EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
  }
  // Without the suffix, require must still report the same text.
  auto results = vm_->DoString("local ok, message = pcall(require, 'nowhere') return message");
  ASSERT_TRUE(results && results->size() == 1);
  EXPECT_NE((*results)[0].Get<std::string>().find(expected), std::string::npos);
}

TEST_F(ResourcesScriptLoaderTest, NamesLeavingTheResourcesFolderAreRefused) {
  // The link lies inside the resources folder but points out of it, so 'out.rooted' looks harmless
  // as a name and has to be judged by where it leads.
  std::filesystem::create_symlink(folder_.Path("elsewhere"), folder_.Path("data/Resources/Lua/out"));
  // Three steps up from data/Resources/Lua is the temporary root, so this names a script that does
  // exist; a plain "not found" would not do.
  EXPECT_THROW(loader_->ReadFile("../../../elsewhere/rooted"), core::ArgumentError);
  auto results = vm_->DoString("local ok, message = pcall(require, 'out.rooted') return ok, message");
  ASSERT_TRUE(results && results->size() == 2);
  EXPECT_FALSE((*results)[0].Get<bool>());
  EXPECT_NE((*results)[1].Get<std::string>().find("refused"), std::string::npos) << (*results)[1].Get<std::string>();
}

}  // namespace
}  // namespace moon::app
