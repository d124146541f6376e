/*
 * Drives handles to Lua tables from C++ against a started VM. A test usually builds its table with
 * a script chunk, fetches it by global path, and then works on it directly, through an array or
 * pairs view, or through an event wrapper that calls the table's Add and Remove. Views count as
 * extra holders of the same handle and give their hold back when disposed. The Lua stack is shared
 * by all these calls, so the tests record its top first and expect the same value afterwards.
 */
#include "lua/runtime/LuaTableRef.h"

#include <gtest/gtest.h>

#include "RuntimeTestSupport.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "lua/interop/LuaError.h"
#include "lua/runtime/LuaFunctionRef.h"
#include "lua/runtime/LuaLog.h"
#include "lua/runtime/LuaVm.h"
#include "lua/runtime/ScriptLoader.h"

namespace moon::lua {
namespace {

class LuaTableRefTest : public test::StartedVmTest {
 protected:
  // Returns the handle even if the lookup failed: googletest's ASSERT macros need a void function,
  // so a null is reported here but does not stop the test.
  std::shared_ptr<LuaTableRef> Table(const std::string& chunk, const std::string& path) {
    vm_->DoString(chunk);
    auto table = vm_->GetTable(path);
    EXPECT_NE(table, nullptr);
    return table;
  }

};

TEST_F(LuaTableRefTest, ItemsAndIndicesReadAndWriteWithTheTopRestored) {
  auto t = Table(
      "base = { inherited = 'from base' }\n"
      "t = setmetatable({ name = 'x', 10, 20 }, { __index = base })",
      "t");
  const int top = vm_->GetTop();

  EXPECT_EQ(t->GetItem("name").Get<std::string>(), "x");
  EXPECT_TRUE(t->GetItem("missing").IsNull());
  // String keys see metamethods, integer keys are raw.
  EXPECT_EQ(t->GetItem("inherited").Get<std::string>(), "from base");
  // Index 2 is the second positional value of the constructor, since Lua arrays start at 1.
  EXPECT_DOUBLE_EQ(t->GetIndex(2).ToDouble(), 20.0);

  t->SetItem("added", 7.5);
  t->SetIndex(3, "third");
  EXPECT_EQ(vm_->DoString("return t.added, t[3]")->at(1).Get<std::string>(), "third");
  EXPECT_DOUBLE_EQ(t->GetItem("added").ToDouble(), 7.5);

  // Writing null removes the key. The rawget check shows that it is gone from the table itself,
  // whose metatable would otherwise be asked for a missing name.
  t->SetItem("name", nullptr);
  EXPECT_EQ(vm_->DoString("return t.name == nil and rawget(t, 'name') == nil")->at(0).Get<bool>(), true);
  // Named keys do not count: the length covers 10, 20 and the "third" stored at index 3.
  EXPECT_EQ(t->Length(), 3);
  EXPECT_EQ(vm_->GetTop(), top);
}

TEST_F(LuaTableRefTest, MetamethodErrorsBecomeLuaErrorsAndRestoreTheTop) {
  auto t = Table(
      "t = setmetatable({}, { __index = function(_, k) error('no read of ' .. k) end,\n"
      "                       __newindex = function(_, k) error('no write of ' .. k) end })",
      "t");
  const int top = vm_->GetTop();
  // A try block is used instead of EXPECT_THROW because the message must be examined; FAIL covers
  // the case where nothing is thrown.
  try {
    t->GetItem("secret");
    FAIL() << "expected LuaError";
  } catch (const LuaError& error) {
    EXPECT_NE(std::string(error.what()).find("no read of secret"), std::string::npos);
  }
  EXPECT_EQ(vm_->GetTop(), top);
  EXPECT_THROW(t->SetItem("k", 1), LuaError);
  EXPECT_EQ(vm_->GetTop(), top);
  EXPECT_THROW(t->GetStringField("k"), LuaError);
  EXPECT_EQ(vm_->GetTop(), top);
  // Raw access does not see them.
  EXPECT_TRUE(t->GetIndex(1).IsNull());
  // This key is absent, so a write that honoured metamethods would have run __newindex and raised
  // an error.
  t->SetIndex(1, 5);
  EXPECT_DOUBLE_EQ(t->GetIndex(1).ToDouble(), 5.0);
}

TEST_F(LuaTableRefTest, ToArrayKeepsHolesAndTheArrayWalkStopsAtTheFirstNil) {
  auto t = Table("t = {10, 20, nil, 40}", "t");
  const int top = vm_->GetTop();
  // For a table with a hole, Lua's length may be any index followed by nil, so the sizes below are
  // checked only once it is known to be 4.
  ASSERT_EQ(t->Length(), 4);
  const std::vector<core::Variant> values = t->ToArray();
  ASSERT_EQ(values.size(), 4u);
  EXPECT_DOUBLE_EQ(values[0].Get<double>(), 10.0);
  EXPECT_DOUBLE_EQ(values[1].Get<double>(), 20.0);
  EXPECT_TRUE(values[2].IsNull());
  EXPECT_DOUBLE_EQ(values[3].Get<double>(), 40.0);

  auto view = t->ToArrayTable();
  std::vector<double> walked;
  {
    LuaTableViewEnumerator walk = view->GetEnumerator();
    while (walk.MoveNext()) walked.push_back(walk.Current().ToDouble());
    EXPECT_EQ(vm_->GetTop(), top + 1);  // the table, until the walk is disposed
    // Goes back to before the first element, so the next step yields 10 again. Leaving the block
    // then destroys the enumerator, which takes the table off the stack.
    walk.Reset();
    ASSERT_TRUE(walk.MoveNext());
    EXPECT_DOUBLE_EQ(walk.Current().ToDouble(), 10.0);
  }
  EXPECT_EQ(walked, (std::vector<double>{10.0, 20.0}));
  EXPECT_EQ(view->Length(), 4);
  // Fills the hole through the view; it reads and writes the same table as the handle.
  view->SetIndex(3, 30);
  EXPECT_DOUBLE_EQ(view->GetIndex(3).ToDouble(), 30.0);
  view->Dispose();
  EXPECT_EQ(vm_->GetTop(), top);
}

TEST_F(LuaTableRefTest, PairsWalksSeeEveryPairOnceEachTimeAndRestoreTheTop) {
  auto t = Table("t = { a = 1, b = 2, c = 3, 'first' }", "t");
  const int top = vm_->GetTop();
  auto pairs = t->ToDictTable();
  // The second round shows that a finished walk leaves the view reusable and that a new enumerator
  // starts from the beginning.
  for (int round = 0; round < 2; ++round) {
    std::vector<std::string> keys;
    double sum = 0;
    LuaTablePairsEnumerator walk = pairs->GetEnumerator();
    while (walk.MoveNext()) {
      const auto& [key, value] = walk.Current();
      // The positional value 'first' has the numeric key 1, so keys come back in two kinds and
      // must be told apart before they are read.
      if (key.Kind() == core::VariantKind::String) {
        keys.push_back(key.Get<std::string>());
        sum += value.ToDouble();
      } else {
        EXPECT_DOUBLE_EQ(key.ToDouble(), 1.0);
        EXPECT_EQ(value.Get<std::string>(), "first");
        keys.push_back("[1]");
      }
    }
    EXPECT_FALSE(walk.MoveNext());  // a finished walk stays finished
    EXPECT_TRUE(walk.Current().first.IsNull());
    // Disposed by hand because the top is compared inside the loop body, before the destructor
    // would run.
    walk.Dispose();
    // Lua gives no order for pairs, so the keys are sorted before comparing; "[" comes before the
    // lowercase letters.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"[1]", "a", "b", "c"}));
    EXPECT_DOUBLE_EQ(sum, 6.0);
    EXPECT_EQ(vm_->GetTop(), top);
  }
  {
    // Left after one step: the table and the key are both taken off.
    LuaTablePairsEnumerator walk = pairs->GetEnumerator();
    ASSERT_TRUE(walk.MoveNext());
  }
  EXPECT_EQ(vm_->GetTop(), top);
  EXPECT_EQ(pairs->ToHashtable().size(), 4u);
  EXPECT_DOUBLE_EQ(pairs->GetItem("b").ToDouble(), 2.0);
  pairs->SetItem("d", 4);
  EXPECT_DOUBLE_EQ(t->GetItem("d").ToDouble(), 4.0);
  pairs->Dispose();
}

TEST_F(LuaTableRefTest, DisposingAViewGivesBackOnlyItsOwnHolder) {
  auto t = Table("t = { 1, 2 }", "t");
  ASSERT_EQ(t->GetCount(), 1);
  auto view = t->ToArrayTable();
  auto pairs = t->ToDictTable();
  // One holder from the lookup plus one for each view.
  EXPECT_EQ(t->GetCount(), 3);
  view->Dispose();
  // A second Dispose must change nothing. If it gave back another holder, the count would fall too
  // low and the table would be released under its other users.
  view->Dispose();
  pairs->Dispose();
  // The handle is shared through the caches: it must stay usable.
  EXPECT_EQ(t->GetCount(), 1);
  EXPECT_TRUE(t->IsAlive());
  EXPECT_EQ(t->Length(), 2);
  // The disposed view has lost its table although the handle itself still works.
  EXPECT_THROW(view->Length(), core::NullReferenceError);
}

TEST_F(LuaTableRefTest, FunctionLookupsNameTheHandleAfterTheTable) {
  auto t = Table(
      "proto = { inherited = function() return 'p' end }\n"
      "ui = setmetatable({ Show = function() return 'shown' end, count = 3 }, { __index = proto })",
      "ui");
  const int top = vm_->GetTop();

  // A missing name gives a null handle, whereas the number under count at the end of this test
  // raises a LuaError.
  EXPECT_EQ(t->GetLuaFunction("missing"), nullptr);
  auto show = t->GetLuaFunction("Show");
  ASSERT_NE(show, nullptr);
  EXPECT_EQ(show->GetName(), "ui.Show");
  EXPECT_EQ(show->Invoke(nullptr)->at(0).Get<std::string>(), "shown");

  // The function lives in proto and is found only through __index, so the normal lookup returns it
  // and the raw one does not.
  ASSERT_NE(t->GetLuaFunction("inherited"), nullptr);
  EXPECT_EQ(t->RawGetLuaFunction("inherited"), nullptr);
  EXPECT_NE(t->RawGetLuaFunction("Show"), nullptr);

  EXPECT_THROW(t->GetLuaFunction("count"), LuaError);
  EXPECT_EQ(vm_->GetTop(), top);
}

TEST_F(LuaTableRefTest, StringFieldsAddTableAndMetatable) {
  auto t = Table(
      "log = {}\n"
      "t = setmetatable({ title = 'hello', list = { 1 } }, { __newindex = function(_, k) log[#log + 1] = k end })",
      "t");
  const int top = vm_->GetTop();
  EXPECT_EQ(t->GetStringField("title"), std::optional<std::string>("hello"));
  // An absent field gives an empty optional, which keeps it apart from an empty string; a value of
  // the wrong type, such as the table in list, throws.
  EXPECT_EQ(t->GetStringField("none"), std::nullopt);
  EXPECT_THROW(t->GetStringField("list"), std::exception);
  EXPECT_EQ(vm_->GetTop(), top);

  // The old list held one element, so next returning nil below shows that a new empty table took
  // its place.
  t->AddTable("list");   // replaces the existing value
  t->AddTable("fresh");  // bypasses __newindex
  EXPECT_EQ(vm_->DoString("return #log, next(t.list) == nil, type(rawget(t, 'fresh'))")->at(2).Get<std::string>(),
            "table");
  // __newindex appends to log on each call, so a length of 0 proves that 'fresh' was stored
  // without it.
  EXPECT_DOUBLE_EQ(vm_->DoString("return #log")->at(0).ToDouble(), 0.0);
  EXPECT_EQ(vm_->DoString("return next(t.list) == nil")->at(0).Get<bool>(), true);

  auto meta = t->GetMetaTable();
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(vm_->DoString("return getmetatable(t).__newindex")->at(0).AsObject() != nullptr, true);
  EXPECT_NE(meta->GetLuaFunction("__newindex"), nullptr);
  auto plain = Table("plain = {}", "plain");
  EXPECT_EQ(plain->GetMetaTable(), nullptr);
  EXPECT_EQ(vm_->GetTop(), top);

  // One text per table identity.
  EXPECT_EQ(t->ToString(), vm_->GetTable("t")->ToString());
  EXPECT_NE(t->ToString(), plain->ToString());
}

TEST_F(LuaTableRefTest, AReleasedHandleFailsBeforeTouchingTheStack) {
  auto t = Table("t = {}", "t");
  const int top = vm_->GetTop();
  // Gives up the only holder, after which the C++ object still exists but refers to no table. Each
  // call must notice this before pushing anything, or the top would change.
  t->Release();
  EXPECT_THROW(t->GetItem("a"), core::NullReferenceError);
  EXPECT_THROW(t->SetIndex(1, 1), core::NullReferenceError);
  EXPECT_THROW(t->Length(), core::NullReferenceError);
  EXPECT_THROW(t->ToArrayTable(), core::NullReferenceError);
  EXPECT_EQ(vm_->GetTop(), top);
}

// The update looper's use: the base script's frame events.
TEST_F(LuaTableRefTest, TableEventAddsAndRemovesListenersOfAFrameEvent) {
  vm_->DoString(
      "calls = {}\n"
      "function listener(self, tag) calls[#calls + 1] = (self and self.id or 'none') .. ':' .. tag end\n"
      "owner = { id = 'owner' }");
  auto events = vm_->GetTable("UpdateEvent");
  ASSERT_NE(events, nullptr);
  // Taken before the event wraps the table, so the check after Dispose can show that the event
  // leaves no holder behind.
  const int eventHolders = events->GetCount();
  auto event = std::make_shared<LuaTableEvent>(events);
  ASSERT_NE(event->GetAddFunction(), nullptr);
  ASSERT_NE(event->GetRemoveFunction(), nullptr);
  EXPECT_EQ(event->GetAddFunction()->GetName(), "UpdateEvent.Add");

  auto listener = vm_->GetFunction("listener");
  auto owner = vm_->GetTable("owner");
  const int top = vm_->GetTop();
  // The owner is passed to the listener as self, so the dispatch of 'a' records "owner:a". After
  // Remove, the dispatch of 'b' records nothing.
  event->Add(listener, owner);
  vm_->DoString("UpdateEvent:Dispatch('a')");
  event->Remove(listener, owner);
  vm_->DoString("UpdateEvent:Dispatch('b')");
  EXPECT_EQ(vm_->GetTop(), top);
  EXPECT_EQ(vm_->DoString("return table.concat(calls, ',')")->at(0).Get<std::string>(), "owner:a");

  // A released function adds nothing (Add would raise for a nil function).
  auto released = vm_->GetFunction("listener");
  released->Dispose(true);
  EXPECT_NO_THROW(event->Add(released, nullptr));
  EXPECT_NO_THROW(event->Add(nullptr, nullptr));
  vm_->DoString("UpdateEvent:Dispatch('c')");
  // Still the single call from the first dispatch, so neither the released function nor the null
  // one was registered.
  EXPECT_EQ(vm_->DoString("return #calls")->at(0).ToDouble(), 1.0);

  const int addHolders = event->GetAddFunction()->GetCount();
  // The shared pointer keeps the object readable after the event lets go. Copying it does not
  // change the holder count, so the expected drop is exactly the event's own hold.
  auto add = event->GetAddFunction();
  event->Dispose();
  EXPECT_EQ(event->GetTable(), nullptr);
  EXPECT_EQ(events->GetCount(), eventHolders);
  EXPECT_EQ(add->GetCount(), addHolders - 1);
}

TEST_F(LuaTableRefTest, TableEventOnATableWithoutTheFunctions) {
  // Only Add exists, and it stores its argument in a global, so the test can see which function
  // arrived.
  auto plain = Table("plain = { Add = function(self, f) added = f end }", "plain");
  auto event = std::make_shared<LuaTableEvent>(plain);
  EXPECT_EQ(event->GetRemoveFunction(), nullptr);
  vm_->DoString("function fn() end");
  auto fn = vm_->GetFunction("fn");
  event->Add(fn);
  EXPECT_EQ(vm_->DoString("return added == fn")->at(0).Get<bool>(), true);
  // The missing function is not an error when the event is built, only when Remove is called.
  EXPECT_THROW(event->Remove(fn), LuaError);
  event->Dispose();  // releases what is there, no crash on the missing one
  EXPECT_EQ(plain->GetCount(), 1);

  auto other = std::make_shared<LuaTableEvent>(plain);
  auto add = other->GetAddFunction();
  // Unlike Dispose, which gives back just the event's holders, this ends the table and function
  // handles themselves, so they are dead for other users too.
  other->DisposeReferences(true);
  EXPECT_FALSE(add->IsAlive());
  EXPECT_FALSE(plain->IsAlive());
  EXPECT_EQ(other->GetVm(), nullptr);
}

}  // namespace
}  // namespace moon::lua
