/*
 * Exercises the C++ handle to a Lua function, from calling it to giving its registry reference
 * back. A call is a cycle on one handle: BeginPCall, the pushes, PCall, the checks that read
 * results in order, then EndPCall, while Call and Invoke do it in one step. Failures surface as
 * LuaError and must leave the Lua stack as it was before the call. Handles are shared per Lua
 * value and counted, so Release frees the reference when the last holder lets go. A handle that is
 * merely dropped is queued instead, and ProcessPendingReleases frees it on the thread that owns
 * the VM.
 */
#include "lua/runtime/LuaFunctionRef.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/Boxed.h"
#include "engine/input/Touch.h"
#include "engine/physics/RaycastHit.h"
#include "lua/interop/LuaApi.h"
#include "lua/interop/LuaError.h"
#include "lua/native/Trampoline.h"
#include "lua/interop/LuaByteString.h"
#include "lua/runtime/LuaLog.h"
#include "lua/runtime/LuaTableRef.h"
#include "lua/runtime/LuaVm.h"
#include "lua/runtime/ScriptLoader.h"

namespace moon::lua {
namespace {

class LuaFunctionRefTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LuaVm::SetLualibFolder(MOON_LUALIB_DIR);
    ScriptLoader::Create<ScriptLoader>();
    vm_ = std::make_unique<LuaVm>();
    vm_->Start();
  }
  void TearDown() override {
    // The VM is destroyed while the loader instance it may use still exists.
    vm_.reset();
    ScriptLoader::SetInstance(nullptr);
  }

  // The chunk must define a global called name. The caller gets one count on the handle and gives
  // it back with Release.
  std::shared_ptr<LuaFunctionRef> Function(const std::string& source, const std::string& name = "f") {
    vm_->DoString(source);
    auto function = vm_->GetFunction(name);
    EXPECT_TRUE(function) << name;
    return function;
  }
  // True while the registry still holds a function under the reference.
  bool RegistryHoldsFunction(std::int32_t reference) {
    // GetRef pushes whatever is stored under the number, so it is popped again. A freed slot holds
    // no function, because the registry reuses it for its free list.
    vm_->GetRef(reference);
    const bool held = vm_->IsFunction(-1);
    vm_->Pop(1);
    return held;
  }

  std::unique_ptr<LuaVm> vm_;
};

TEST_F(LuaFunctionRefTest, CallsWithNumbersAndReadsResultsInOrder) {
  auto f = Function("function f(a, b) return a + b, a * b, 'done' end");
  // Stands for a value the caller already had on the stack; it must be the only one left after the
  // call.
  vm_->PushString("caller's value");
  f->BeginPCall();
  f->PushNumber(3);
  f->PushInt(4);
  EXPECT_EQ(f->ArgCount(), 2);
  f->PCall();
  // Each check reads one result and moves on to the next: 3 + 4 = 7, then 3 * 4 = 12, then the
  // string.
  EXPECT_EQ(f->CheckNumber(), 7);
  EXPECT_EQ(f->CheckNumber(), 12);
  EXPECT_EQ(f->CheckString(), std::optional<std::string>("done"));
  // Closes the cycle and drops the results, so they have to be read before this.
  f->EndPCall();
  EXPECT_FALSE(f->IsBegun());
  EXPECT_EQ(vm_->GetTop(), 1);
  f->Release();
}

TEST_F(LuaFunctionRefTest, LuaErrorInCallCarriesTracebackAndRestoresTheTop) {
  // The helper is local and fails one level below f, so finding its name shows that the traceback
  // was taken before the stack unwound.
  auto f = Function("local function deep() error('lost the map') end function f() deep() end");
  vm_->PushNumber(1);
  try {
    f->Call();
    FAIL() << "no error";
  } catch (const LuaError& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("lost the map"), std::string::npos) << text;
    EXPECT_NE(text.find("stack traceback:"), std::string::npos) << text;
    EXPECT_NE(text.find("deep"), std::string::npos) << text;
  }
  // A failing Call closes the cycle itself; the caller must not end it again.
  EXPECT_FALSE(f->IsBegun());
  EXPECT_EQ(vm_->GetTop(), 1);
  // The handle stays usable.
  vm_->DoString("function f() return 1 end");
  f->Release();
}

