// LuaStateHandle: the owner of one native Lua state pointer (null once
// closed) and the thin wrappers over single native calls on it. Texts cross
// as UTF-8; the protected table forms throw LuaError instead of raising.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <lua.hpp>

#include "lua/interop/LuaApi.h"
#include "lua/interop/LuaPseudoIndex.h"
#include "lua/native/Bridge.h"

namespace moon::lua {

// Holds one Lua state for a derived class and exposes the C API on it as methods. The derived
// class creates the state with NewState, which must come before any call that uses it, and ends it
// with Close. The wrappers pass state_ on without a null check, so callers test IsClosed where the
// state may be gone. Const here means only that the pointer stays the same: many const methods
// change the Lua stack or its tables.
class LuaStateHandle {
 public:
  // A copy would hold the same pointer, and closing both would free the state twice.
  LuaStateHandle(const LuaStateHandle&) = delete;
  LuaStateHandle& operator=(const LuaStateHandle&) = delete;

  lua_State* GetState() const { return state_; }

  // ---- Stack ------------------------------------------------------------------
  int GetTop() const { return ::lua_gettop(state_); }
  // Raising the top fills the new slots with nil; lowering it drops values.
  void SetTop(int top) const { ::lua_settop(state_, top); }
  // A negative top counts from the end: Pop(1) sets -2, which leaves out just the last value.
  void Pop(int n) const { ::lua_settop(state_, -n - 1); }
  void PushValue(int index) const { ::lua_pushvalue(state_, index); }
  void Remove(int index) const { ::lua_remove(state_, index); }
  // Moves the top value to the index and shifts the values above it up; the height stays the same.
  void Insert(int index) const { ::lua_insert(state_, index); }
  // Pops the top value into the slot, overwriting what was there.
  void Replace(int index) const { ::lua_replace(state_, index); }
  // Pops n values from one stack and pushes them on the other; both threads must belong to the
  // same Lua state.
  static void XMove(lua_State* from, lua_State* to, int n) { ::lua_xmove(from, to, n); }
  // Positive indices and pseudo-indices unchanged, else top + index + 1.
  int AbsIndex(int index) const { return LuaApi::AbsIndex(state_, index); }
  // Upvalue indices lie directly below the globals index, so upvalue 1 is Globals - 1.
  static constexpr int UpvalueIndex(int i) { return LuaPseudoIndex::Globals - i; }
  // Only makes room, the top does not move; false when the stack may not grow that far.
  bool CheckStack(int slots) const { return ::lua_checkstack(state_, slots) != 0; }

  // ---- Pushes -------------------------------------------------------------------
  void PushNumber(double value) const { ::lua_pushnumber(state_, value); }
  void PushInt(std::int32_t value) const { ::lua_pushnumber(state_, static_cast<lua_Number>(value)); }
  // Converted straight from unsigned: 4294967295 stays positive, where a cast through int32 would
  // give -1.
  void PushUInt(std::uint32_t value) const { ::lua_pushnumber(state_, static_cast<lua_Number>(value)); }
  // A null text pushes nil; the text ends at its first zero byte.
  void PushString(const char* text) const { LuaApi::PushString(state_, text); }
  void PushString(std::string_view text) const { LuaApi::PushString(state_, text); }
  // All `length` bytes, zeros included (LuaApi::PushLString's checks).
  void PushLString(std::string_view bytes, std::int32_t length) const { LuaApi::PushLString(state_, bytes, length); }
  void PushBoolean(bool value) const { ::lua_pushboolean(state_, value ? 1 : 0); }
  // Lua stores just the address and never frees what it points to.
  void PushLightUserData(void* pointer) const { ::lua_pushlightuserdata(state_, pointer); }
  void PushNil() const { ::lua_pushnil(state_); }
  // True when this state is the main thread; the thread is pushed either way.
  bool PushThread() const { return ::lua_pushthread(state_) != 0; }
  // Pops the upvalues into the closure, which reads them through UpvalueIndex.
  void PushCClosure(lua_CFunction fn, int upvalues) const { ::lua_pushcclosure(state_, fn, upvalues); }
  void PushCFunction(lua_CFunction fn) const { ::lua_pushcclosure(state_, fn, 0); }

