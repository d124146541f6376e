/*
 * Takes VMs through their whole life: creation, start, running chunks and files, carrying errors
 * between Lua and C++, deferred releases, class registration and disposal. Tests create their VMs
 * in their own bodies, after SetUp has put a script loader and a capturing log sink in place, so
 * the VMs' local owners are gone before TearDown runs. The main VM, the loader instance and the
 * log receiver are shared by the whole process, which is why the fixture resets the loader and the
 * logger and why the order of construction and disposal matters in many tests.
 */
#include "lua/runtime/LuaVm.h"

#include <gtest/gtest.h>

#include "RuntimeTestSupport.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/EngineObject.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/time/ManualClock.h"
#include "lua/interop/LuaApi.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/LuaGuard.h"
#include "lua/interop/LuaStack.h"
#include "engine/math/LayerMask.h"
#include "engine/math/Vector3.h"
#include "lua/native/Trampoline.h"
#include "lua/runtime/LuaFunctionRef.h"
#include "lua/runtime/LuaLog.h"
#include "lua/runtime/LuaTableRef.h"
#include "lua/runtime/LuaVmSmokeTest.h"
#include "lua/runtime/OutParameterHolder.h"
#include "lua/runtime/ScriptLoader.h"

namespace moon::lua {
namespace {

namespace fs = std::filesystem;


using test::CapturingSink;
using test::TempFolder;

class LuaVmTest : public ::testing::Test {
 protected:
  // The library folder and the loader must be set before a test constructs a VM, because the
  // constructor adds the library path to the current loader.
  void SetUp() override {
    LuaVm::SetLualibFolder(MOON_LUALIB_DIR);
    ScriptLoader::Create<ScriptLoader>();
    sink_ = std::make_shared<CapturingSink>();
    // The console setting is process-wide, so the old value is saved here and put back in
    // TearDown.
    console_ = LuaLogger::GetConsole();
    LuaLogger::SetConsole(false);
    LuaLogger::SetReceiver(sink_);
  }
  void TearDown() override {
    LuaLogger::SetReceiver(nullptr);
    LuaLogger::SetConsole(console_);
    ScriptLoader::SetInstance(nullptr);
  }