// The exception is caught inside the C function, since it must not travel through Lua's own
// frames. ReportException turns it into a Lua error and its result is returned as the function's.
int ThrowingBody(lua_State* L) {
  try {
    throw std::invalid_argument("no such item");
  } catch (const std::exception& error) {
    return LuaApi::ReportException(L, error);
  }
}

TEST_F(LuaFunctionRefTest, CppExceptionOfABoundFunctionIsTheInnerError) {
  native::PushWrapped<&ThrowingBody>(vm_->GetState());
  vm_->SetGlobal("take");
  auto f = Function("function f() take() end");
  try {
    f->Call();
    FAIL() << "no error";
  } catch (const LuaError& error) {
    EXPECT_NE(std::string(error.what()).find("no such item"), std::string::npos);
    ASSERT_NE(error.InnerException(), nullptr);
    bool original = false;
    // The exception is wrapped twice: the LuaError thrown by Call holds the reported LuaError,
    // which in turn holds the invalid_argument. Two nested rethrows are needed to reach it.
    try {
      std::rethrow_exception(error.InnerException());
    } catch (const LuaError& reported) {
      try {
        std::rethrow_exception(reported.InnerException());
      } catch (const std::invalid_argument&) {
        original = true;
      }
    }
    EXPECT_TRUE(original);
  }
  EXPECT_EQ(vm_->GetTop(), 0);
  f->Release();
}

TEST_F(LuaFunctionRefTest, OnlyTheFailureAReportBelongsToCarriesIt) {
  native::PushWrapped<&ThrowingBody>(vm_->GetState());
  vm_->SetGlobal("take");
  auto handled = Function("function handled() pcall(take) return 1 end", "handled");
  auto unrelated = Function("function unrelated() error('out of coffee') end", "unrelated");
  auto rethrown = Function("function rethrown() local ok, e = pcall(take) error(e) end", "rethrown");
  // Lua catches this failure with pcall, so the call succeeds, but a report has been made. The
  // next failure must not pick it up.
  handled->Call();
  try {
    unrelated->Call();
    FAIL() << "no error";
  } catch (const LuaError& error) {
    // This error was raised in Lua, so no C++ exception belongs to it.
    EXPECT_EQ(error.InnerException(), nullptr);
  }
  try {
    rethrown->Call();  // Lua caught it and raised it again: still the same failure
    FAIL() << "no error";
  } catch (const LuaError& error) {
    EXPECT_NE(error.InnerException(), nullptr);
  }
  handled->Release();
  unrelated->Release();
  rethrown->Release();
}

// The handle the re-entrant callback calls again.
LuaFunctionRef* g_reentered = nullptr;

// Runs a full call cycle on the handle whose outer PCall is still in progress, so the handle has
// to keep the outer call's positions apart from these.
int ReenterBody(lua_State* L) {
  try {
    const double n = lua_tonumber(L, 1);
    g_reentered->BeginPCall();
    g_reentered->PushNumber(n);
    g_reentered->PCall();
    const double sum = g_reentered->CheckNumber();
    // Copied into a std::string, so the text stays valid after EndPCall drops the results.
    const std::string label = *g_reentered->CheckString();
    // Must precede the pushes below: ending the call restores the stack top, which would remove
    // results pushed earlier.
    g_reentered->EndPCall();
    lua_pushnumber(L, sum);
    lua_pushlstring(L, label.data(), label.size());
    return 2;
  } catch (const std::exception& error) {
    return LuaApi::ReportException(L, error);
  }
}

TEST_F(LuaFunctionRefTest, NestedCallsOnOneHandleKeepTheOuterResults) {
  native::PushWrapped<&ReenterBody>(vm_->GetState());
  vm_->SetGlobal("reenter");
  auto f = Function(
      "function f(n) if n == 0 then return 100, 'base' end "
      "local inner, label = reenter(n - 1) return n + inner, 'level' .. n .. '<' .. label end");
  // A plain pointer that f keeps valid; it is set before the first call and cleared before the
  // handle is released.
  g_reentered = f.get();
  f->BeginPCall();
  f->PushNumber(2);
  f->PCall();
  const int outerBegin = f->BeginPos();
  // f(0) gives 100 and "base", f(1) gives 1 + 100 and "level1<base", f(2) gives 2 + 101 = 103 and
  // the full label.
  EXPECT_EQ(f->CheckNumber(), 103);
  EXPECT_EQ(f->CheckString(), std::optional<std::string>("level2<level1<base"));
  // Two results were read, so the reading position moved by two from where the outer results
  // begin.
  EXPECT_EQ(f->BeginPos(), outerBegin + 2);
  f->EndPCall();
  // -1 marks a handle with no open call, so the nested cycles have been fully unwound.
  EXPECT_EQ(f->OldTop(), -1);
  EXPECT_EQ(vm_->GetTop(), 0);
  g_reentered = nullptr;
  f->Release();
}

