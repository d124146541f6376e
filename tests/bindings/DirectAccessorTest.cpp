// Bound object properties are read and assigned by the member reader and
// writer in their own frame. Values, C++ failures and every check's error
// must come out as from an ordinary call of the accessor closure.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <stdexcept>
#include <string>

#include "bindings/Binding.h"
#include "core/Object.h"
#include "core/TypeInfo.h"
#include "engine/EngineObject.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/LuaStack.h"
#include "lua/native/detail/NativeCore.h"
#include "lua/runtime/LuaVm.h"
#include "lua/runtime/ScriptLoader.h"

namespace {

// Deriving from EngineObject lets a test destroy the object while references to it remain. The
// three properties cover a number, a string and a 64-bit integer.
class Gauge : public moon::engine::EngineObject {
  MOON_OBJECT(Gauge)
 public:
  double level() const {
    // The flag lets a test make the getter throw and then recover, with the same object and the
    // same binding.
    if (failGet) throw std::runtime_error("gauge unreadable");
    return level_;
  }
  void SetLevel(double level) {
    // The check comes before the store, so a refused value leaves the old level in place.
    if (level < 0) throw std::invalid_argument("level below zero");
    level_ = level;
  }
  const std::string& label() const { return label_; }
  void SetLabel(std::string label) { label_ = std::move(label); }
  std::int64_t serial() const { return serial_; }
  void SetSerial(std::int64_t serial) { serial_ = serial; }

  bool failGet = false;

 private:
  double level_ = 0;
  std::string label_;
  std::int64_t serial_ = 0;
};

// Declares no members of its own: the base's accessors are found up the chain.
class BigGauge final : public Gauge {
  MOON_OBJECT(BigGauge)
};

}  // namespace

MOON_DEFINE_TYPE(Gauge, "Test", moon::engine::EngineObject)
MOON_DEFINE_TYPE(BigGauge, "Test", Gauge)

namespace moon::bindings {
namespace {

class DirectAccessorTest : public ::testing::Test {
 protected:
  // Both classes are bound before Start, and the objects are published only after it. The
  // metatable references are kept from the binders because pushing an object needs the one of its
  // own class.
  DirectAccessorTest() {
    lua::LuaVm::SetLualibFolder(MOON_LUALIB_DIR);
    vm_ = std::make_unique<lua::LuaVm>();
    vm_->BeginModule(nullptr);
    vm_->BeginModule("Test");
    {
      ClassBinder<Gauge> binder(vm_->GetRegistrar());
      binder.Property<&Gauge::level, &Gauge::SetLevel>("level")
          .Property<&Gauge::label, &Gauge::SetLabel>("label")
          .Property<&Gauge::serial, &Gauge::SetSerial>("serial");
      gaugeRef_ = binder.MetatableRef();
    }
    {
      // Nothing is added to this binder. It exists to give BigGauge a metatable of its own, so
      // that reads on big must climb to Gauge's accessors.
      ClassBinder<BigGauge> binder(vm_->GetRegistrar());
      bigRef_ = binder.MetatableRef();
    }
    vm_->EndModule();
    vm_->EndModule();
    vm_->Start();
    L_ = vm_->GetState();
    Publish("gauge", gauge_, gaugeRef_);
    Publish("big", big_, bigRef_);
    // The accessor tables of the class, for ordinary calls of the closures.
    lua_rawgeti(L_, LUA_REGISTRYINDEX, gaugeRef_);
    // The accessor tables sit in the metatable under light userdata keys. After the key is pushed
    // the metatable is at -2, rawget replaces the key with the table found, and setglobal pops
    // that. The metatable is then on top again for the second lookup, until the final pop.
    lua_pushlightuserdata(L_, lua::native::GetterTableKey());
    lua_rawget(L_, -2);
    lua_setglobal(L_, "getters");
    lua_pushlightuserdata(L_, lua::native::SetterTableKey());
    lua_rawget(L_, -2);
    lua_setglobal(L_, "setters");
    lua_pop(L_, 1);
  }
  // The body runs before the members are destroyed, so the VM closes while gauge_ and big_ still
  // hold their objects. Without the reset they would go first, being declared after vm_.
  ~DirectAccessorTest() override {
    vm_.reset();
    lua::ScriptLoader::SetInstance(nullptr);
  }

  void Publish(const char* name, const std::shared_ptr<core::Object>& object, std::int32_t ref) {
    lua::LuaStack::PushUserData(L_, object, ref);
    lua_setglobal(L_, name);
  }

  // The two strings the chunk returns.
  std::pair<std::string, std::string> Pair(const std::string& chunk) {
    // The chunk runs through the plain Lua API, so a failure shows as a non-zero status with the
    // message on top of the stack.
    EXPECT_EQ(luaL_dostring(L_, chunk.c_str()), 0) << lua_tostring(L_, -1);
    // The strings are copied while their values are still on the stack, since Lua only keeps the
    // pointers valid that long. A nil result becomes "(none)" because a std::string cannot be
    // built from a null pointer.
    std::pair<std::string, std::string> result{lua_tostring(L_, -2) ? lua_tostring(L_, -2) : "(none)",
                                               lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "(none)"};
    // This clears the whole stack, so each call starts from an empty one and the indices -2 and -1
    // stay right.
    lua_settop(L_, 0);
    return result;
  }

