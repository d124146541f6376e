// Built-in resources: files of the data folder's Resources folder load as
// text assets, unloading frees them, and names never reach outside.
#include "engine/assets/Resources.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/Exception.h"
#include "engine/runtime/Application.h"

namespace moon::engine {
namespace {

namespace fs = std::filesystem;

// Gives each test its own temporary folder with a data folder in it and points the application at
// that through the command line, the same way a real start would.
class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep test processes that run at the same time out of each
    // other's folders.
    dir_ = fs::temp_directory_path() / ("moon-resources-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    // Needs a named variable: argv keeps a bare pointer into this string, which must live until
    // Configure returns.
    const std::string arg = "--data-path=" + (dir_ / "data").string();
    const char* argv[] = {"game", arg.c_str()};
    Application::Configure(2, argv);
    Write("data/Resources/Lua/main.lua", "return 1");
    // Lies beside the data folder. The refused names below lead to a file that exists, so a throw
    // comes from checking the name and not from a missing file.
    Write("outside.lua", "secret");
  }
  void TearDown() override {
    Application::Configure(0, nullptr);
    fs::remove_all(dir_);
  }
  void Write(const std::string& relative, const std::string& text) const {
    fs::create_directories((dir_ / relative).parent_path());
    std::ofstream(dir_ / relative, std::ios::binary) << text;
  }

  fs::path dir_;
};

TEST_F(ResourcesTest, LoadsAFileAndUnloadingFreesIt) {
  auto asset = Resources::Load("Lua/main.lua");
  ASSERT_NE(asset, nullptr);
  EXPECT_EQ(asset->text(), "return 1");
  EXPECT_EQ(asset->name(), "main.lua");
  // Each load is its own asset: unloading one leaves the next load whole.
  Resources::UnloadAsset(asset);
  EXPECT_TRUE(asset->IsNullEquivalent());
  EXPECT_THROW(asset->bytes(), core::NullReferenceError);
  EXPECT_EQ(Resources::Load("Lua/main.lua")->text(), "return 1");
  // Unloading an asset a second time, or null, must pass without an exception.
  Resources::UnloadAsset(asset);
  Resources::UnloadAsset(nullptr);
}

TEST_F(ResourcesTest, AbsentFilesAndFoldersLoadNothing) {
  EXPECT_EQ(Resources::Load("Lua/missing.lua"), nullptr);
  EXPECT_EQ(Resources::Load("Lua"), nullptr);
  // The extension belongs to the name: none is added, so main.lua is not found this way.
  EXPECT_EQ(Resources::Load("Lua/main"), nullptr);
}

TEST_F(ResourcesTest, NamesLeavingTheFolderAreRefused) {
  // The link leads from inside Resources back to the top folder, so "Lua/up/outside.lua" leaves
  // the folder without any ".." in it. A check of the text alone would miss that.
  fs::create_symlink(dir_, dir_ / "data/Resources/Lua/up");
  const std::string rooted = (dir_ / "outside.lua").string();
  for (const std::string& name : {rooted, std::string("../../outside.lua"), std::string("Lua/../../../outside.lua"),
                                 std::string("Lua/up/outside.lua"), std::string("")}) {
    EXPECT_THROW(Resources::Load(name), core::ArgumentError) << name;
  }
}

}  // namespace
}  // namespace moon::engine
