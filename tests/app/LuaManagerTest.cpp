// The manager's shortcuts into its machine run nothing until it has started.
#include "app/LuaManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lua/interop/LuaError.h"
#include "lua/runtime/LuaLog.h"
#include "lua/runtime/LuaVm.h"
#include "lua/runtime/ScriptLoader.h"

namespace moon::app {
namespace {

// The manager keeps its machine and its started flag in statics, which outlive a test, so the
// fixture sets up and clears them around the test body.
class LuaManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lua::LuaVm::SetLualibFolder(MOON_LUALIB_DIR);
    lua::ScriptLoader::Create<lua::ScriptLoader>();
    console_ = lua::LuaLogger::GetConsole();
    lua::LuaLogger::SetConsole(false);
  }
  void TearDown() override {
    // Lowers the flag before the machine goes, so the manager is at no point marked started
    // without one.
    LuaManager::started = false;
    LuaManager::vm.reset();
    lua::LuaLogger::SetConsole(console_);
    lua::ScriptLoader::SetInstance(nullptr);
  }
  bool console_ = true;
};

TEST_F(LuaManagerTest, DoFileAndDoStringRunOnlyOnAStartedOpenMachine) {
  EXPECT_FALSE(LuaManager::DoString("return 1"));  // no machine
  EXPECT_FALSE(LuaManager::DoFile("no/such/script"));

  LuaManager::vm = std::make_unique<lua::LuaVm>();
  // Starting the machine directly leaves the manager's own flag down, and that flag is what the
  // next calls depend on.
  LuaManager::vm->Start();
  // A machine that the manager has not (or no longer) started runs nothing.
  EXPECT_FALSE(LuaManager::DoString("touched = true"));
  EXPECT_FALSE(LuaManager::DoFile("no/such/script"));
  // Asks the machine itself, past the manager's check, whether the assignment above ran.
  EXPECT_TRUE((*LuaManager::vm->DoString("return touched == nil"))[0].Get<bool>());

  LuaManager::started = true;
  auto results = LuaManager::DoString("touched = true; return 7, 'x'");
  ASSERT_TRUE(results);
  ASSERT_EQ(results->size(), 2u);
  EXPECT_EQ((*results)[0], core::Variant(7.0));
  // The same path gave an empty result above; raising now shows that the call got as far as
  // looking for the script.
  EXPECT_THROW(LuaManager::DoFile("no/such/script"), lua::LuaError);
  try {
    LuaManager::DoString("error('bad chunk')");
    ADD_FAILURE() << "the chunk's error was not raised";
  } catch (const lua::LuaError& error) {
    EXPECT_NE(std::string(error.what()).find(LuaManager::kChunkName), std::string::npos) << error.what();
  }

  LuaManager::vm->Dispose();  // closed: none again, even while started
  EXPECT_FALSE(LuaManager::DoString("return 1"));
  EXPECT_FALSE(LuaManager::DoFile("no/such/script"));
}

}  // namespace
}  // namespace moon::app
