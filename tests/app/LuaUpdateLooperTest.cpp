// The update looper drives the VM's per-frame functions from the frame loop,
// turns their errors into LuaError and releases queued references.
#include "app/LuaUpdateLooper.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bindings/Binder.h"
#include "core/Exception.h"
#include "engine/log/Debug.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/time/ManualClock.h"
#include "engine/time/Time.h"
#include "lua/interop/LuaError.h"
#include "lua/runtime/LuaFunctionRef.h"
#include "lua/runtime/LuaLog.h"
#include "lua/runtime/LuaTableRef.h"
#include "lua/runtime/LuaVm.h"
#include "lua/runtime/ScriptLoader.h"

namespace moon::app {
namespace {

using engine::LogType;

class LuaUpdateLooperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lua::LuaVm::SetLualibFolder(MOON_LUALIB_DIR);
    lua::ScriptLoader::Create<lua::ScriptLoader>();
    console_ = lua::LuaLogger::GetConsole();
    lua::LuaLogger::SetConsole(false);
    engine::Debug::SetConsoleOutput(false);
    logToken_ = engine::Debug::AddHandler([this](LogType type, const std::string& message, const std::string&) {
      if (type == LogType::Exception) exceptions_.push_back(message);
    });
    // Four fixed steps of 0.125 s per second of game time, game time at half speed.
    engine::Time::SetFixedDeltaTime(0.125f);
    engine::Time::SetTimeScale(0.5f);
    vm_ = std::make_unique<lua::LuaVm>();
    bindings::Binder::Bind(*vm_);
    vm_->Start();
    vm_->DoString(R"(
      calls = {}
      local function record(...) calls[#calls + 1] = table.concat({...}, ' ') end
      UpdateEvent:Add(function(dt, unscaled) record('update', dt, unscaled) end)
      LateUpdateEvent:Add(function(...) record('late', select('#', ...)) end)
      FixedUpdateEvent:Add(function(dt) record('fixed', dt) end)
    )");
    looper_ = engine::GameObject::Create("looper")->AddComponent<LuaUpdateLooper>();
    looper_->SetVm(vm_.get());
  }
  void TearDown() override {
    // The looper lets go of the VM before the VM goes.
    engine::EngineObject::DestroyImmediate(looper_);
    vm_.reset();
    engine::Debug::RemoveHandler(logToken_);
    engine::Debug::SetConsoleOutput(true);
    engine::Time::SetTimeScale(1.0f);
    engine::Time::SetFixedDeltaTime(0.02f);
    lua::LuaLogger::SetConsole(console_);
    lua::ScriptLoader::SetInstance(nullptr);
  }

  void Frame() {
    clock_.Advance(0.25);
    player_.Step();
  }
  std::string Calls() {
    auto results = vm_->DoString("local text = table.concat(calls, ';') calls = {} return text");
    return (*results)[0].ToString();
  }
  // A handle dropped without its release: its reference waits in the queue.
  void QueueARelease() {
    vm_->DoString("spare = function() end");
    vm_->GetFunction("spare").reset();
  }
  std::size_t Queued() const { return vm_->ReleaseQueue()->Size(); }
  // Holders of the global table: the lookup's own one plus the looper's.
  std::int32_t TableHolders(const char* name) {
    auto table = vm_->GetTable(name, false);
    const std::int32_t count = table->GetCount();
    table->Release();
    return count;
  }