TEST_F(LuaFunctionRefTest, InvokeBoxesArgumentsAndResults) {
  auto none = Function("function none(...) seen = select('#', ...) end", "none");
  // A null argument list means no arguments, and a function returning nothing gives a null result
  // rather than an empty list.
  EXPECT_FALSE(none->Invoke(nullptr));  // returned nothing: none
  EXPECT_EQ((*vm_->DoString("return seen"))[0], core::Variant(0.0));

  auto three = Function("function three(a, b, c) return c, b, a end", "three");
  std::vector<core::Variant> args{core::Variant(1.5), core::Variant("two"), core::Variant(true)};
  auto results = three->Invoke(&args);
  ASSERT_TRUE(results);
  ASSERT_EQ(results->size(), 3u);
  // The function returns its arguments reversed, so a mix-up of argument or result order would
  // show.
  EXPECT_EQ((*results)[0], core::Variant(true));
  EXPECT_EQ((*results)[1], core::Variant("two"));
  EXPECT_EQ((*results)[2], core::Variant(1.5));
  EXPECT_EQ(vm_->GetTop(), 0);

  // Tables and functions come back as handles of their own.
  auto maker = Function("function maker() return {}, maker end", "maker");
  auto made = maker->Invoke(nullptr);
  ASSERT_TRUE(made);
  auto table = std::dynamic_pointer_cast<LuaTableRef>((*made)[0].AsObject());
  auto again = std::dynamic_pointer_cast<LuaFunctionRef>((*made)[1].AsObject());
  ASSERT_TRUE(table);
  ASSERT_EQ(again, maker);  // one handle per Lua value
  // Returning the function to C++ finds the existing handle and adds a holder, so both have to be
  // released.
  EXPECT_EQ(maker->GetCount(), 2);
  table->Release();
  again->Release();
  none->Release();
  three->Release();
  maker->Release();
}

TEST_F(LuaFunctionRefTest, ResultOfTheWrongTypeEndsTheCall) {
  auto f = Function("function f() return Quaternion.New(0, 0, 0, 1), Vector4.New(1, 2, 3, 4), 'text' end");
  f->BeginPCall();
  f->PCall();
  const engine::Quaternion q = f->CheckQuaternion();
  EXPECT_EQ(q.w, 1);
  const engine::Vector4 v = f->CheckVector4();
  EXPECT_EQ(v.z, 3);
  // The third result is a string. The failed check ends the call by itself, so no EndPCall follows
  // and the stack is already clean.
  EXPECT_THROW(f->CheckNumber(), LuaError);
  EXPECT_FALSE(f->IsBegun());
  EXPECT_EQ(vm_->GetTop(), 0);

  // Each tag check rejects the other's tag.
  f->BeginPCall();
  f->PCall();
  // The first result is the Quaternion, so asking for a Vector4 must fail although both are tables
  // with x, y, z and w.
  EXPECT_THROW(f->CheckVector4(), LuaError);
  EXPECT_EQ(vm_->GetTop(), 0);
  f->BeginPCall();
  f->PCall();
  // Reads past the Quaternion so that the next check meets the Vector4; the message has to name
  // the expected type and the one found.
  f->CheckVariant();
  try {
    f->CheckQuaternion();
    FAIL() << "no error";
  } catch (const LuaError& error) {
    EXPECT_NE(std::string(error.what()).find("Quaternion"), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("Vector4"), std::string::npos) << error.what();
  }
  EXPECT_EQ(vm_->GetTop(), 0);
  f->Release();
}