  std::shared_ptr<CapturingSink> sink_;
  bool console_ = false;
};

// The error a bound function reports; it must reach both Lua and C++.
int ThrowingBody(lua_State* L) {
  try {
    throw std::runtime_error("disk on fire");
  } catch (const std::exception& error) {
    // The C++ exception ends here and continues as a Lua error, which is why a script can catch it
    // with pcall.
    return LuaApi::ReportException(L, error);
  }
}

// Makes the failing function callable from scripts as the global `boom`; call it once per VM,
// since each VM has its own globals.
void RegisterThrowing(LuaVm& vm) {
  native::PushWrapped<&ThrowingBody>(vm.GetState());
  vm.SetGlobal("boom");
}

TEST_F(LuaVmTest, CreateStartRunChunkAndFileThenDisposeTwice) {
  TempFolder folder;
  folder.Write("game/main.lua", "local a, b = ...\nreturn 40 + 2, 'from file'");
  auto vm = std::make_unique<LuaVm>();
  ASSERT_FALSE(vm->IsClosed());
  EXPECT_EQ(LuaVm::Main(), vm.get());
  vm->AddSearchPath(folder.Path());
  vm->Start();
  EXPECT_TRUE(vm->IsStarted());
  // A positive number means that Start found the script function and stored a reference to it.
  EXPECT_GT(vm->PackRay(), 0);
  EXPECT_GT(vm->PackTouch(), 0);

  // The interpreter only: the compiler stays off after the libraries opened.
  auto jit = vm->DoString("return (jit.status())");
  ASSERT_TRUE(jit);
  EXPECT_EQ((*jit)[0], core::Variant(false));

  auto results = vm->DoString("return 1 + 2, 'three'", "sum");
  ASSERT_TRUE(results);
  ASSERT_EQ(results->size(), 2u);
  // Lua numbers arrive as doubles, so the sum is compared with 3.0 and not with the integer 3.
  EXPECT_EQ((*results)[0], core::Variant(3.0));
  EXPECT_EQ((*results)[1], core::Variant("three"));
  EXPECT_FALSE(vm->DoString("local x = 1"));  // nothing returned: none, not empty

  // The name has no extension; the loader's search pattern turns it into game/main.lua below the
  // temporary folder.
  auto fromFile = vm->DoFile("game/main");
  ASSERT_TRUE(fromFile);
  EXPECT_EQ((*fromFile)[0], core::Variant(42.0));
  EXPECT_EQ((*fromFile)[1], core::Variant("from file"));
  // The base script's value types arrived through the loader's search paths.
  EXPECT_EQ((*vm->DoString("return GetLuaValueType(Ray.New(Vector3.up, Vector3.zero))"))[0], core::Variant(6.0));
  EXPECT_TRUE(vm->CheckTop());

  vm->Dispose();
  // The C++ object outlives its Lua state: after Dispose it can still be asked whether it is
  // closed, and it compares equal to null.
  EXPECT_TRUE(vm->IsClosed());
  EXPECT_EQ(LuaVm::Main(), nullptr);
  EXPECT_TRUE(LuaVm::op_Equality(vm.get(), nullptr));
  EXPECT_TRUE(sink_->Contains("LuaVm stopped"));
  vm->Dispose();
  EXPECT_TRUE(vm->IsClosed());
}

TEST_F(LuaVmTest, FirstLiveVmIsMainAndClosedVmsCountAsNull) {
  auto first = std::make_unique<LuaVm>();
  auto second = std::make_unique<LuaVm>();
  EXPECT_EQ(LuaVm::Main(), first.get());
  EXPECT_FALSE(LuaVm::op_Equality(first.get(), second.get()));
  EXPECT_TRUE(LuaVm::op_Equality(first.get(), first.get()));
  EXPECT_FALSE(LuaVm::op_Equality(first.get(), nullptr));
  // Each state finds its own VM, also from a coroutine of it.
  EXPECT_EQ(LuaVm::FromState(second->GetState()), second.get());
  // The new coroutine is also pushed on the second VM's stack, hence the Pop(1) after the check.
  lua_State* thread = lua_newthread(second->GetState());
  EXPECT_EQ(LuaVm::FromState(thread), second.get());
  second->Pop(1);

  first->Dispose();
  EXPECT_EQ(LuaVm::Main(), nullptr);  // the second is not promoted
  auto third = std::make_unique<LuaVm>();
  // A new VM becomes the main one only if there is none at the time it is constructed; the older
  // second VM stays passed over.
  EXPECT_EQ(LuaVm::Main(), third.get());
  second->Dispose();
  // Equality is not transitive here: each closed VM equals null, but two different closed VMs do
  // not equal each other.
  EXPECT_TRUE(LuaVm::op_Equality(first.get(), nullptr));
  EXPECT_FALSE(LuaVm::op_Equality(first.get(), second.get()));  // two closed VMs
  EXPECT_TRUE(LuaVm::op_Equality(second.get(), second.get()));
}

TEST_F(LuaVmTest, MissingScriptErrorEndsWithTheSearchReport) {
  LuaVm vm;
  // Built before the failing call from the same search paths, so it can be compared word for word
  // with the end of the error text.
  const std::string report = ScriptLoader::Instance()->FindFileError("nowhere/to/be/found");
  ASSERT_FALSE(report.empty());
  try {
    vm.DoFile("nowhere/to/be/found");
    FAIL() << "no error";
  } catch (const LuaError& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("nowhere/to/be/found"), std::string::npos) << text;
    // This has to be an ASSERT: with a shorter text the unsigned subtraction below would wrap
    // around. For a text of 100 characters and a report of 60, the comparison starts at position
    // 40.
    ASSERT_GE(text.size(), report.size());
    EXPECT_EQ(text.substr(text.size() - report.size()), report);
  }
  EXPECT_EQ(vm.GetTop(), 0);
}

TEST_F(LuaVmTest, LuaErrorCarriesTheTracebackAndRestoresTheTop) {
  LuaVm vm;
  vm.DoString("function inner() error('bad state') end function outer() inner() end");
  vm.PushNumber(7);  // a caller's value below the chunk must survive
  try {
    vm.DoString("outer()", "caller");
    FAIL() << "no error";
  } catch (const LuaError& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("bad state"), std::string::npos) << text;
    EXPECT_NE(text.find("stack traceback:"), std::string::npos) << text;
    EXPECT_NE(text.find("inner"), std::string::npos) << text;
    // The error began in Lua, so there is no C++ exception behind it to carry along.
    EXPECT_EQ(error.InnerException(), nullptr);
  }
  // The failed call removed everything it had pushed and left only the caller's 7.
  ASSERT_EQ(vm.GetTop(), 1);
  EXPECT_EQ(vm.ToNumber(1), 7);
  // A syntax error is a LuaError too, with the chunk's name.
  try {
    vm.DoString("return +", "broken");
    FAIL() << "no error";
  } catch (const LuaError& error) {
    EXPECT_NE(std::string(error.what()).find("broken"), std::string::npos) << error.what();
  }
  EXPECT_EQ(vm.GetTop(), 1);
}

