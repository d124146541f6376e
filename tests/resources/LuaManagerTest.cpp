// The Lua manager started against a script folder whose scripts, the base
// script included, are encrypted as the game ships them: Init in its order,
// the looper driving the frame functions, Restart, and the failures.
#include "app/LuaManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/AppFolders.h"
#include "app/LuaUpdateLooper.h"
#include "app/StringConstants.h"
#include "core/Exception.h"
#include "engine/log/Debug.h"
#include "engine/runtime/Application.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/World.h"
#include "engine/time/ManualClock.h"
#include "engine/time/Time.h"
#include "lua/interop/LuaError.h"
#include "lua/runtime/LuaCoroutineSupport.h"
#include "lua/runtime/LuaLog.h"
#include "lua/runtime/LuaOptions.h"
#include "lua/runtime/LuaVm.h"
#include "lua/runtime/ScriptLoader.h"
#include "lua/runtime/support/RuntimeTestSupport.h"
#include "resources/AesCrypto.h"
#include "resources/GameScriptLoader.h"

namespace moon::res {
namespace {

using app::LuaManager;
using app::LuaUpdateLooper;

// The main module of most tests. Each frame function appends a short mark to frames: U with the
// scaled and unscaled times, L with the number of arguments it received, F with the fixed step.
// The type of a library that was not loaded reads as nil, and helper shows that require reaches a
// second encrypted script.
constexpr const char* kMain = R"(
  frames = {}
  UpdateEvent:Add(function(dt, unscaled) frames[#frames + 1] = string.format('U%g/%g', dt, unscaled) end)
  LateUpdateEvent:Add(function(...) frames[#frames + 1] = 'L' .. select('#', ...) end)
  FixedUpdateEvent:Add(function(step) frames[#frames + 1] = string.format('F%g', step) end)
  local loaded = {}
  for _, name in ipairs{'sproto.core', 'protobuf.c', 'pb', 'struct', 'ffi', 'bit', 'cjson', 'cjson.safe'} do
    loaded[#loaded + 1] = type(package.loaded[name])
  end
  libraries = table.concat(loaded, ' ') .. ' lpeg:' .. type(package.loaded.lpeg)
  helper = require('helper').value
)";

// Uses the application's own key and initialisation vector, so that what the tests write is what
// the script loader can decrypt.
std::string Encrypted(const std::string& plain) {
  const std::vector<std::uint8_t> bytes(plain.begin(), plain.end());
  auto cipher = AesCrypto::Encrypt(bytes, app::StringConstants::cipherKey(), app::StringConstants::cipherIv());
  return std::string(cipher->begin(), cipher->end());
}

class LuaManagerTest : public ::testing::Test {
 protected:
  // Folders, options and scripts are in place before the player and the host object are created.
  // Init itself is left to each test, which can first change the main module or the scripts.
  void SetUp() override {
    console_ = lua::LuaLogger::GetConsole();
    lua::LuaLogger::SetConsole(false);
    engine::Debug::SetConsoleOutput(false);
    // The runtime's own scripts, encrypted like everything the game reads.
    for (const auto& entry : std::filesystem::directory_iterator(MOON_LUALIB_DIR)) {
      // Binary mode keeps the script's bytes unchanged before they are encrypted.
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      folder_.Write("lualib/" + entry.path().filename().string(), Encrypted(text));
    }
    // The virtual machine now takes its runtime scripts from the encrypted copies. The setting is
    // static, so TearDown points it back at the plain folder.
    lua::LuaVm::SetLualibFolder(folder_.Path("lualib"));
    moon::test::UseAppFolders(folder_.Path("persistent"));
    lua::LuaOptions::Reload();
    WriteScript("main", kMain);
    WriteScript("helper", "return {value = 'from helper'}");
    player_.emplace(clock_);
    LuaManager::createScriptLoader = [] { GameScriptLoader::Create(); };
    // The completion is only stored, never called, so a test decides when the update check ends.
    LuaManager::startUpdateCheck = [this](std::function<void()> done) { pendingCheck_ = std::move(done); };
    LuaManager::mainModule = "main";
    host_ = engine::GameObject::Create("lua")->AddComponent<LuaManager>();
  }
  // The manager's state is static and would leak into the next test. The machine is shut down
  // while the player still exists, and the update check hook must be cleared because it captures
  // this fixture.
  void TearDown() override {
    LuaManager::Shutdown();
    LuaManager::started = false;
    LuaManager::createScriptLoader = nullptr;
    LuaManager::startUpdateCheck = nullptr;
    player_.reset();
    LuaManager::host.reset();
    lua::ScriptLoader::SetInstance(nullptr);
    lua::LuaVm::SetLualibFolder(MOON_LUALIB_DIR);
    engine::Debug::SetConsoleOutput(true);
    lua::LuaLogger::SetConsole(console_);
  }

  void WriteScript(const std::string& name, const std::string& text) {
    folder_.Write("persistent/Lua/" + name + ".lua", Encrypted(text));
  }
  void Frame() {
    clock_.Advance(0.1);
    player_->Step();
  }
  static std::string Text(const std::string& chunk) {
    auto results = LuaManager::vm->DoString(chunk);
    if (!results || results->empty()) return "<none>";
    return (*results)[0].ToString();
  }

  lua::test::TempFolder folder_;
  engine::ManualClock clock_;
  // Optional so that SetUp can build it once the folders are ready and TearDown can end it before
  // the remaining static state is reset. The clock it runs on is declared earlier and so outlives
  // it.
  std::optional<engine::Player> player_;
  std::shared_ptr<LuaManager> host_;
  std::function<void()> pendingCheck_;
  bool console_ = true;
};

TEST_F(LuaManagerTest, InitStartsTheMachineFromEncryptedScriptsAndTheLooperDrivesTheFrameFunctions) {
  LuaManager::Init();
  ASSERT_TRUE(LuaManager::started);
  lua::LuaVm* vm = LuaManager::LiveVm();
  ASSERT_TRUE(vm && vm->IsStarted());
  // Starting the libraries, the base script and the main module must leave no values behind on the
  // Lua stack.
  EXPECT_EQ(vm->GetTop(), 0);
  // The eight names in the script's list each give a table. The ninth, lpeg, is expected not to be
  // loaded.
  EXPECT_EQ(Text("return libraries"), "table table table table table table table table lpeg:nil");
  EXPECT_EQ(Text("return helper"), "from helper");
  EXPECT_EQ(Text("return type(UnityEngine.GameObject) .. type(WaitSeconds)"), "tablefunction");
  EXPECT_EQ(lua::LuaCoroutineSupport::Host(), host_);
  ASSERT_TRUE(LuaManager::looper);
  EXPECT_EQ(host_->gameObject()->GetComponent<LuaUpdateLooper>(), LuaManager::looper);
  EXPECT_EQ(LuaManager::looper->vm(), vm);

  // Binary fractions, so that the fixed steps fall exactly.
  engine::Time::SetTimeScale(0.5f);
  // At half speed a frame of 0.125 s is 0.0625 s of scaled time, exactly two steps of 0.03125.
  // That gives two F marks a frame, while the unscaled time stays 0.125.
  engine::Time::SetFixedDeltaTime(0.03125f);
  clock_.Advance(0.125);
  player_->Step();
  clock_.Advance(0.125);
  player_->Step();
  engine::Time::SetTimeScale(1.0f);
  // The time settings are static too, so both are put back for the tests that follow.
  engine::Time::SetFixedDeltaTime(0.02f);
  // Each frame: the fixed steps the scaled time allows, Update with the
  // scaled and unscaled times, then LateUpdate with nothing.
  EXPECT_EQ(Text("return table.concat(frames, ' ')"),
            "F0.03125 F0.03125 U0.0625/0.125 L0 F0.03125 F0.03125 U0.0625/0.125 L0");
}

TEST_F(LuaManagerTest, RestartDisposesTheMachineAndItsLooperAndTheUpdateCheckStartsANewOne) {
  LuaManager::Init();
  // Keeps the old looper alive after the manager lets go of it, so that its state can still be
  // examined.
  std::shared_ptr<LuaUpdateLooper> firstLooper = LuaManager::looper;
  LuaManager::Restart();
  EXPECT_FALSE(LuaManager::started);
  EXPECT_EQ(LuaManager::vm, nullptr);
  EXPECT_EQ(LuaManager::looper, nullptr);
  // The looper loses its machine at once, although its component lasts until the frame ends, so it
  // has no disposed machine to call in between.
  EXPECT_EQ(firstLooper->vm(), nullptr);
  Frame();  // the old looper goes at the end of the frame
  EXPECT_TRUE(firstLooper->IsDestroyed());
  ASSERT_TRUE(pendingCheck_);

  std::function<void()> done = std::move(pendingCheck_);
  // Plays the end of the update check, which is what starts the new machine. Restart alone leaves
  // none.
  done();
  ASSERT_TRUE(LuaManager::LiveVm());
  EXPECT_NE(LuaManager::looper, firstLooper);
  Frame();
  // Only the last two marks are compared, because how many fixed steps fit into 0.1 s depends on
  // rounding. Those marks come before Update's and are left out.
  EXPECT_EQ(Text("return frames[#frames - 1] .. ' ' .. frames[#frames]"), "U0.1/0.1 L0");

  // Restart with no machine ever built shuts down nothing.
  LuaManager::Shutdown();
  LuaManager::Restart();
  EXPECT_TRUE(pendingCheck_);
}

TEST_F(LuaManagerTest, AMissingMainModuleLeavesTheMachineStartedWithItsLooperAndRaises) {
  LuaManager::mainModule = "absent";
  // The main module is loaded last, so the error arrives when the machine and its looper already
  // exist. Init does not undo them.
  EXPECT_THROW(LuaManager::Init(), lua::LuaError);
  EXPECT_TRUE(LuaManager::started);
  ASSERT_TRUE(LuaManager::LiveVm());
  EXPECT_TRUE(LuaManager::vm->IsStarted());
  ASSERT_TRUE(LuaManager::looper);
  // The looper already works: the base script's frame functions run.
  Frame();
  EXPECT_EQ(Text("return type(UpdateEvent)"), "table");
}

TEST_F(LuaManagerTest, AScriptThatDoesNotDecryptIsAnErrorNamingIt) {
  folder_.Write("persistent/Lua/main.lua", "print('plain text, never encrypted')\n");
  try {
    LuaManager::Init();
    FAIL() << "a plain-text main module ran";
  } catch (const std::exception& error) {
    EXPECT_NE(std::string(error.what()).find("could not decrypt script main"), std::string::npos) << error.what();
  }
  // Through require too, as a Lua error.
  WriteScript("main", "ok, message = pcall(require, 'broken')");
  // Thirty-two bytes are two whole AES blocks, so the length alone does not give the file away.
  folder_.Write("persistent/Lua/broken.lua", std::string(32, 'x'));
  // Clears what the failed Init left behind before the next one. This time the main module catches
  // the error with pcall, so Init succeeds and the outcome is read from its globals.
  LuaManager::Shutdown();
  LuaManager::Init();
  // The last argument, true, makes find search for plain text instead of a Lua pattern.
  EXPECT_EQ(Text("return tostring(ok) .. ' ' .. tostring(message:find('could not decrypt script broken', 1, true) ~= nil)"),
            "false true");
}

TEST_F(LuaManagerTest, WithoutAHostRestartFailsBeforeShuttingDownAndInitFailsAtTheLooper) {
  LuaManager::Init();
  engine::World::DestroyImmediate(host_->gameObject());
  // The fixture's own reference goes as well, so nothing here keeps the destroyed host component
  // alive.
  host_.reset();
  // The missing host is noticed before anything is shut down, so the running machine survives the
  // failed call.
  EXPECT_THROW(LuaManager::Restart(), core::NullReferenceError);
  EXPECT_TRUE(LuaManager::started);
  EXPECT_TRUE(LuaManager::LiveVm());
  LuaManager::Shutdown();
  // The machine is built before the looper needs the host, so this failure leaves a live machine
  // behind.
  EXPECT_THROW(LuaManager::Init(), core::NullReferenceError);
  EXPECT_TRUE(LuaManager::LiveVm());
  // No new looper: the one left is the destroyed one of the first machine.
  ASSERT_TRUE(LuaManager::looper);
  EXPECT_TRUE(LuaManager::looper->IsDestroyed());
}

TEST(GameScriptLoaderTest, ReadsDecryptedScriptsAndGivesNoneForMissingOnes) {
  lua::test::TempFolder folder;
  folder.Write("a.lua", Encrypted("return 1"));
  auto loader = GameScriptLoader::Create();
  // Create also installs the loader as the process-wide instance, which is why the test clears it
  // at the end.
  EXPECT_EQ(lua::ScriptLoader::Instance(), loader);
  loader->AddSearchPath(folder.Path() + "/?.lua", false);
  auto bytes = loader->ReadFile("a");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "return 1");
  // A missing script gives an empty result and no exception, unlike one that does not decrypt.
  EXPECT_FALSE(loader->ReadFile("b"));
  EXPECT_FALSE(loader->ReadFile(""));
  lua::ScriptLoader::SetInstance(nullptr);
}

}  // namespace
}  // namespace moon::res