TEST_F(LuaFunctionRefTest, ValueTypesCrossBothWays) {
  auto echo = Function("function echo(...) return ... end", "echo");
  const engine::Ray ray(engine::Vector3(1, 2, 3), engine::Vector3(0, 0, 5));
  const engine::Bounds bounds(engine::Vector3(1, 1, 1), engine::Vector3(4, 6, 8));
  echo->BeginPCall();
  echo->PushRay(ray);
  echo->PushBounds(bounds);
  echo->PushVector3(engine::Vector3(7, 8, 9));
  echo->PushLayerMask(engine::LayerMask(5));
  echo->PCall();
  // Results are read in the order they were pushed, because echo returns its arguments unchanged.
  const engine::Ray gotRay = echo->CheckRay();
  EXPECT_EQ(gotRay, ray);
  EXPECT_EQ(echo->CheckBounds(), bounds);
  EXPECT_EQ(echo->CheckVector3(), engine::Vector3(7, 8, 9));
  EXPECT_EQ(echo->CheckLayerMask().value, 5);
  echo->EndPCall();

  auto fields = Function(
      "function touch(t) return t.fingerId, t.position.x, t.tapCount, t.phase, GetLuaValueType(t) end", "touch");
  engine::Touch touch;
  touch.fingerId = 3;
  touch.position = engine::Vector2(10, 20);
  touch.tapCount = 2;
  touch.phase = engine::TouchPhase::Ended;
  fields->BeginPCall();
  fields->PushTouch(touch);
  fields->PCall();
  EXPECT_EQ(fields->CheckNumber(), 3);
  EXPECT_EQ(fields->CheckNumber(), 10);
  EXPECT_EQ(fields->CheckNumber(), 2);
  EXPECT_EQ(fields->CheckNumber(), static_cast<double>(engine::TouchPhase::Ended));
  EXPECT_EQ(fields->CheckNumber(), 8);
  fields->EndPCall();

  auto hit = Function("function hit(h) return h.distance, h.collider, GetLuaValueType(h) end", "hit");
  engine::RaycastHit raycastHit;
  // 12.5 is exact in float and double, which allows the exact comparison below.
  raycastHit.distance = 12.5f;
  hit->BeginPCall();
  hit->PushRaycastHit(raycastHit);
  hit->PCall();
  EXPECT_EQ(hit->CheckNumber(), 12.5);
  // No collider was set, so the field is nil in Lua and arrives as a null Variant; the check still
  // consumes that result.
  EXPECT_TRUE(hit->CheckVariant().IsNull());
  EXPECT_EQ(hit->CheckNumber(), 10);
  hit->EndPCall();
  EXPECT_EQ(vm_->GetTop(), 0);
  echo->Release();
  fields->Release();
  hit->Release();
}

TEST_F(LuaFunctionRefTest, ArgumentsOfEveryKind) {
  auto f = Function("function f(...) local t = {} for i = 1, select('#', ...) do t[i] = tostring((select(i, ...))) end "
                    "return table.concat(t, ','), select('#', ...), #(select(8, ...)) end");
  auto released = Function("function g() end", "g");
  released->Release();
  // The length is given explicitly because the text holds a zero byte, where a plain C string
  // would end after "a".
  auto bytes = std::make_shared<LuaByteString>("a\0b", 3);
  f->BeginPCall();
  f->PushBoolean(true);
  // Above the signed 32-bit maximum of 2147483647, so a conversion through int would show up as a
  // different number.
  f->PushUInt(4000000000u);
  // A null pointer is passed as nil and still counts as an argument, which keeps the later ones in
  // their places.
  f->PushString(static_cast<const char*>(nullptr));
  f->PushString(std::optional<std::string>("s"));
  f->PushInt64(-5);
  f->PushLuaRef(released.get());  // nil, and still one argument
  f->PushLuaRef(nullptr);
  f->PushByteString(bytes.get());
  EXPECT_EQ(f->ArgCount(), 8);
  f->PCall();
  // The explicit 36 keeps the part after the zero byte: 33 characters up to the last comma plus
  // the 3 bytes of a\0b.
  EXPECT_EQ(f->CheckString(), std::optional<std::string>(std::string("true,4000000000,nil,s,-5,nil,nil,a\0b", 36)));
  EXPECT_EQ(f->CheckNumber(), 8);
  EXPECT_EQ(f->CheckNumber(), 3);  // zero bytes kept
  f->EndPCall();

  // A missing byte string ends the call.
  f->BeginPCall();
  // Throws and closes the call that was begun, so the handle can be used again without EndPCall.
  EXPECT_THROW(f->PushByteString(nullptr), LuaError);
  EXPECT_FALSE(f->IsBegun());
  EXPECT_EQ(vm_->GetTop(), 0);
  f->Release();
}

