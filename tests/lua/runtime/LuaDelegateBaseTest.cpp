/*
 * Checks the adapter that lets a C++ delegate call a Lua function, with an optional table passed
 * as its first argument. ReflectionDelegateFactory builds a delegate of a registered type whose
 * target is a LuaDelegateBase, and calling the delegate runs the Lua function through that
 * adapter. The tests cover the values passed and returned, the balance of the Lua stack, which
 * handles a dispose lets go of, and when two adapters, or an adapter and null, count as equal. A
 * delegate type has to be registered before the factory is asked for it.
 */
#include "lua/runtime/LuaDelegateBase.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "RuntimeTestSupport.h"
#include "core/Delegate.h"
#include "core/TypeInfo.h"
#include "lua/interop/LuaError.h"
#include "lua/runtime/LuaFunctionRef.h"
#include "lua/runtime/LuaTableRef.h"
#include "lua/runtime/LuaVm.h"
#include "lua/runtime/ReflectionDelegateFactory.h"

namespace moon::lua {
namespace {

// Built once and kept for the whole process, so its address can serve as the type's identity,
// which the first test compares.
const core::TypeInfo& ScoreHandler() {
  static const auto type = core::TypeInfo::CreateClass("ScoreHandler", "Moon.Tests", &core::Delegate::StaticType(),
                                                       core::TypeFlags::Delegate | core::TypeFlags::Sealed);
  return *type;
}

class LuaDelegateBaseTest : public test::StartedVmTest {
 protected:
  // The base SetUp must come first, since it provides the started VM that the chunk needs.
  void SetUp() override {
    StartedVmTest::SetUp();
    ReflectionDelegateFactory::Register(ScoreHandler());
    vm_->DoString(
        "board = { total = 0 }\n"
        "function add(self, a, b) self.total = self.total + a + b; return self.total * 2, 'ignored' end\n"
        "function plain(a) return a end\n"
        "function fail() error('scorer broke') end");
  }
  std::shared_ptr<LuaFunctionRef> Function(const std::string& name) { return vm_->GetFunction(name); }
};

TEST_F(LuaDelegateBaseTest, FactoryDelegatesCallTheFunctionWithSelfFirstAndLeaveTheStackAlone) {
  auto board = vm_->GetTable("board");
  auto scored = ReflectionDelegateFactory::Create(ScoreHandler(), Function("add"), board);
  EXPECT_EQ(&scored->GetType(), &ScoreHandler());
  auto adapter = std::dynamic_pointer_cast<LuaDelegateBase>(scored->Target());
  ASSERT_NE(adapter, nullptr);
  EXPECT_EQ(adapter->GetSelf(), board);

  // A value placed below the calls: the top must still be 1 after each of them, including the one
  // that fails.
  vm_->PushString("caller's value");
  // The function receives board, 2 and 3, so total becomes 0 + 5 and 5 * 2 = 10 comes back. The
  // next call adds 1, giving 6 and 12.
  EXPECT_EQ((*scored)(2.0, 3.0), core::Variant(10.0));  // the first result only
  EXPECT_EQ((*scored)(1.0, 0.0), core::Variant(12.0));
  EXPECT_EQ(vm_->GetTop(), 1);
  EXPECT_EQ((*vm_->DoString("return board.total"))[0], core::Variant(6.0));

  // Without a self table the arguments come first.
  auto plain = ReflectionDelegateFactory::Create(ScoreHandler(), Function("plain"));
  EXPECT_EQ((*plain)(std::string("x")), core::Variant("x"));

  auto failing = ReflectionDelegateFactory::Create(ScoreHandler(), Function("fail"));
  try {
    (*failing)();
    FAIL() << "expected LuaError";
  } catch (const LuaError& error) {
    EXPECT_NE(std::string(error.what()).find("scorer broke"), std::string::npos);
  }
  // The error path must also remove whatever the failed call had pushed.
  EXPECT_EQ(vm_->GetTop(), 1);

  // Bound to no function: a callable delegate that does nothing.
  auto empty = ReflectionDelegateFactory::Create(ScoreHandler());
  EXPECT_TRUE((*empty)(1.0).IsNull());
  EXPECT_EQ(vm_->GetTop(), 1);
}

TEST_F(LuaDelegateBaseTest, DisposeDisposesOnlyHandlesNoOneElseHolds) {
  auto alone = Function("add");
  auto board = vm_->GetTable("board");
  board->AddRef();  // the board is also held elsewhere
  LuaDelegateBase adapter(alone, board);
  adapter.Dispose();
  // The function handle had a single holder and is disposed. The board's count is 2, so it is left
  // alone and the count is not even lowered.
  EXPECT_FALSE(alone->IsAlive());
  EXPECT_TRUE(board->IsAlive());
  EXPECT_EQ(board->GetCount(), 2);
  EXPECT_EQ(adapter.GetFunc(), nullptr);
  EXPECT_EQ(adapter.GetSelf(), nullptr);
  EXPECT_TRUE(adapter.Invoke({}).IsNull());  // a disposed adapter calls nothing
  adapter.Dispose();                          // and a second dispose does nothing more
  EXPECT_EQ(board->GetCount(), 2);
}

TEST_F(LuaDelegateBaseTest, EqualityFollowsFunctionAndSelfAndNullRules) {
  auto add = Function("add");
  auto plain = Function("plain");
  auto board = vm_->GetTable("board");
  auto released = Function("fail");
  // This was the only holder, so the adapters built from the handle below have no live function.
  released->Release();

  LuaDelegateBase a(add), sameAsA(add), withSelf(add, board), other(plain);
  LuaDelegateBase gone(released), goneToo(released), goneWithSelf(released, board), nothing(nullptr);
  struct Case {
    const char* what;
    const LuaDelegateBase* left;
    const LuaDelegateBase* right;
    bool equal;
  };
  // An adapter equals null only when it has neither a live function nor a self table. Two adapters
  // on released functions stay unequal, even when they share the same handle.
  const Case cases[] = {
      {"same function, no self", &a, &sameAsA, true},
      {"itself", &a, &a, true},
      {"one with a self table", &a, &withSelf, false},
      {"another function", &a, &other, false},
      {"a live adapter and null", &a, nullptr, false},
      {"a released function and null", &gone, nullptr, true},
      {"null and a released function", nullptr, &gone, true},
      {"no function and null", &nothing, nullptr, true},
      {"two released functions", &gone, &goneToo, false},
      {"a self table without a live function, and null", &goneWithSelf, nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LuaDelegateBase::Equals(c.left, c.right), c.equal) << c.what;
    // Inequality has to be the exact opposite in each case, null on either side included.
    EXPECT_EQ(LuaDelegateBase::op_Inequality(c.left, c.right), !c.equal) << c.what;
  }
  EXPECT_TRUE(a.EqualsObject(&sameAsA));
  EXPECT_FALSE(a.EqualsObject(add.get()));  // not an adapter
  EXPECT_FALSE(a.EqualsObject(nullptr));
  EXPECT_TRUE(gone.EqualsObject(nullptr));
}

}  // namespace
}  // namespace moon::lua