TEST_F(LuaVmTest, CppExceptionReachesLuaWithItsMessageAndCppAsInnerError) {
  LuaVm vm;
  RegisterThrowing(vm);
  // Lua sees an ordinary error with the exception's message.
  auto caught = vm.DoString("local ok, message = pcall(boom) return ok, message");
  ASSERT_TRUE(caught);
  EXPECT_EQ((*caught)[0], core::Variant(false));
  EXPECT_NE((*caught)[1].Get<std::string>().find("disk on fire"), std::string::npos);

  // Unhandled, it comes back as a LuaError whose inner error is the one
  // the bound function reported, which wraps the original exception.
  try {
    vm.DoString("boom()");
    FAIL() << "no error";
  } catch (const LuaError& error) {
    EXPECT_NE(std::string(error.what()).find("disk on fire"), std::string::npos);
    // The ASSERT guards the rethrow below, because rethrowing a null exception_ptr is undefined
    // behaviour.
    ASSERT_NE(error.InnerException(), nullptr);
    try {
      // An exception_ptr can only be examined by rethrowing it. The chain has three layers: the
      // LuaError from DoString, the LuaError the bound function reported, and the original
      // runtime_error.
      std::rethrow_exception(error.InnerException());
    } catch (const LuaError& reported) {
      ASSERT_NE(reported.InnerException(), nullptr);
      EXPECT_THROW(std::rethrow_exception(reported.InnerException()), std::runtime_error);
    }
  }
}

TEST_F(LuaVmTest, HandledFailureDoesNotAttachToALaterError) {
  LuaVm vm;
  RegisterThrowing(vm);
  vm.DoString("pcall(boom)");  // reported, then handled by Lua
  try {
    vm.DoString("error('unrelated')");
    FAIL() << "no error";
  } catch (const LuaError& error) {
    // Without dropping the handled report, the "disk on fire" exception would show up here as the
    // cause of an error it has nothing to do with.
    EXPECT_EQ(error.InnerException(), nullptr);
  }
}

// The empty message leaves no text to match, so the inner error can only be found because it was
// reported during the call. Here LuaGuard::Run does the catching that ThrowingBody does by hand.
int ThrowsWithoutMessage(lua_State* L) {
  return LuaGuard::Run(L, []() -> int { throw std::runtime_error(""); });
}

// The message of the C++ error behind a LuaError's inner error, or "(none)".
std::string ReportedWhat(const LuaError& error) {
  // "(none)" means that no C++ error was attached, which keeps that case apart from an attached
  // error whose message is empty and comes back as "".
  if (!error.InnerException()) return "(none)";
  try {
    std::rethrow_exception(error.InnerException());
  } catch (const LuaError& reported) {
    try {
      std::rethrow_exception(reported.InnerException());
    } catch (const std::exception& original) {
      return original.what();
    }
  } catch (...) {
  }
  return "(not a reported error)";
}