TEST_F(LuaFunctionRefTest, ReleaseFreesTheReferenceOnceAndCountsHolders) {
  auto f = Function("function f() end");
  auto same = vm_->GetFunction("f");  // a second holder of the same handle
  ASSERT_EQ(same, f);
  EXPECT_EQ(f->GetCount(), 2);
  const std::int32_t reference = f->GetReference();
  // Two holders are more than the limit of 1, so nothing is disposed.
  f->DisposeIfCountAtMost(1);
  EXPECT_TRUE(f->IsAlive());
  f->Release();
  EXPECT_TRUE(f->IsAlive());
  EXPECT_TRUE(RegistryHoldsFunction(reference));
  // The last holder lets go: only now is the registry slot freed and the handle dead.
  same->Release();
  EXPECT_FALSE(f->IsAlive());
  EXPECT_FALSE(RegistryHoldsFunction(reference));
  EXPECT_TRUE(LuaRef::IsNull(f.get()));
  EXPECT_EQ(f->GetVm(), nullptr);
  f->Release();  // nothing more happens
  EXPECT_FALSE(f->IsAlive());
  EXPECT_THROW(f->BeginPCall(), LuaError);
  EXPECT_THROW(f->Push(), LuaError);
  EXPECT_EQ(vm_->GetTop(), 0);

  // Found again, the value gets a fresh handle.
  auto fresh = vm_->GetFunction("f");
  // f still keeps the old object in memory, so its address cannot be reused and differing pointers
  // prove a new handle.
  EXPECT_NE(fresh, f);
  EXPECT_TRUE(fresh->IsAlive());
  fresh->DisposeIfCountAtMost(1);
  EXPECT_FALSE(fresh->IsAlive());
}

TEST_F(LuaFunctionRefTest, EqualityFollowsTheReference) {
  auto f = Function("function f() end");
  const std::int32_t reference = f->GetReference();
  // A reference of 0 counts as unset, so this handle compares equal to null.
  auto unset = std::make_shared<LuaFunctionRef>(0, vm_.get());
  auto twin = std::make_shared<LuaFunctionRef>(reference, vm_.get());
  EXPECT_TRUE(LuaRef::Equals(nullptr, nullptr));
  EXPECT_TRUE(LuaRef::Equals(nullptr, unset.get()));
  // Two separate objects are equal because they carry the same registry reference.
  EXPECT_TRUE(LuaRef::Equals(f.get(), twin.get()));
  EXPECT_FALSE(LuaRef::Equals(f.get(), nullptr));
  EXPECT_FALSE(LuaRef::Equals(f.get(), unset.get()));
  EXPECT_TRUE(f->EqualsObject(twin.get()));
  EXPECT_FALSE(f->EqualsObject(core::Box(1.0).get()));
  EXPECT_TRUE(unset->EqualsObject(nullptr));
  f->Release();
  // Identity is enough here, even though a released handle also equals null.
  EXPECT_TRUE(LuaRef::Equals(f.get(), f.get()));  // itself, also after release
  EXPECT_TRUE(LuaRef::Equals(f.get(), nullptr));
}

TEST_F(LuaFunctionRefTest, DroppedHandleIsReleasedOnlyWhenTheMainThreadDrains) {
  auto f = Function("function f() end");
  const std::int32_t reference = f->GetReference();
  // Dropping the last pointer only queues the reference, because a destructor may run on another
  // thread and must not touch the Lua state.
  f.reset();
  EXPECT_TRUE(RegistryHoldsFunction(reference));  // only queued
  // Returns how many references were freed, so the second drain gives 0.
  EXPECT_EQ(vm_->ProcessPendingReleases(), 1);
  EXPECT_FALSE(RegistryHoldsFunction(reference));
  EXPECT_EQ(vm_->ProcessPendingReleases(), 0);
}