  // ---- Types --------------------------------------------------------------------
  int Type(int index) const { return ::lua_type(state_, index); }
  bool IsFunction(int index) const { return Type(index) == LUA_TFUNCTION; }
  bool IsTable(int index) const { return Type(index) == LUA_TTABLE; }
  bool IsLightUserData(int index) const { return Type(index) == LUA_TLIGHTUSERDATA; }
  bool IsNil(int index) const { return Type(index) == LUA_TNIL; }
  bool IsNilOrBoolean(int index) const { return Type(index) == LUA_TNIL || Type(index) == LUA_TBOOLEAN; }
  bool IsThread(int index) const { return Type(index) == LUA_TTHREAD; }
  bool IsNone(int index) const { return Type(index) == LUA_TNONE; }
  // LUA_TNONE is -1 and LUA_TNIL is 0, so one comparison covers both.
  bool IsNoneOrNil(int index) const { return Type(index) <= LUA_TNIL; }
  // Also true for a string that converts to a number, such as "10"; compare Type for an exact
  // test.
  bool IsNumber(int index) const { return ::lua_isnumber(state_, index) != 0; }
  // Also true for numbers, since Lua converts them to strings.
  bool IsString(int index) const { return ::lua_isstring(state_, index) != 0; }
  bool IsCFunction(int index) const { return ::lua_iscfunction(state_, index) != 0; }
  // True for full and light userdata alike.
  bool IsUserData(int index) const { return ::lua_isuserdata(state_, index) != 0; }
  static const char* TypeName(int typeCode) { return LuaApi::lua_typename(typeCode); }
  const char* TypeNameAt(int index) const { return LuaApi::TypeName(state_, index); }

  // ---- Comparison and reads ------------------------------------------------------------
  bool Equal(int a, int b) const { return ::lua_equal(state_, a, b) != 0; }
  // Compares without metamethods, whereas Equal may run __eq.
  bool RawEqual(int a, int b) const { return ::lua_rawequal(state_, a, b) != 0; }
  bool LessThan(int a, int b) const { return ::lua_lessthan(state_, a, b) != 0; }
  // Gives 0 for a value that is no number, so test IsNumber first where 0 is a valid value.
  double ToNumber(int index) const { return ::lua_tonumber(state_, index); }
  std::int32_t ToInteger(int index) const { return LuaApi::ToInteger(state_, index); }
  // Only nil, false and an empty index are false; 0 and the empty string are true.
  bool ToBoolean(int index) const { return ::lua_toboolean(state_, index) != 0; }
  // Pointer and byte length, or null for a value that is no string or number.
  const char* ToLString(int index, std::int32_t& length) const { return LuaApi::ToLString(state_, index, length); }
  // All bytes of the string, or none when it is no string (or number).
  std::optional<std::string> ToString(int index) const { return LuaApi::ToString(state_, index); }
  lua_CFunction ToCFunction(int index) const { return ::lua_tocfunction(state_, index); }
  void* ToUserData(int index) const { return ::lua_touserdata(state_, index); }
  lua_State* ToThread(int index) const { return ::lua_tothread(state_, index); }
  // Good for identity or logging only; the pointer cannot be turned back into a value.
  const void* ToPointer(int index) const { return ::lua_topointer(state_, index); }
  std::int32_t ObjLen(int index) const { return LuaApi::lua_objlen(state_, index); }

  // ---- Tables -----------------------------------------------------------------------
  void NewTable(int arraySize, int hashSize) const { ::lua_createtable(state_, arraySize, hashSize); }
  void NewTable() const { ::lua_createtable(state_, 0, 0); }
  void* NewUserData(std::int32_t size) const { return LuaApi::lua_newuserdata(state_, size); }
  // The new thread is left on the stack and is garbage collected, so it must stay referenced for
  // as long as the pointer is used.
  lua_State* NewThread() const { return ::lua_newthread(state_); }
  lua_CFunction AtPanic(lua_CFunction panic) const { return ::lua_atpanic(state_, panic); }
  // Replaces the key on top with its value, without metamethods.
  void RawGet(int index) const { ::lua_rawget(state_, index); }
  void RawGetI(int index, int n) const { ::lua_rawgeti(state_, index, n); }
  // Expects the key below the value and pops both.
  void RawSet(int index) const { ::lua_rawset(state_, index); }
  void RawSetI(int index, int n) const { ::lua_rawseti(state_, index, n); }
  // Protected: a metamethod's error throws LuaError (the message stays on
  // the stack; the caller restores its top).
  void GetField(int index, const char* key) const { LuaApi::lua_getfield(state_, index, key); }
  void SetField(int index, const char* key) const { LuaApi::lua_setfield(state_, index, key); }
  void GetTableProtected(int index) const { LuaApi::lua_gettable(state_, index); }
  void SetTableProtected(int index) const { LuaApi::lua_settable(state_, index); }
  void GetGlobal(const char* name) const { LuaApi::lua_getfield(state_, LuaPseudoIndex::Globals, name); }
  void SetGlobal(const char* name) const { LuaApi::lua_setfield(state_, LuaPseudoIndex::Globals, name); }
  // Skips any metatable on the globals table: an undefined name gives nil and runs no __index. The
  // key is replaced by the value, so the stack grows by one.
  void RawGlobal(const char* name) const {
    ::lua_pushstring(state_, name);
    ::lua_rawget(state_, LuaPseudoIndex::Globals);
  }
  void GetRegistryField(const char* name) const { LuaApi::GetRegistryField(state_, name); }
  // Pushes nothing when it returns false, so pop only after true.
  bool GetMetatable(int index) const { return ::lua_getmetatable(state_, index) != 0; }
  void GetFenv(int index) const { ::lua_getfenv(state_, index); }
  bool SetMetatable(int index) const { return ::lua_setmetatable(state_, index) != 0; }
  // Pops the table even when it returns false because the value can have no environment.
  bool SetFenv(int index) const { return ::lua_setfenv(state_, index) != 0; }
  // Pops the key and pushes the next pair; at the end it pushes nothing. Start with nil, and pop
  // only the value between steps so the key stays for the next call.
  bool Next(int index) const { return ::lua_next(state_, index) != 0; }
  // None with the table on top, or the part of the name blocked by a non-table.
  std::optional<std::string> FindTable(int index, const char* name, int sizeHint) const {
    return LuaApi::FindTable(state_, index, name, sizeHint);
  }