// The inner error is the one reported during the failing call, taken once,
// whatever its message is and whatever Lua made of the message on its way.
TEST_F(LuaVmTest, TheInnerErrorIsTheOneReportedDuringTheFailingCall) {
  LuaVm vm;
  RegisterThrowing(vm);
  native::PushWrapped<&ThrowsWithoutMessage>(vm.GetState());
  vm.SetGlobal("quiet");
  // The two helpers are opposites: rewrite hides a real C++ failure behind new words, while
  // sameWords repeats the C++ message with no C++ failure behind it. Matching by text would get
  // both wrong. Level 0 keeps Lua from putting a position before the message.
  vm.DoString("function rewrite() local ok = pcall(boom) error('the tool broke', 0) end "
              "function sameWords() error('disk on fire') end");
  const struct {
    const char* name;
    const char* before;  // a call that Lua handles first, or null
    const char* chunk;
    const char* reported;
  } cases[] = {
      {"empty message", nullptr, "quiet()", ""},
      {"rewritten message", nullptr, "rewrite()", "disk on fire"},
      {"stale error with the same words", "pcall(boom)", "sameWords()", "(none)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Leaves a report that Lua has already handled, so the chunk that follows must not pick it up.
    if (c.before) vm.DoString(c.before);
    try {
      vm.DoString(c.chunk);
      ADD_FAILURE() << "no error";
    } catch (const LuaError& error) {
      EXPECT_EQ(ReportedWhat(error), c.reported);
    }
    // DoString has already taken the report while building its LuaError, so nothing may remain for
    // the next failure.
    EXPECT_EQ(LuaError::TakeLastError(vm.GetState()), nullptr);  // taken once
  }

  // The same through a function handle's protected call.
  auto sameWords = vm.GetFunction("sameWords");
  auto rewrite = vm.GetFunction("rewrite");
  // Plants a handled report again, this time ahead of a call through a handle instead of through
  // DoString.
  vm.DoString("pcall(boom)");
  try {
    sameWords->Call();
    ADD_FAILURE() << "no error";
  } catch (const LuaError& error) {
    EXPECT_EQ(ReportedWhat(error), "(none)");
  }
  try {
    rewrite->Call();
    ADD_FAILURE() << "no error";
  } catch (const LuaError& error) {
    EXPECT_EQ(ReportedWhat(error), "disk on fire");
  }
  // Gives back the holders taken by the two GetFunction lookups.
  sameWords->Release();
  rewrite->Release();
}

TEST_F(LuaVmTest, SearchPathsMustBeRootedAndEndInOneSlash) {
  LuaVm vm;
  EXPECT_THROW(vm.AddSearchPath("relative/scripts"), LuaError);
  EXPECT_THROW(vm.AddSearchPath(""), LuaError);
  vm.AddSearchPath("\\data\\scripts\\");
  auto loader = ScriptLoader::Instance();
  EXPECT_NE(loader->GetPackagePath().find("/data/scripts/?.lua;"), std::string::npos) << loader->GetPackagePath();
  // Removal normalises its argument like adding does, so the form without a trailing slash
  // matches. The second call returns false because the entry is gone.
  EXPECT_TRUE(vm.RemoveSearchPath("/data/scripts"));
  EXPECT_FALSE(vm.RemoveSearchPath("/data/scripts"));
}

TEST_F(LuaVmTest, LuaOwnPathIsImportedIntoTheLoaderThenEmptied) {
  ::setenv("LUA_PATH", "/first/?.lua;/second/?.lua;", 1);
  // LUA_PATH is read while the VM is constructed, so the variable only needs to exist around this
  // line.
  auto vm = std::make_unique<LuaVm>();
  ::unsetenv("LUA_PATH");
  const std::string path = ScriptLoader::Instance()->GetPackagePath();
  const auto first = path.find("/first/?.lua;");
  const auto second = path.find("/second/?.lua;");
  ASSERT_NE(first, std::string::npos) << path;
  ASSERT_NE(second, std::string::npos) << path;
  // The order decides which folder wins when both hold a module, so the import must keep it.
  EXPECT_LT(first, second);
  EXPECT_EQ(path.find(";;"), std::string::npos) << path;  // no empty pattern
  // With Lua's own path empty, modules are found through the loader alone.
  EXPECT_EQ((*vm->DoString("return package.path"))[0], core::Variant(""));
}

TEST_F(LuaVmTest, RequireFindsModulesThroughTheLoaderAndReportsWhereItLooked) {
  TempFolder folder;
  // The module counts its own runs in the global `loads`, which shows below whether a call ran it
  // or used the stored result.
  folder.Write("ui/panel.lua", "loads = (loads or 0) + 1 return { name = 'panel' }");
  LuaVm vm;
  vm.AddSearchPath(folder.Path());
  vm.Require("ui.panel");
  // The second Require is answered from the modules already loaded, so the counter stays at 1.
  vm.Require("ui.panel");
  EXPECT_EQ((*vm.DoString("return loads"))[0], core::Variant(1.0));
  try {
    vm.Require("ui.missing");
    FAIL() << "no error";
  } catch (const LuaError& error) {
    // The dot in the module name becomes a folder separator: ui.missing is looked for as
    // ui/missing.lua.
    EXPECT_NE(std::string(error.what()).find(folder.Path() + "/ui/missing.lua"), std::string::npos) << error.what();
  }
  EXPECT_EQ(vm.GetTop(), 0);

  // Reload runs the module again; a name is never spliced into code.
  auto reloaded = vm.Reload("ui.panel");
  ASSERT_TRUE(reloaded);
  // Before Start every table is a plain table.
  auto table = std::dynamic_pointer_cast<LuaTableRef>((*reloaded)[0].AsObject());
  ASSERT_TRUE(table);
  // The table came out of the results as a handle with a holder, which has to be given back like
  // one from a lookup.
  table->Release();
  EXPECT_EQ((*vm.DoString("return loads"))[0], core::Variant(2.0));
  vm.DoString("pwned = false");
  // If the name were pasted into source text, its quote and bracket would end the string and the
  // call, and the assignment would run. Used as plain data it is just a module that cannot be
  // found, and pwned stays false.
  EXPECT_THROW(vm.Reload("x\") pwned = true --"), LuaError);
  EXPECT_EQ((*vm.DoString("return pwned"))[0], core::Variant(false));
}

TEST_F(LuaVmTest, PerFrameCallsReachTheBaseScriptsEvents) {
  LuaVm vm;
  vm.Start();
  vm.DoString(
      "got = {} "
      "UpdateEvent:Add(function(dt, udt) got.update = dt + udt end) "
      "LateUpdateEvent:Add(function() got.late = true end) "
      "FixedUpdateEvent:Add(function(fdt) got.fixed = fdt end)");
  // False means success, with one value left on the stack for the caller to pop. After a failure
  // the result is true and two values are left.
  EXPECT_FALSE(vm.CallUpdate(0.25f, 0.5f));
  vm.Pop(1);
  EXPECT_FALSE(vm.CallLateUpdate());
  vm.Pop(1);
  EXPECT_FALSE(vm.CallFixedUpdate(0.125f));
  vm.Pop(1);
  EXPECT_EQ(vm.GetTop(), 0);
  auto got = vm.DoString("return got.update, got.late, got.fixed");
  // 0.25 and 0.5 are exact in binary, so the float arguments add up to exactly 0.75 and can be
  // compared without a tolerance.
  EXPECT_EQ((*got)[0], core::Variant(0.75));
  EXPECT_EQ((*got)[1], core::Variant(true));
  EXPECT_EQ((*got)[2], core::Variant(0.125));

  vm.DoString("UpdateEvent:Add(function() error('frame failed') end)");
  ASSERT_TRUE(vm.CallUpdate(0, 0));
  EXPECT_EQ(vm.GetTop(), 2);  // the handler and the message
  EXPECT_NE(vm.ToString(-1)->find("frame failed"), std::string::npos);
  vm.Pop(2);
}

TEST_F(LuaVmTest, StartFailsCleanlyWhenTheBaseScriptLacksAFrameFunction) {
  TempFolder folder;
  // This base script loads without an error but defines none of the per-frame functions, so Start
  // has to notice their absence itself.
  folder.Write("base.lua", "Vector3 = require 'Vector3'");
  LuaVm::SetLualibFolder("");
  ::setenv("MOON_LUALIB_DIR", folder.Path().c_str(), 1);
  // The constructor has to run while the variable above is set, because that is how this VM gets
  // its library folder; it is unset right after so that later tests do not see it.
  LuaVm vm;
  ::unsetenv("MOON_LUALIB_DIR");
  vm.AddSearchPath(MOON_LUALIB_DIR);  // Vector3 itself
  EXPECT_THROW(vm.Start(), LuaError);
  EXPECT_FALSE(vm.IsStarted());
  // The failed Start must also take back whatever it had pushed before it gave up.
  EXPECT_EQ(vm.GetTop(), 0);
}

TEST_F(LuaVmTest, PendingReleasesComeFirstThenDisposalsAndDelayedWork) {
  LuaVm vm;
  vm.DoString("function f() end function g() end");
  auto dropped = vm.GetFunction("f");
  // Saved now because the handle is destroyed below, while the cache is still to be asked for its
  // number.
  const std::int32_t droppedRef = dropped->GetReference();
  auto deferred = vm.GetFunction("g");
  vm.QueueRefRelease(deferred);
  dropped.reset();  // the destructor only queues
  // Only the destroyed handle is counted; the deferred disposal of g waits in a separate place.
  EXPECT_EQ(vm.ReleaseQueue()->Size(), 1u);

  EXPECT_EQ(vm.ProcessPendingReleases(), 1);
  EXPECT_FALSE(vm.TryGetCachedRef(droppedRef));
  EXPECT_TRUE(deferred->IsAlive());  // the disposal waits for a quiet queue
  // The return value counts queued releases, so it is 0 here, yet this is the pass that disposes
  // g. The first pass had a release to do and left the disposal alone.
  EXPECT_EQ(vm.ProcessPendingReleases(), 0);
  EXPECT_FALSE(deferred->IsAlive());
  EXPECT_TRUE(LuaRef::IsNull(deferred.get()));
}

TEST_F(LuaVmTest, QueuedReleaseOfARevivedReferenceIsDropped) {
  LuaVm vm;
  vm.DoString("function f() return 5 end");
  auto first = vm.GetFunction("f");
  const std::int32_t reference = first->GetReference();
  first.reset();  // release queued
  auto revived = vm.GetFunction("f");  // same Lua value, same reference
  EXPECT_EQ(revived->GetReference(), reference);
  // The lookup withdrew the queued release. Had it stayed, the next pass would have freed the
  // number that the revived handle is using.
  EXPECT_EQ(vm.ReleaseQueue()->Size(), 0u);
  vm.ProcessPendingReleases();
  // The calls have to come in this order: open the call, run it, read the results, and close it
  // last.
  revived->BeginPCall();
  revived->PCall();
  EXPECT_EQ(revived->CheckNumber(), 5);
  revived->EndPCall();
  revived->Release();
}

int InstantiatingBody(lua_State* L) {
  try {
    // The scope must still be open when ThrowLuaException is called. Outside such a scope the same
    // call rethrows the C++ exception unchanged, as the first check of the test below shows.
    LuaError::InstantiateScope scope;
    return LuaVm::FromState(L)->ThrowLuaException(std::make_exception_ptr(std::runtime_error("bad prefab")));
  } catch (const std::exception& error) {
    return LuaApi::ReportException(L, error);
  }
}

TEST_F(LuaVmTest, ThrowLuaExceptionRaisesOnlyInsideEngineCallbacks) {
  LuaVm vm;
  EXPECT_THROW(vm.ThrowLuaException(std::make_exception_ptr(std::runtime_error("plain"))), std::runtime_error);
  native::PushWrapped<&InstantiatingBody>(vm.GetState());
  vm.SetGlobal("instantiate");
  auto result = vm.DoString("local ok, message = pcall(instantiate) return ok, message");
  EXPECT_EQ((*result)[0], core::Variant(false));
  EXPECT_NE((*result)[1].Get<std::string>().find("bad prefab"), std::string::npos);
}

TEST_F(LuaVmTest, PrintWritesOneLogLine) {
  LuaVm vm;
  vm.DoString("print(nil, true, 1.5, 'text', {})");
  bool found = false;
  for (const auto& [line, type] : sink_->lines) {
    // print separates its arguments with tabs. The match stops after 0x because the table's
    // address differs from run to run.
    if (line.find("nil\ttrue\t1.5\ttext\ttable: 0x") != std::string::npos) found = true;
  }
  EXPECT_TRUE(found);
}

TEST_F(LuaVmTest, CheckTopWarnsAboutLeftovers) {
  LuaVm vm;
  EXPECT_TRUE(vm.CheckTop());
  vm.PushNil();
  // One forgotten nil is enough: the check returns false and logs the number of values it found.
  EXPECT_FALSE(vm.CheckTop());
  EXPECT_TRUE(sink_->Contains("top is 1"));
}

TEST_F(LuaVmTest, BaseClassesAreRegisteredOutsideAnyOpenModule) {
  LuaVm vm;
  EXPECT_EQ(vm.ModuleDepth(), 0);
  for (std::int32_t reference : {vm.ArrayMetatable(), vm.TypeMetatable(), vm.DelegateMetatable(),
                                 vm.EnumMetatable(), vm.EnumeratorMetatable(), vm.EventMetatable()}) {
    EXPECT_GT(reference, 0);
  }
  // The mapping works both ways: the metatable reference leads back to the very TypeInfo it was
  // registered for.
  EXPECT_EQ(vm.GetTypeByRef(vm.TypeMetatable()), &core::TypeInfo::StaticType());
  // Out parameter holders carry the metatable of their registered class.
  EXPECT_GT(vm.OutMetatable(), 0);
  EXPECT_EQ(vm.GetTypeByRef(vm.OutMetatable()), &OutParameterHolderDefinition());
  // Registration outside a module is refused and pushes nothing.
  EXPECT_THROW(vm.BeginClass(core::TypeInfo::StaticType(), nullptr), LuaError);
  EXPECT_EQ(vm.GetTop(), 0);
  // A blocked module name throws and leaves the caller's stack alone.
  vm.DoString("Blocked = 5");
  vm.PushNumber(1);
  // Opening the root module pushes one value above the caller's 1, so the top is 2. The refused
  // module must leave it at 2, EndModule removes the root, and the last Pop takes the caller's
  // value.
  vm.BeginModule(nullptr);
  EXPECT_THROW(vm.BeginModule("Blocked"), LuaError);
  EXPECT_EQ(vm.GetTop(), 2);
  vm.EndModule();
  vm.Pop(1);
  // An unregistered type falls back to System.Object's metatable, warning once.
  auto orphan = core::TypeInfo::CreateClass("Orphan", "Test", &core::Object::StaticType());
  const std::int32_t objectRef = vm.GetMetaReference(&core::Object::StaticType());
  EXPECT_EQ(vm.GetMissMetaReference(orphan.get()), objectRef);
  // The second lookup gives the same answer but must not log again, which the count below
  // confirms.
  EXPECT_EQ(vm.GetMissMetaReference(orphan.get()), objectRef);
  int warnings = 0;
  for (const auto& [line, type] : sink_->lines) warnings += line.find("Orphan") != std::string::npos;
  EXPECT_EQ(warnings, 1);
}

TEST_F(LuaVmTest, DisposeLeavesANewerLoaderAlone) {
  auto oldVm = std::make_unique<LuaVm>();
  oldVm->Dispose();  // disposes the loader it filled
  auto loader = ScriptLoader::Create<ScriptLoader>();
  auto newVm = std::make_unique<LuaVm>();
  const std::string paths = loader->GetPackagePath();
  ASSERT_NE(paths.find(MOON_LUALIB_DIR), std::string::npos);
  // The old VM remembers the loader it was built with and disposes that one, not whichever loader
  // is the instance now.
  oldVm->Dispose();  // a late second dispose of the old VM
  EXPECT_EQ(ScriptLoader::Instance(), loader);
  EXPECT_EQ(loader->GetPackagePath(), paths);
  newVm->Dispose();
  EXPECT_NE(ScriptLoader::Instance(), loader);  // its own loader goes with it
}

TEST_F(LuaVmTest, EveryDisposeDisposesTheVmsOwnLoaderAgain) {
  auto loader = ScriptLoader::Create<ScriptLoader>();
  auto vm = std::make_unique<LuaVm>();
  vm->Dispose();
  // A disposed loader is back to its bare prefix, with every added path gone.
  EXPECT_EQ(loader->GetPackagePath(), ScriptLoader::kPackagePathPrefix);
  // Filled and made the instance again while the closed VM still knows it.
  ScriptLoader::SetInstance(loader);
  // Adding a path makes the second clearing visible; otherwise the loader would already look
  // disposed before the call.
  loader->AddSearchPath("/again/?.lua", false);
  vm->Dispose();
  EXPECT_EQ(loader->GetPackagePath(), ScriptLoader::kPackagePathPrefix);
  EXPECT_NE(ScriptLoader::Instance(), loader);
}

TEST_F(LuaVmTest, MainReflectionIsTheMainVmsModuleList) {
  EXPECT_EQ(LuaVm::GetMainReflection(), nullptr);
  auto first = std::make_unique<LuaVm>();
  auto second = std::make_unique<LuaVm>();
  ASSERT_NE(first->GetReflection(), nullptr);
  // Each VM keeps its own module list, so the main one can be told apart by its address.
  EXPECT_NE(first->GetReflection(), second->GetReflection());
  EXPECT_EQ(LuaVm::GetMainReflection(), first->GetReflection());
  first->Dispose();
  EXPECT_EQ(LuaVm::GetMainReflection(), nullptr);  // the second is not promoted
}

TEST_F(LuaVmTest, SmokeTestComponentRunsAWholeVmWhenItStarts) {
  engine::ManualClock clock;
  engine::Player player(clock);
  auto smoke = engine::GameObject::Create("smoke")->AddComponent<LuaVmSmokeTest>();
  // Adding the component runs nothing yet; its start method runs when the player steps, and the
  // manual clock makes that independent of real time.
  EXPECT_FALSE(smoke->Succeeded());
  clock.Advance(0.1);
  player.Step();
  EXPECT_TRUE(smoke->Succeeded());
  EXPECT_TRUE(sink_->Contains("LuaVm smoke test\t(2.0, 3.0, 4.0)"));
  // The component has also closed its VM by then, so no main VM is left behind for the next test.
  EXPECT_EQ(LuaVm::Main(), nullptr);
}

}  // namespace
}  // namespace moon::lua

