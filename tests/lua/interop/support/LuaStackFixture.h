// LuaStackFixture: a started LuaVm (base script loaded, JIT off) with a few
// test classes registered in the module "StackTest", and helpers that run
// Lua chunks and run C++ bodies as a bound Lua function named "probe" (under
// the error trampoline, its exceptions reported the way bound functions do).
// Header only: the folder's other tests link every support .cpp.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <lua.hpp>

#include "core/Boxed.h"
#include "core/Object.h"
#include "core/TypeInfo.h"
#include "engine/EngineObject.h"
#include "engine/TrackedReference.h"
#include "lua/interop/LuaApi.h"
#include "lua/interop/LuaStack.h"
#include "lua/native/Trampoline.h"
#include "lua/runtime/LuaVm.h"

namespace moon::lua::stacktest {

class Animal : public core::Object {
  MOON_OBJECT(Animal)
  explicit Animal(std::string name = "animal") : name(std::move(name)) {}
  std::string name;
};

class Dog : public Animal {
  MOON_OBJECT(Dog)
  Dog() : Animal("dog") {}
};

// A class with no class table of its own: pushed with its base's.
class Wolf : public Dog {
  MOON_OBJECT(Wolf)
};

class Puppet : public engine::EngineObject {
  MOON_OBJECT(Puppet)
  Puppet() : engine::EngineObject("puppet") {}
};

// A handle to state the test owns, as the engine's tracked references are.
class Cue : public engine::TrackedReference {
  MOON_OBJECT(Cue)
  explicit Cue(const void* tracked) : engine::TrackedReference(tracked) {}
};

// A value struct without a transfer of its own.
struct Point {
  int x = 0;
  int y = 0;
};

enum class Mood { Calm = 0, Angry = 1 };

inline MOON_DEFINE_TYPE(Animal, "StackTest", core::Object)
inline MOON_DEFINE_TYPE(Dog, "StackTest", Animal)
inline MOON_DEFINE_TYPE(Wolf, "StackTest", Dog)
inline MOON_DEFINE_TYPE(Puppet, "StackTest", engine::EngineObject)
inline MOON_DEFINE_TYPE(Cue, "StackTest", engine::TrackedReference)
inline const core::TypeInfo& MoonTypeOf(const Point*) {
  static const auto type = core::TypeInfo::CreateValueType("Point", "StackTest");
  return *type;
}
inline const core::TypeInfo& MoonTypeOf(const Mood*) {
  static const auto type =
      core::TypeInfo::CreateEnum("Mood", "StackTest", core::TypeOf<int>(), {{"Calm", 0}, {"Angry", 1}});
  return *type;
}

class LuaStackFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    LuaVm::SetLualibFolder(MOON_LUALIB_DIR);
    vm_ = std::make_unique<LuaVm>();
    vm_->Start();
    L = vm_->GetState();
    vm_->BeginModule(nullptr);
    vm_->BeginModule("StackTest");
    vm_->BeginClass(Animal::StaticType(), &core::Object::StaticType());
    vm_->EndClass();
    vm_->BeginClass(Dog::StaticType(), &Animal::StaticType());
    vm_->EndClass();
    vm_->BeginClass(Puppet::StaticType(), &engine::EngineObject::StaticType());
    vm_->EndClass();
    vm_->BeginClass(Cue::StaticType(), &core::Object::StaticType());
    vm_->EndClass();
    vm_->BeginClass(MoonTypeOf(static_cast<const Point*>(nullptr)), nullptr);
    vm_->EndClass();
    vm_->EndModule();
    vm_->EndModule();
    lua_settop(L, 0);
    native::PushWrapped<Probe>(L);
    lua_setglobal(L, "probe");
  }

  void TearDown() override {
    Body() = nullptr;
    vm_.reset();
  }

  // Runs the chunk and leaves its results on the stack; their count.
  int Eval(const std::string& chunk) {
    const int top = lua_gettop(L);
    if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
      std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
      lua_settop(L, top);
      throw std::runtime_error(message);
    }
    return lua_gettop(L) - top;
  }
  void Run(const std::string& chunk) { lua_pop(L, Eval(chunk)); }
  // Pushes the value of one Lua expression.
  void Push(const std::string& expression) {
    const int results = Eval("return " + expression);
    if (results != 1) {
      lua_pop(L, results);
      lua_pushnil(L);
    }
  }

  // Calls `body` as the bound function "probe" with the Lua arguments `args`
  // and returns the Lua error message it raised, or "" when it returned.
  std::string ProbeError(const std::string& args, std::function<int(lua_State*)> body) {
    Body() = std::move(body);
    // Called from a Lua function, so the error names "probe" and its line.
    const int results = Eval("return pcall(function(...) probe(...) end" +
                             (args.empty() ? std::string() : ", " + args) + ")");
    const bool ok = lua_toboolean(L, -results) != 0;
    std::string message = ok ? std::string() : (lua_tostring(L, -1) ? lua_tostring(L, -1) : "(not a string)");
    lua_settop(L, 0);
    return message;
  }

  std::unique_ptr<LuaVm> vm_;
  lua_State* L = nullptr;

 private:
  static std::function<int(lua_State*)>& Body() {
    static std::function<int(lua_State*)> body;
    return body;
  }
  static int Probe(lua_State* L) {
    try {
      return Body()(L);
    } catch (const std::exception& error) {
      return LuaApi::ReportException(L, error);
    }
  }
};

}  // namespace moon::lua::stacktest