  // ---- Calls and collection ------------------------------------------------------------
  void Call(int args, int results) const { ::lua_call(state_, args, results); }
  // Must be the return expression of a C function called from Lua.
  int Yield(int results) const { return ::lua_yield(state_, results); }
  // 0 when the coroutine finished, LUA_YIELD when it yielded, otherwise an error code with the
  // error value on its stack.
  int Resume(int args) const { return ::lua_resume(state_, args); }
  int Status() const { return ::lua_status(state_); }
  // Pops n values and pushes one; n = 0 pushes an empty string.
  void Concat(int n) const { ::lua_concat(state_, n); }
  int LuaGC(int what, int data) const { return ::lua_gc(state_, what, data); }
  void OpenStandardLibs() const { ::luaL_openlibs(state_); }
  std::int32_t LoadBuffer(const char* bytes, std::int32_t size, const char* chunkName) const {
    return LuaApi::LoadBuffer(state_, bytes, size, chunkName);
  }
  void PushTraceback() const { ::bridge_push_traceback_handler(state_); }

  // ---- Argument checks (throw LuaError with the argument-error text) --------------------
  std::int32_t CheckInteger(int arg) const { return LuaApi::luaL_checkinteger(state_, arg); }
  // The call needs a length to fill, but the returned string carries its own, so it is dropped.
  std::string CheckLString(int arg) const {
    std::int32_t length = 0;
    return LuaApi::luaL_checklstring(state_, arg, length);
  }

  // ---- Registry references ------------------------------------------------------------
  // Pops the top value into a new registry reference.
  std::int32_t Ref() const { return ::luaL_ref(state_, LUA_REGISTRYINDEX); }
  // The number may be handed out again by a later Ref, so a reference must not be used after its
  // release.
  void Unref(std::int32_t reference) const { ::luaL_unref(state_, LUA_REGISTRYINDEX, reference); }
  void GetRef(std::int32_t reference) const { ::lua_rawgeti(state_, LUA_REGISTRYINDEX, reference); }
  // The one reference of the value on top (popped); equal values share it.
  std::int32_t RefValueUnique() const { return ::bridge_ref_value_unique(state_); }
  // Pairs with RefValueUnique; references made by Ref go to Unref instead.
  void UnrefValueUnique(std::int32_t reference) const { ::bridge_unref_value_unique(state_, reference); }

  // ---- State ---------------------------------------------------------------------------
  bool IsClosed() const { return state_ == nullptr; }

 protected:
  LuaStateHandle() = default;
  // Does not close the state, so the derived class must call Close itself.
  ~LuaStateHandle() = default;

  // Overwrites the pointer, so no state may be open. luaL_newstate returns null when memory runs
  // out, and IsClosed is then true.
  void NewState() { state_ = ::luaL_newstate(); }
  void Close() {
    // The null test makes a second Close harmless. lua_close runs outstanding __gc metamethods,
    // and state_ is still set while they run.
    if (state_) ::lua_close(state_);
    state_ = nullptr;
  }
  void OpenNativeCore() const { ::bridge_open_runtime(state_); }

  lua_State* state_ = nullptr;
};

}  // namespace moon::lua