namespace moon::lua {
namespace {

// Each value-type table hands out a new holder of its own type per read.
TEST_F(LuaVmTest, ValueTypeTablesHandOutOutParameterHolders) {
  LuaVm vm;
  // Vector3 and LayerMask come from the base script, so their tables exist only after Start.
  vm.Start();
  vm.DoString("a, b, m = Vector3.out, Vector3.out, LayerMask.out");
  lua_State* L = vm.GetState();
  lua_getglobal(L, "a");
  lua_getglobal(L, "b");
  lua_getglobal(L, "m");
  EXPECT_EQ(lua_type(L, 1), LUA_TUSERDATA);
  // Two reads of Vector3.out must not give the same userdata, or a call with two out parameters
  // would write both results into one holder.
  EXPECT_FALSE(lua_rawequal(L, 1, 2));
  EXPECT_NE(std::dynamic_pointer_cast<OutParameterHolder<engine::Vector3>>(LuaStack::ToObject(L, 1)), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<OutParameterHolder<engine::Vector3>>(LuaStack::ToObject(L, 2)), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<OutParameterHolder<engine::LayerMask>>(LuaStack::ToObject(L, 3)), nullptr);
  // The expected name follows the .NET form for generics: a backtick with the number of type
  // arguments, then the argument in brackets.
  EXPECT_EQ(LuaStack::ToObject(L, 3)->GetType().FullName(), "LuaInterface.OutParameterHolder`1[UnityEngine.LayerMask]");
  lua_settop(L, 0);
  // The field is read-only, and the tables' own members still answer.
  EXPECT_THROW(vm.DoString("Vector3.out = 1"), LuaError);
  vm.DoString("assert(tostring(Vector3.zero) == '(0.0, 0.0, 0.0)')");
  vm.Dispose();
}

}  // namespace
}  // namespace moon::lua