  std::unique_ptr<lua::LuaVm> vm_;
  lua_State* L_ = nullptr;
  std::int32_t gaugeRef_ = 0;
  std::int32_t bigRef_ = 0;
  std::shared_ptr<Gauge> gauge_ = std::make_shared<Gauge>();
  std::shared_ptr<BigGauge> big_ = std::make_shared<BigGauge>();
};

TEST_F(DirectAccessorTest, ReadsAndAssignmentsReachTheObjectAlsoThroughABaseClass) {
  // The loop assigns the same field repeatedly and leaves 3, so big.level becomes 6 before the
  // string "2.5" replaces it.
  vm_->DoString(R"(
    for i = 1, 3 do gauge.level = i end
    gauge.label = "main"
    big.level = gauge.level * 2
    big.label = nil
    gauge.serial = 7
    big.level = "2.5"
  )");
  EXPECT_EQ(gauge_->level(), 3);
  EXPECT_EQ(gauge_->label(), "main");
  EXPECT_EQ(big_->level(), 2.5);  // a numeric string converts, as on the checked path
  // Assigning nil to a string property arrives in C++ as an empty string, not as an error.
  EXPECT_EQ(big_->label(), "");
  EXPECT_EQ(gauge_->serial(), 7);
  auto [level, label] = Pair("return tostring(big.level), gauge.label");
  EXPECT_EQ(level, "2.5");
  EXPECT_EQ(label, "main");
}

TEST_F(DirectAccessorTest, ACxxFailureBecomesALuaErrorOnceAndLaterAccessesWork) {
  gauge_->failGet = true;
  // The pcall keeps the failure inside Lua, and the message must be exactly the what() text of the
  // C++ exception, with no position put in front.
  auto [readOk, readError] = Pair("local ok, e = pcall(function() return gauge.level end) return tostring(ok), e");
  EXPECT_EQ(readOk, "false");
  EXPECT_EQ(readError, "gauge unreadable");
  // The script has already caught the error, yet one is still recorded for this state. It is taken
  // here, before the later accesses are tried.
  EXPECT_TRUE(lua::LuaError::TakeLastError(L_));
  gauge_->failGet = false;

  // The same check for the writer: SetLevel throws on -1 before storing anything.
  auto [writeOk, writeError] = Pair("local ok, e = pcall(function() gauge.level = -1 end) return tostring(ok), e");
  EXPECT_EQ(writeOk, "false");
  EXPECT_EQ(writeError, "level below zero");
  // Nothing stays flagged: the next accesses succeed and raise nothing.
  auto [level, again] = Pair("gauge.level = 4 big.level = 5 return tostring(gauge.level), tostring(big.level)");
  EXPECT_EQ(level, "4");
  EXPECT_EQ(again, "5");
}

TEST_F(DirectAccessorTest, CheckErrorsReadAsFromAnOrdinaryCallOfTheAccessor) {
  // Each line: the error of the ordinary call, then that of the access.
  struct Case {
    const char* name;
    const char* chunk;
    const char* part;
  };
  // Each chunk passes a table where another type is needed, once by calling the closure from the
  // setters table and once by plain assignment, and returns both messages.
  const Case cases[] = {
      {"wrong value", R"(
         local _, a = pcall(setters.level, gauge, {})
         local _, b = pcall(function() gauge.level = {} end)
         return a, b)",
       "number expected, got table"},
      {"wrong string", R"(
         local _, a = pcall(setters.label, gauge, {})
         local _, b = pcall(function() gauge.label = {} end)
         return a, b)",
       "expected, got table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [viaCall, viaAccess] = Pair(c.chunk);
    EXPECT_NE(viaCall.find(c.part), std::string::npos) << viaCall;
    // The messages are compared whole, so a difference in argument number or wording between the
    // two paths fails even when the searched part is present.
    EXPECT_EQ(viaAccess, viaCall);
  }

  // The fixture still holds big_ and Lua still has its userdata, so the access reaches an object
  // that exists in memory but counts as destroyed. Reading and writing are checked separately
  // because each has its own path.
  engine::EngineObject::DestroyImmediate(big_);
  auto [getCall, getAccess] = Pair(R"(
    local _, a = pcall(getters.level, big)
    local _, b = pcall(function() return big.level end)
    return a, b)");
  EXPECT_NE(getCall.find("object has been destroyed"), std::string::npos) << getCall;
  EXPECT_EQ(getAccess, getCall);
  auto [setCall, setAccess] = Pair(R"(
    local _, a = pcall(setters.level, big, 1)
    local _, b = pcall(function() big.level = 1 end)
    return a, b)");
  EXPECT_NE(setCall.find("object has been destroyed"), std::string::npos) << setCall;
  EXPECT_EQ(setAccess, setCall);
}

}  // namespace
}  // namespace moon::bindings
