#include "lua/runtime/LuaThreadRef.h"

#include <gtest/gtest.h>

#include "RuntimeTestSupport.h"

#include <memory>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "lua/interop/LuaError.h"
#include "lua/native/Trampoline.h"
#include "lua/runtime/LuaLog.h"
#include "lua/runtime/LuaVm.h"
#include "lua/runtime/ScriptLoader.h"

namespace moon::lua {
namespace {

class LuaThreadRefTest : public test::StartedVmTest {
 protected:
  // The coroutine of `body` as a handle, with the stack as it was.
  std::shared_ptr<LuaThreadRef> Coroutine(const std::string& body) {
    vm_->DoString("co = coroutine.create(" + body + ")");
    vm_->GetGlobal("co");
    auto thread = vm_->CheckLuaThread(-1);
    vm_->Pop(1);
    EXPECT_NE(thread, nullptr);
    return thread;
  }

};

TEST_F(LuaThreadRefTest, ValuesGoInAndComeOutUntilTheCoroutineFinishes) {
  auto co = Coroutine(
      "function(a, b)\n"
      "  local c = coroutine.yield(a + b, 'sum')\n"
      "  got = c\n"
      "end");
  co->AddRef();  // a second holder, to watch the release at the end
  const int top = vm_->GetTop();

  const std::vector<core::Variant> first{2, 3.5};
  EXPECT_EQ(co->Resume(first), 1);
  ASSERT_TRUE(co->GetResults().has_value());
  ASSERT_EQ(co->GetResults()->size(), 2u);
  EXPECT_DOUBLE_EQ(co->GetResults()->at(0).ToDouble(), 5.5);
  EXPECT_EQ(co->GetResults()->at(1).Get<std::string>(), "sum");
  EXPECT_EQ(co->GetCount(), 2);
  // The yielded values are still on the coroutine's own stack.
  vm_->PushRef(co.get());
  lua_State* thread = ::lua_tothread(vm_->GetState(), -1);
  vm_->Pop(1);
  ASSERT_EQ(::lua_gettop(thread), 2);
  EXPECT_STREQ(::lua_tostring(thread, 2), "sum");

  const std::vector<core::Variant> second{"back in"};
  EXPECT_EQ(co->Resume(second), 0);
  EXPECT_FALSE(co->GetResults().has_value());
  EXPECT_EQ(co->GetCount(), 1);
  EXPECT_EQ(vm_->DoString("return got")->at(0).Get<std::string>(), "back in");
  EXPECT_EQ(vm_->GetTop(), top);
  EXPECT_EQ(::lua_gettop(thread), 0);

  // Dead now: a clear error, no call of a stray value.
  EXPECT_THROW(co->Resume(), LuaError);
  co->Release();
  EXPECT_THROW(co->Resume(), core::NullReferenceError);
}

TEST_F(LuaThreadRefTest, ManyYieldsDoNotPileUpValuesOnTheCoroutine) {
  auto co = Coroutine(
      "function()\n"
      "  for i = 1, 200 do coroutine.yield(i, i * 2, i * 3) end\n"
      "  return 'done'\n"
      "end");
  vm_->PushRef(co.get());
  lua_State* thread = ::lua_tothread(vm_->GetState(), -1);
  vm_->Pop(1);
  for (int i = 1; i <= 200; ++i) {
    ASSERT_EQ(co->Resume(), 1);
    ASSERT_EQ(co->GetResults()->size(), 3u);
    ASSERT_EQ(::lua_gettop(thread), 3);  // this yield's values only
    ASSERT_DOUBLE_EQ(co->GetResults()->at(0).ToDouble(), i);
  }
  EXPECT_EQ(co->Resume(), 0);
  ASSERT_EQ(co->GetResults()->size(), 1u);
  EXPECT_EQ(co->GetResults()->at(0).Get<std::string>(), "done");
  EXPECT_FALSE(co->IsAlive());  // its only holder was released
}

TEST_F(LuaThreadRefTest, AFinishedCoroutineIsDeadEvenWhenItReturnedAFunction) {
  auto co = Coroutine("function() return function() hit = true end end");
  co->AddRef();  // still held after it finished
  EXPECT_EQ(co->Resume(), 0);
  ASSERT_EQ(co->GetResults()->size(), 1u);
  EXPECT_THROW(co->Resume(), LuaError);
  EXPECT_TRUE((*vm_->DoString("return hit == nil"))[0].Get<bool>());
}

TEST_F(LuaThreadRefTest, AnErrorCarriesTheMessageAndTheCoroutineTraceback) {
  auto co = Coroutine(
      "function()\n"
      "  coroutine.yield()\n"
      "  local function deep() error('gear jammed') end\n"
      "  deep()\n"
      "end");
  const int top = vm_->GetTop();
  EXPECT_EQ(co->Resume(), 1);
  EXPECT_FALSE(co->GetResults().has_value());
  try {
    co->Resume();
    FAIL() << "expected LuaError";
  } catch (const LuaError& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("gear jammed"), std::string::npos) << text;
    EXPECT_NE(text.find("stack traceback:"), std::string::npos) << text;
    EXPECT_NE(text.find("deep"), std::string::npos) << text;
  }
  EXPECT_EQ(vm_->GetTop(), top);
  EXPECT_EQ(vm_->DoString("return coroutine.status(co)")->at(0).Get<std::string>(), "dead");
  // A failed coroutine cannot run again.
  EXPECT_THROW(co->Resume(), LuaError);
  EXPECT_TRUE(co->IsAlive());  // a failure does not release the handle
}

// Resumes the global coroutine `co` from inside Lua; keeps the error text.
std::string resumeError;
int ResumeGlobalCo(lua_State* L) {
  try {
    LuaVm* vm = LuaVm::FromState(L);
    vm->GetGlobal("co");
    auto co = vm->CheckLuaThread(-1);
    vm->Pop(1);
    co->Resume();
  } catch (const LuaError& error) {
    resumeError = error.what();
  }
  return 0;
}

TEST_F(LuaThreadRefTest, RunningAndNormalCoroutinesAreRefusedWithoutHarm) {
  native::PushWrapped<&ResumeGlobalCo>(vm_->GetState());
  vm_->SetGlobal("resumeCo");
  auto co = Coroutine(
      "function()\n"
      "  local kept = 41\n"
      "  resumeCo()  -- co is running\n"
      "  local inner = coroutine.create(function() resumeCo() end)\n"
      "  coroutine.resume(inner)  -- co is normal\n"
      "  coroutine.yield(kept + 1)\n"
      "end");
  resumeError.clear();
  ASSERT_EQ(co->Resume(), 1);
  EXPECT_EQ(resumeError, "cannot resume non-suspended coroutine");
  // The coroutine's own frame survived both refusals.
  ASSERT_EQ(co->GetResults()->size(), 1u);
  EXPECT_DOUBLE_EQ(co->GetResults()->at(0).ToDouble(), 42.0);

  // The main thread of the VM is no coroutine to resume.
  ::lua_pushthread(vm_->GetState());
  auto main = vm_->CheckLuaThread(-1);
  vm_->Pop(1);
  EXPECT_THROW(main->Resume(), LuaError);
}

}  // namespace
}  // namespace moon::lua
