#include "lua/runtime/LuaThreadRef.h"

#include <string>

#include "core/Exception.h"
#include "core/TypeInfo.h"
#include "lua/interop/LuaApi.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/LuaStack.h"
#include "lua/runtime/LuaVm.h"

namespace moon::lua {

namespace {

constexpr const char* kReleasedThread = "the Lua thread handle is released or its virtual machine is closed";
constexpr const char* kNotAThread = "the Lua value of the thread handle is not a coroutine";
constexpr const char* kDeadCoroutine = "cannot resume dead coroutine";
constexpr const char* kNotSuspended = "cannot resume non-suspended coroutine";
constexpr const char* kMainThread = "cannot resume the main thread of a virtual machine";
constexpr const char* kNoStackSpace = "cannot push the resume arguments: coroutine stack overflow";

}  // namespace

MOON_DEFINE_NAMED_TYPE(LuaThreadRef, "LuaThread", "LuaInterface", LuaRef)

LuaThreadRef::LuaThreadRef(std::int32_t reference, LuaVm* vm) { Bind(reference, vm); }

int LuaThreadRef::Resume(std::span<const core::Variant> args) {
  results_.reset();
  LuaVm* vm = LiveVm();
  if (!vm) throw core::NullReferenceError(kReleasedThread);
  lua_State* L = vm->GetState();

  vm->PushRef(this);
  lua_State* co = ::lua_tothread(L, -1);
  vm->Pop(1);
  if (!co) throw LuaError(kNotAThread);

  // Refused before lua_resume, as coroutine.resume does: lua_resume would
  // call whatever sits below a finished coroutine's base, and on a running
  // or normal one it would overwrite the active frame with its message.
  if (co == L) throw LuaError(kMainThread);
  const int before = ::lua_status(co);
  if (before == 0) {
    lua_Debug frame;
    if (::lua_getstack(co, 0, &frame) > 0) throw LuaError(kNotSuspended);
    if (::lua_gettop(co) == 0) throw LuaError(kDeadCoroutine);
  } else if (before != LUA_YIELD) {
    throw LuaError(kDeadCoroutine);
  }
  if (!::lua_checkstack(co, static_cast<int>(args.size()) + LUA_MINSTACK)) throw LuaError(kNoStackSpace);
  const int coTop = ::lua_gettop(co);
  try {
    for (const core::Variant& arg : args) LuaStack::PushVarObject(co, arg);
  } catch (...) {
    ::lua_settop(co, coTop);
    throw;
  }

  // Only an error reported during this resume attaches to its failure.
  vm->Context().ClearLastError();
  const int status = ::lua_resume(co, static_cast<int>(args.size()));
  if (status == 0 || status == LUA_YIELD) {
    const int count = ::lua_gettop(co);
    if (count >= 1) {
      std::vector<core::Variant> values;
      values.reserve(static_cast<std::size_t>(count));
      for (int i = 1; i <= count; ++i) values.push_back(LuaStack::ToVarObject(co, i));
      results_ = std::move(values);
    }
    // Yielded values stay on the coroutine's stack; the next resume passes
    // only the arguments it pushes. A finished coroutine's results are
    // taken off: the dead-coroutine test above relies on an empty stack, and
    // lua_resume would otherwise call the last result as a function.
    if (status == 0) {
      ::lua_settop(co, 0);
      Release();
    }
    return status;
  }

  // The traceback handler runs on the main state with the failed coroutine
  // as its subject: the failed coroutine itself is never run again.
  const int top = ::lua_gettop(L);
  ::bridge_push_traceback_handler(L);
  ::lua_pushthread(co);
  ::lua_xmove(co, L, 1);
  ::lua_pushvalue(co, -1);
  ::lua_xmove(co, L, 1);
  std::string message;
  if (::lua_pcall(L, 2, 1, 0) == 0 && ::lua_type(L, -1) == LUA_TSTRING) {
    message = LuaApi::ToString(L, -1).value_or(std::string());
  } else if (auto text = LuaApi::ToString(co, -1)) {
    message = *text;
  } else {
    message = std::string("(error object is a ") + ::lua_typename(co, ::lua_type(co, -1)) + " value)";
  }
  ::lua_settop(L, top);
  ::lua_settop(co, 0);
  throw LuaError(message, vm->Context().TakeLastError(), 1);
}

}  // namespace moon::lua