TEST_F(LuaFunctionRefTest, HandleOutlivingItsVmDoesNothing) {
  auto f = Function("function f() end");
  vm_->Dispose();
  EXPECT_EQ(f->GetVm(), nullptr);
  EXPECT_THROW(f->BeginPCall(), LuaError);
  // Calls on a handle whose VM is gone throw, while Release merely marks the handle dead.
  EXPECT_THROW(f->Invoke(nullptr), LuaError);
  f->Release();
  EXPECT_FALSE(f->IsAlive());
  vm_.reset();
  f.reset();  // the destructor queues nothing anywhere
}

// Handles dropped on a worker while the main thread drains and keeps using
// the VM: each reference is released exactly once.
TEST_F(LuaFunctionRefTest, HandlesDroppedOnAWorkerAreReleasedExactlyOnce) {
  constexpr int kCount = 400;
  // Each closure captures its own i and is a distinct value with its own handle. The table fns
  // keeps them all alive in Lua, so only the registry references come and go.
  vm_->DoString("fns = {} for i = 1, " + std::to_string(kCount) + " do fns['f' .. i] = function() return i end end");
  std::vector<std::shared_ptr<LuaFunctionRef>> handles;
  std::vector<std::int32_t> references;
  for (int i = 1; i <= kCount; ++i) {
    auto handle = vm_->GetFunction("fns.f" + std::to_string(i));
    references.push_back(handle->GetReference());
    handles.push_back(std::move(handle));
  }
  auto keep = vm_->GetFunction("fns.f1");  // a second holder: this one must survive
  // Brings the count for f1 from 2 back to 1. The worker later drops this pointer, but keep still
  // owns the same object, so its destructor does not run there.
  handles[0]->Release();                  // its first holder let go explicitly

  std::atomic<bool> done{false};
  // The handles are moved into the worker, so apart from keep the last pointer to each is dropped
  // on that thread.
  std::thread worker([moved = std::move(handles), &done]() mutable {
    for (auto& handle : moved) handle.reset();
    // Pairs with the acquire load in the loop: once the main thread sees true, all the drops are
    // visible to it.
    done.store(true, std::memory_order_release);
  });
  int released = 0;
  int lookups = 0;
  // Both conditions are needed: the worker may finish with entries still queued, and the queue may
  // be empty for a moment while the worker is still dropping.
  while (!done.load(std::memory_order_acquire) || !vm_->ReleaseQueue()->Empty()) {
    released += vm_->ProcessPendingReleases();
    // Main-thread work meanwhile: lookups that take the same queue's lock.
    auto other = vm_->GetFunction("fns.f" + std::to_string(kCount));
    if (other) other->Release();
    ++lookups;
    std::this_thread::yield();
  }
  worker.join();
  released += vm_->ProcessPendingReleases();
  EXPECT_GT(lookups, 0);

  EXPECT_TRUE(keep->IsAlive());
  EXPECT_TRUE(RegistryHoldsFunction(keep->GetReference()));
  // Every other reference went back exactly once: the registry's free list
  // hands out each number once (a double release would repeat one).
  std::set<std::int32_t> handedOut;
  for (int i = 0; i < 2 * kCount; ++i) {
    vm_->PushNil();
    // Tables rather than functions, so that a freed number handed out again is not mistaken for a
    // function that was never released.
    vm_->NewTable();
    // Ref takes the table off the stack; the nil below it is popped afterwards.
    handedOut.insert(vm_->Ref());
    vm_->Pop(1);
  }
  // 800 requests must give 800 different numbers. That is more than the 399 freed slots, so the
  // whole free list is used up and a repeated entry would appear.
  EXPECT_EQ(handedOut.size(), static_cast<std::size_t>(2 * kCount));
  int freed = 0;
  // Starts at 1 because the first reference is still held by keep.
  for (std::size_t i = 1; i < references.size(); ++i) {
    freed += !RegistryHoldsFunction(references[i]) ? 1 : 0;
  }
  EXPECT_EQ(freed, kCount - 1);
  // The lookup of the last function may have revived it before the drain,
  // which then drops that queued release.
  EXPECT_GE(released, kCount - 2);
  for (std::int32_t reference : handedOut) vm_->Unref(reference);
  keep->Release();
}

}  // namespace
}  // namespace moon::lua