  engine::ManualClock clock_;
  engine::Player player_{clock_};
  std::unique_ptr<lua::LuaVm> vm_;
  std::shared_ptr<LuaUpdateLooper> looper_;
  std::vector<std::string> exceptions_;
  int logToken_ = 0;
  bool console_ = true;
};

TEST_F(LuaUpdateLooperTest, EachFrameCallsTheLuaFunctionsWithTheFrameTimesThenReleasesQueuedReferences) {
  QueueARelease();
  ASSERT_EQ(Queued(), 1u);
  Frame();
  Frame();
  // Game time 0.125 per frame (half of 0.25 real), so one fixed step a frame.
  EXPECT_EQ(Calls(), "fixed 0.125;update 0.125 0.25;late 0;fixed 0.125;update 0.125 0.25;late 0");
  EXPECT_TRUE(exceptions_.empty()) << exceptions_.front();
  EXPECT_EQ(Queued(), 0u);
  EXPECT_EQ(vm_->GetTop(), 0);
  for (const char* table : {LuaUpdateLooper::kUpdateEventTable, LuaUpdateLooper::kLateUpdateEventTable,
                            LuaUpdateLooper::kFixedUpdateEventTable}) {
    EXPECT_EQ(TableHolders(table), 2) << table;
  }
  // The handles are live events on the very tables scripts fill.
  vm_->DoString("function extra() calls[#calls + 1] = 'extra' end");
  auto extra = vm_->GetFunction("extra");
  looper_->LateUpdateEvent()->Add(extra);
  Frame();
  EXPECT_EQ(Calls(), "fixed 0.125;update 0.125 0.25;late 0;extra");
  extra->Release();
}

TEST_F(LuaUpdateLooperTest, ALuaErrorInUpdateBecomesLuaErrorAndTheNextFrameCallsUpdateAgain) {
  vm_->DoString(R"(
    failures = 0
    UpdateEvent:Add(function()
      failures = failures + 1
      if failures == 1 then UnityEngine.GameObject.New('bad').layer = 99 end
    end)
  )");
  QueueARelease();
  Frame();
  ASSERT_EQ(exceptions_.size(), 1u);
  EXPECT_EQ(exceptions_[0].rfind("LuaError: ", 0), 0u) << exceptions_[0];
  EXPECT_NE(exceptions_[0].find("stack traceback"), std::string::npos) << exceptions_[0];
  EXPECT_EQ(vm_->GetTop(), 0);
  // The failed Update released nothing; LateUpdate, its own message, ran.
  EXPECT_EQ(Queued(), 1u);
  EXPECT_EQ(Calls(), "fixed 0.125;update 0.125 0.25;late 0");

  Frame();
  EXPECT_EQ(exceptions_.size(), 1u);
  EXPECT_EQ(Queued(), 0u);
  EXPECT_EQ(Calls(), "fixed 0.125;update 0.125 0.25;late 0");

  // The C++ failure that raised the Lua error rides along as inner error.
  vm_->DoString("failures = 0");
  try {
    looper_->Update();
    ADD_FAILURE() << "no LuaError";
  } catch (const lua::LuaError& error) {
    ASSERT_TRUE(error.InnerException());
    try {
      std::rethrow_exception(error.InnerException());
    } catch (const std::exception& inner) {
      EXPECT_STREQ(inner.what(), "A game object's layer must be 0 to 31");
    }
  }
  EXPECT_EQ(vm_->GetTop(), 0);
  // Late and fixed update fail the same way.
  vm_->DoString("LateUpdateEvent:Add(function() error('late failure') end)");
  try {
    looper_->LateUpdate();
    ADD_FAILURE() << "no LuaError";
  } catch (const lua::LuaError& error) {
    EXPECT_NE(std::string(error.what()).find("late failure"), std::string::npos);
  }
  EXPECT_EQ(vm_->GetTop(), 0);
}

TEST_F(LuaUpdateLooperTest, AMissingEventTableDestroysTheLooperAndReleasesTheHandlesMadeBeforeIt) {
  vm_->DoString("LateUpdateEvent = nil");
  Frame();
  ASSERT_EQ(exceptions_.size(), 1u);
  EXPECT_NE(exceptions_[0].find("'LateUpdateEvent'"), std::string::npos) << exceptions_[0];
  EXPECT_TRUE(looper_->IsDestroyed());
  EXPECT_EQ(Calls(), "");
  EXPECT_FALSE(looper_->UpdateEvent());
  EXPECT_EQ(looper_->vm(), nullptr);
  EXPECT_EQ(TableHolders(LuaUpdateLooper::kUpdateEventTable), 1);
  EXPECT_EQ(vm_->GetTop(), 0);
}

TEST_F(LuaUpdateLooperTest, DestroyGivesBackTheHandlesKeepsTheVmAndLeavesNothingForOnDestroy) {
  Frame();
  auto updateTable = looper_->UpdateEvent()->GetTable();
  looper_->Destroy();
  EXPECT_FALSE(updateTable->IsAlive());
  EXPECT_FALSE(looper_->UpdateEvent() || looper_->LateUpdateEvent() || looper_->FixedUpdateEvent());
  EXPECT_EQ(looper_->vm(), nullptr);
  for (const char* table : {LuaUpdateLooper::kUpdateEventTable, LuaUpdateLooper::kLateUpdateEventTable,
                            LuaUpdateLooper::kFixedUpdateEventTable}) {
    EXPECT_EQ(TableHolders(table), 1) << table;
  }
  EXPECT_TRUE(vm_->DoString("return 1"));
  looper_->Destroy();

  // Without a machine a frame callback is a clear failure, not a crash.
  EXPECT_THROW(looper_->Update(), core::NullReferenceError);
  EXPECT_THROW(looper_->FixedUpdate(), core::NullReferenceError);
  engine::EngineObject::Destroy(looper_);
  Frame();
  EXPECT_TRUE(looper_->IsDestroyed());
  EXPECT_TRUE(exceptions_.empty()) << exceptions_.front();
}

TEST_F(LuaUpdateLooperTest, AClosedVmCountsAsNoMachine) {
  Frame();
  vm_->Dispose();
  EXPECT_THROW(looper_->Update(), core::NullReferenceError);
  EXPECT_THROW(looper_->LateUpdate(), core::NullReferenceError);
  // Nothing to give back to a closed machine.
  looper_->Destroy();
  EXPECT_TRUE(looper_->UpdateEvent());
}

}  // namespace
}  // namespace moon::app
