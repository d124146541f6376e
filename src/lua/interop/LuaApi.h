// LuaApi: the one facade through which C++ reaches LuaJIT, the native core
// and the Lua C modules linked into the host. Plain members are the native
// functions themselves (compile-time constant pointers, so a call through
// them is the direct call); the members with behaviour keep Lua errors from
// unwinding C++ frames by turning them into LuaError, check arguments by
// throwing, and move text as UTF-8 bytes with embedded zeros kept.
//
// Seven members share their name with a macro of the Lua headers:
// lua_newtable, lua_pushcfunction, lua_getglobal, lua_setglobal, lua_getref,
// lua_unref and luaL_dofile. Written as LuaApi::lua_getglobal(L, n) the
// macro expands onto the facade's own members with the same behaviour; the
// member itself is reached with the name in parentheses,
// (LuaApi::luaL_dofile)(L, path), which luaL_dofile and lua_getref need.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <lua.hpp>

#include "lua/interop/LuaDebugRecord.h"
#include "lua/interop/LuaPseudoIndex.h"
#include "lua/native/Bridge.h"
#include "lua/native/LpegGuard.h"
#include "lua/native/pb/PbModules.h"
#include "lua/native/sproto/SprotoCore.h"
#include "lua/native/StructModule.h"

// Openers of the Lua C modules from Debian's static archives; their headers
// declare them without C linkage.
extern "C" {
int luaopen_lpeg(lua_State* L);
int luaopen_socket_core(lua_State* L);
int luaopen_mime_core(lua_State* L);
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
}

namespace moon::lua {

class LuaApi {
 public:
  LuaApi() = delete;

  // The result count meaning "all results" (LUA_MULTRET is a macro).
  static constexpr int MultRet = -1;
  // Longest byte string PushLString hands to Lua.
  static constexpr int32_t MaxLStringLength = 0x7FFFFEFF;
  // Type names by type code + 1 (codes -1 "no value" to 8 "thread").
  static constexpr const char* TypeNames[10] = {"no value", "nil",   "boolean",  "lightuserdata", "number",
                                                "string",   "table", "function", "userdata",      "thread"};
  static constexpr const char* UInt64TypeName = "uint64";

  // ---- Plain members: the native functions --------------------------------
  static constexpr auto GetTop = &::lua_gettop;
  static constexpr auto PushValue = &::lua_pushvalue;
  static constexpr auto Type = &::lua_type;
  static constexpr auto ToNumber = &::lua_tonumber;
  static constexpr auto ToUserData = &::lua_touserdata;
  static constexpr auto PushNil = &::lua_pushnil;
  static constexpr auto PushNumber = &::lua_pushnumber;
  static constexpr auto RawGetI = &::lua_rawgeti;
  static constexpr auto RawSet = &::lua_rawset;
  static constexpr auto PCall = &::lua_pcall;
  static constexpr auto lua_settop = &::lua_settop;
  static constexpr auto lua_insert = &::lua_insert;
  static constexpr auto lua_topointer = &::lua_topointer;
  static bool IsString(lua_State* L, int index) { return ::lua_isstring(L, index) != 0; }
  static bool IsUserData(lua_State* L, int index) { return ::lua_isuserdata(L, index) != 0; }

  // State and stack.
  static constexpr auto lua_close = &::lua_close;
  static constexpr auto lua_newthread = &::lua_newthread;
  static constexpr auto lua_atpanic = &::lua_atpanic;
  static constexpr auto luaL_newstate = &::luaL_newstate;
  static constexpr auto luaL_openlibs = &::luaL_openlibs;
  static constexpr auto lua_remove = &::lua_remove;
  static constexpr auto lua_replace = &::lua_replace;
  static constexpr auto lua_checkstack = &::lua_checkstack;
  static constexpr auto lua_xmove = &::lua_xmove;

  // Type queries and comparison.
  static constexpr auto lua_isnumber = &::lua_isnumber;
  static constexpr auto lua_iscfunction = &::lua_iscfunction;
  static constexpr auto lua_equal = &::lua_equal;
  static constexpr auto lua_rawequal = &::lua_rawequal;
  static constexpr auto lua_lessthan = &::lua_lessthan;
  static constexpr auto lua_tocfunction = &::lua_tocfunction;
  static constexpr auto lua_tothread = &::lua_tothread;

  // Pushes and tables.
  static constexpr auto lua_pushcclosure = &::lua_pushcclosure;
  static constexpr auto lua_pushboolean = &::lua_pushboolean;
  static constexpr auto lua_pushlightuserdata = &::lua_pushlightuserdata;
  static constexpr auto lua_pushthread = &::lua_pushthread;
  static constexpr auto lua_rawget = &::lua_rawget;
  static constexpr auto lua_createtable = &::lua_createtable;
  static constexpr auto lua_getmetatable = &::lua_getmetatable;
  static constexpr auto lua_getfenv = &::lua_getfenv;
  static constexpr auto lua_rawseti = &::lua_rawseti;
  static constexpr auto lua_setmetatable = &::lua_setmetatable;
  static constexpr auto lua_setfenv = &::lua_setfenv;
  static constexpr auto lua_next = &::lua_next;
  static constexpr auto lua_concat = &::lua_concat;
  static constexpr auto lua_pushlstring = &::lua_pushlstring;  // no length check

  // Calls, coroutines and collection.
  static constexpr auto lua_call = &::lua_call;
  static constexpr auto lua_cpcall = &::lua_cpcall;
  static constexpr auto lua_yield = &::lua_yield;
  static constexpr auto lua_resume = &::lua_resume;
  static constexpr auto lua_status = &::lua_status;
  static constexpr auto lua_gc = &::lua_gc;

  // Auxiliary library.
  static constexpr auto luaL_getmetafield = &::luaL_getmetafield;
  static constexpr auto luaL_newmetatable = &::luaL_newmetatable;
  static constexpr auto luaL_where = &::luaL_where;
  static constexpr auto luaL_ref = &::luaL_ref;
  static constexpr auto luaL_unref = &::luaL_unref;
  static constexpr auto luaL_loadfile = &::luaL_loadfile;
  static constexpr auto luaL_loadstring = &::luaL_loadstring;
  static constexpr auto luaL_gsub = &::luaL_gsub;
  static constexpr auto luaL_findtable = &::luaL_findtable;

  // Debug interface. The record forms below copy through LuaDebugRecord;
  // hooks receive the native record and use the native forms.
  static constexpr auto lua_sethook = &::lua_sethook;
  static constexpr auto lua_gethook = &::lua_gethook;
  static constexpr auto lua_gethookmask = &::lua_gethookmask;
  static constexpr auto lua_gethookcount = &::lua_gethookcount;
  static int lua_getstack(lua_State* L, int level, lua_Debug* ar) { return ::lua_getstack(L, level, ar); }
  static int lua_getinfo(lua_State* L, const char* what, lua_Debug* ar) { return ::lua_getinfo(L, what, ar); }
  static int lua_getstack(lua_State* L, int level, LuaDebugRecord& ar);
  static int lua_getinfo(lua_State* L, const char* what, LuaDebugRecord& ar);
  // The variable's name (it belongs to Lua and is copied), or none.
  static std::optional<std::string> lua_getlocal(lua_State* L, LuaDebugRecord& ar, int n);
  static std::optional<std::string> lua_setlocal(lua_State* L, LuaDebugRecord& ar, int n);
  static std::optional<std::string> lua_getupvalue(lua_State* L, int funcIndex, int n);
  static std::optional<std::string> lua_setupvalue(lua_State* L, int funcIndex, int n);

  // Library openers: Lua C functions that leave the library table on top.
  static constexpr lua_CFunction luaopen_ffi = &::luaopen_ffi;
  static constexpr lua_CFunction luaopen_bit = &::luaopen_bit;
  static constexpr lua_CFunction luaopen_struct = &::luaopen_struct;
  // lpeg behind the guard for the numbers it cannot size.
  static constexpr lua_CFunction luaopen_lpeg = &::luaopen_lpeg_guarded;
  static constexpr lua_CFunction luaopen_socket_core = &::luaopen_socket_core;
  static constexpr lua_CFunction luaopen_mime_core = &::luaopen_mime_core;
  static constexpr lua_CFunction luaopen_cjson = &::luaopen_cjson;
  static constexpr lua_CFunction luaopen_cjson_safe = &::luaopen_cjson_safe;
  static constexpr lua_CFunction luaopen_sproto_core = &::luaopen_sproto_core;
  static constexpr lua_CFunction luaopen_pb = &::luaopen_pb;
  static constexpr lua_CFunction luaopen_protobuf_c = &::luaopen_protobuf_c;

  // Native core: opening, references and string buffers.
  static constexpr auto bridge_open_runtime = &::bridge_open_runtime;
  static constexpr auto bridge_cache_lua_types = &::bridge_cache_lua_types;
  static constexpr auto bridge_set_option_flags = &::bridge_set_option_flags;
  static constexpr auto bridge_get_main_state = &::bridge_get_main_state;
  static constexpr auto bridge_get_class_tag_key = &::bridge_get_class_tag_key;
  static constexpr auto bridge_ref_value_unique = &::bridge_ref_value_unique;
  static constexpr auto bridge_unref_value_unique = &::bridge_unref_value_unique;
  static constexpr auto bridge_where = &::bridge_where;
  static constexpr auto bridge_buffer_init = &::bridge_buffer_init;
  static constexpr auto bridge_buffer_add_lstring = &::bridge_buffer_add_lstring;
  static constexpr auto bridge_buffer_add_string = &::bridge_buffer_add_string;
  static constexpr auto bridge_buffer_add_char = &::bridge_buffer_add_char;
  static constexpr auto bridge_buffer_push_result = &::bridge_buffer_push_result;
  static constexpr auto bridge_copy_string = &::bridge_copy_string;
  static constexpr auto bridge_free_string = &::bridge_free_string;

  // Native core: module, class, enum and static-library tables.
  static constexpr auto bridge_begin_module = &::bridge_begin_module;
  static constexpr auto bridge_end_module = &::bridge_end_module;
  static constexpr auto bridge_begin_class = &::bridge_begin_class;
  static constexpr auto bridge_end_class = &::bridge_end_class;
  static constexpr auto bridge_begin_enum = &::bridge_begin_enum;
  static constexpr auto bridge_end_enum = &::bridge_end_enum;
  static constexpr auto bridge_begin_static_lib = &::bridge_begin_static_lib;
  static constexpr auto bridge_end_static_lib = &::bridge_end_static_lib;
  static constexpr auto bridge_register_function = &::bridge_register_function;
  static constexpr auto bridge_register_variable = &::bridge_register_variable;
  static constexpr auto bridge_register_constant = &::bridge_register_constant;
  static constexpr auto bridge_begin_namespace = &::bridge_begin_namespace;
  static constexpr auto bridge_push_class_namespace = &::bridge_push_class_namespace;
  static constexpr auto bridge_ensure_namespace_path = &::bridge_ensure_namespace_path;
  static constexpr auto bridge_create_table_path = &::bridge_create_table_path;
  static constexpr auto bridge_find_table_path = &::bridge_find_table_path;
  static constexpr auto bridge_set_index_function = &::bridge_set_index_function;
  static constexpr auto bridge_set_newindex_function = &::bridge_set_newindex_function;
  static constexpr auto bridge_read_metatable_ref = &::bridge_read_metatable_ref;
  // The ".ref" of the value's metatable, -1 when it has none.
  static constexpr auto bridge_get_metatable_ref = &::bridge_get_metatable_ref;

  // Native core: objects, value types and calls.
  static constexpr auto bridge_new_object_userdata = &::bridge_new_object_userdata;
  static constexpr auto bridge_has_peer_userdata = &::bridge_has_peer_userdata;
  static constexpr auto bridge_read_vector2 = &::bridge_read_vector2;
  static constexpr auto bridge_read_vector3 = &::bridge_read_vector3;
  static constexpr auto bridge_read_vector4 = &::bridge_read_vector4;
  static constexpr auto bridge_read_quaternion = &::bridge_read_quaternion;
  static constexpr auto bridge_read_color = &::bridge_read_color;
  static constexpr auto bridge_read_layermask = &::bridge_read_layermask;
  static constexpr auto bridge_push_vector2 = &::bridge_push_vector2;
  static constexpr auto bridge_push_vector3 = &::bridge_push_vector3;
  static constexpr auto bridge_push_vector4 = &::bridge_push_vector4;
  static constexpr auto bridge_push_quaternion = &::bridge_push_quaternion;
  static constexpr auto bridge_push_color = &::bridge_push_color;
  static constexpr auto bridge_push_layermask = &::bridge_push_layermask;
  static constexpr auto bridge_push_property_table = &::bridge_push_property_table;
  static constexpr auto bridge_require = &::bridge_require;
  static constexpr auto bridge_push_traceback_handler = &::bridge_push_traceback_handler;
  static constexpr auto bridge_push_registry_function_traced = &::bridge_push_registry_function_traced;
  static constexpr auto bridge_call_update = &::bridge_call_update;
  static constexpr auto bridge_call_late_update = &::bridge_call_late_update;
  static constexpr auto bridge_call_fixed_update = &::bridge_call_fixed_update;

  // Native core: 64-bit integers.
  static constexpr auto bridge_open_int64 = &::bridge_open_int64;
  static constexpr auto bridge_is_int64 = &::bridge_is_int64;
  static constexpr auto bridge_int64_check = &::bridge_int64_check;
  static constexpr auto bridge_int64_push = &::bridge_int64_push;
  static constexpr auto bridge_is_uint64 = &::bridge_is_uint64;
  static constexpr auto bridge_to_uint64 = &::bridge_to_uint64;
  static constexpr auto bridge_uint64_push = &::bridge_uint64_push;

  // Raw forms of the core's forwarders: status codes, no throwing.
  static constexpr auto bridge_to_integer = &::bridge_to_integer;
  static constexpr auto bridge_to_boolean = &::bridge_to_boolean;
  static constexpr auto bridge_to_lstring = &::bridge_to_lstring;
  static constexpr auto bridge_obj_len = &::bridge_value_len;  // lua_objlen goes through bridge_obj_len
  static constexpr auto bridge_value_len = &::bridge_value_len;
  static constexpr auto bridge_new_userdata = &::bridge_new_userdata;
  static constexpr auto bridge_protected_getfield = &::bridge_protected_getfield;
  static constexpr auto bridge_protected_setfield = &::bridge_protected_setfield;
  static constexpr auto bridge_protected_gettable = &::bridge_protected_gettable;
  static constexpr auto bridge_protected_settable = &::bridge_protected_settable;
  static constexpr auto bridge_arg_error = &::bridge_arg_error;
  static constexpr auto bridge_load_buffer = &::bridge_load_buffer;
  static constexpr auto bridge_set_error_flag = &::bridge_set_error_flag;
  static constexpr auto bridge_push_wrapped_function = &::bridge_push_wrapped_function;
  static constexpr auto bridge_strlen = &::bridge_strlen;

  // ---- Members with behaviour -------------------------------------------------

  // TypeNames[code + 1]; a code outside -1..8 throws ArgumentOutOfRangeError.
  static const char* lua_typename(int code) {
    if (code < LUA_TNONE || code > LUA_TTHREAD) ThrowTypeCodeOutOfRange(code);
    return TypeNames[code + 1];
  }
  static const char* TypeName(lua_State* L, int index) { return lua_typename(::lua_type(L, index)); }

  static constexpr int UpvalueIndex(int i) { return LuaPseudoIndex::Globals - i; }
  // A relative negative index made absolute; positive and pseudo-indices stay.
  static int AbsIndex(lua_State* L, int index) {
    return (index > 0 || index <= LuaPseudoIndex::Registry) ? index : ::lua_gettop(L) + index + 1;
  }
  static void Pop(lua_State* L, int n) { ::lua_settop(L, -n - 1); }
  static void(lua_newtable)(lua_State* L) { ::lua_createtable(L, 0, 0); }
  static void GetRegistry(lua_State* L) { ::lua_pushvalue(L, LuaPseudoIndex::Registry); }
  // Kilobytes in use.
  static int GetGcCount(lua_State* L) { return ::lua_gc(L, LUA_GCCOUNT, 0); }

  static bool IsNil(lua_State* L, int index) { return ::lua_type(L, index) == LUA_TNIL; }
  // Nil counts as a boolean (it reads as false).
  static bool IsBoolean(lua_State* L, int index) {
    const int t = ::lua_type(L, index);
    return t == LUA_TNIL || t == LUA_TBOOLEAN;
  }
  static bool IsFunction(lua_State* L, int index) { return ::lua_type(L, index) == LUA_TFUNCTION; }
  static bool IsTable(lua_State* L, int index) { return ::lua_type(L, index) == LUA_TTABLE; }
  static bool IsLightUserData(lua_State* L, int index) { return ::lua_type(L, index) == LUA_TLIGHTUSERDATA; }
  static bool IsThread(lua_State* L, int index) { return ::lua_type(L, index) == LUA_TTHREAD; }
  static bool IsNone(lua_State* L, int index) { return ::lua_type(L, index) == LUA_TNONE; }
  static bool IsNoneOrNil(lua_State* L, int index) { return ::lua_type(L, index) <= LUA_TNIL; }

  static void PushBoolean(lua_State* L, bool value) { ::lua_pushboolean(L, value ? 1 : 0); }
  static void PushInteger(lua_State* L, int32_t value) { ::lua_pushnumber(L, static_cast<lua_Number>(value)); }
  // Pushes the text up to its first zero byte; a null text pushes nil.
  static void PushString(lua_State* L, const char* text) {
    if (text) {
      ::lua_pushstring(L, text);
    } else {
      ::lua_pushnil(L);
    }
  }
  static void PushString(lua_State* L, std::string_view text) {
    const std::size_t zero = text.find('\0');
    ::lua_pushlstring(L, text.data(), zero == std::string_view::npos ? text.size() : zero);
  }
  // Pushes the first `length` bytes, zeros included. A length above
  // MaxLStringLength throws LuaError before the stack is touched; a negative
  // one, or one beyond the bytes given, throws ArgumentOutOfRangeError.
  static void PushLString(lua_State* L, std::string_view bytes, int32_t length);
  static void PushLString(lua_State* L, std::span<const uint8_t> bytes, int32_t length) {
    PushLString(L, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), length);
  }

  // Low 32 bits of lua_tointeger.
  static int32_t ToInteger(lua_State* L, int index) { return static_cast<int32_t>(::bridge_to_integer(L, index)); }
  static bool ToBoolean(lua_State* L, int index) { return ::lua_toboolean(L, index) != 0; }
  // lua_tolstring: null unless the value is a string or a number (which
  // becomes a string in place).
  static const char* ToLString(lua_State* L, int index, int32_t& length) {
    return ::bridge_to_lstring(L, index, &length);
  }
  // All bytes of the string (zeros included), or none.
  static std::optional<std::string> ToString(lua_State* L, int index) {
    std::size_t length = 0;
    const char* text = ::lua_tolstring(L, index, &length);
    if (!text) return std::nullopt;
    return std::string(text, length);
  }
  static std::string PtrToString(const char* text, int32_t length) {
    return text && length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
  }

  static int32_t lua_objlen(lua_State* L, int index) { return ::bridge_obj_len(L, index); }
  static void* lua_newuserdata(lua_State* L, int32_t size) { return ::bridge_new_userdata(L, size); }

  // Protected table access: metamethods run under lua_pcall, and a Lua error
  // throws LuaError with the message, which stays on the stack (the caller
  // restores its top). The getters push the value; the setters consume the
  // value (and lua_settable the key) on top.
  static void lua_getfield(lua_State* L, int index, const char* name) {
    if (::bridge_protected_getfield(L, index, name) != 0) ThrowProtectedAccessError(L);
  }
  static void lua_setfield(lua_State* L, int index, const char* name) {
    if (::bridge_protected_setfield(L, index, name) != 0) ThrowProtectedAccessError(L);
  }
  static void lua_gettable(lua_State* L, int index) {
    if (::bridge_protected_gettable(L, index) != 0) ThrowProtectedAccessError(L);
  }
  static void lua_settable(lua_State* L, int index) {
    if (::bridge_protected_settable(L, index) != 0) ThrowProtectedAccessError(L);
  }
  static void(lua_getglobal)(lua_State* L, const char* name) { lua_getfield(L, LuaPseudoIndex::Globals, name); }
  static void(lua_setglobal)(lua_State* L, const char* name) { lua_setfield(L, LuaPseudoIndex::Globals, name); }
  static void GetRegistryField(lua_State* L, const char* name) { lua_getfield(L, LuaPseudoIndex::Registry, name); }

  // Pops the top value into a new registry reference.
  static int32_t Ref(lua_State* L) { return ::luaL_ref(L, LuaPseudoIndex::Registry); }
  static void(lua_getref)(lua_State* L, int32_t reference) { ::lua_rawgeti(L, LuaPseudoIndex::Registry, reference); }
  // A negative reference is ignored.
  static void(lua_unref)(lua_State* L, int32_t reference) { ::luaL_unref(L, LuaPseudoIndex::Registry, reference); }

  // A C function with no upvalues and no error trampoline.
  static void(lua_pushcfunction)(lua_State* L, lua_CFunction fn) { ::lua_pushcclosure(L, fn, 0); }
  static void Register(lua_State* L, const char* name, lua_CFunction fn) {
    ::lua_pushcclosure(L, fn, 0);
    lua_setglobal(L, name);
  }
  // Pushes fn wrapped in the error trampoline, so that a reported error is
  // raised once fn has returned.
  static void bridge_push_managed_function(lua_State* L, lua_CFunction fn) { ::bridge_push_wrapped_function(L, fn); }
  static lua_CFunction SetPanic(lua_State* L, lua_CFunction panic) { return ::lua_atpanic(L, panic); }
  static void PushPropertyTable(lua_State* L, lua_CFunction getter, lua_CFunction setter) {
    ::bridge_push_property_table(L, getter, setter);
  }

  // The object index the value stands for (a peer proxy is replaced by its
  // userdata in place), or -1.
  static int32_t RawNetObj(lua_State* L, int index) { return ::bridge_object_index_of(L, index); }
  // Pushes the cached userdata of the object index when it is still alive.
  static bool PushUserDataIndex(lua_State* L, int32_t objectIndex) {
    return ::bridge_find_cached_userdata(L, objectIndex) != 0;
  }
  static void NewUserData(lua_State* L, int32_t metatableRef, int32_t objectIndex) {
    ::bridge_new_cached_userdata(L, metatableRef, objectIndex);
  }
  static int32_t GetValueTypeTag(lua_State* L, int index) { return ::bridge_get_value_type(L, index); }

  // Argument checks: a failure throws LuaError with the auxiliary library's
  // argument-error text.
  static std::string luaL_checklstring(lua_State* L, int arg, int32_t& length) {
    const char* text = ::bridge_to_lstring(L, arg, &length);
    if (!text) TypeError(L, arg, TypeNames[LUA_TSTRING + 1]);
    return std::string(text, static_cast<std::size_t>(length));
  }
  // None or nil: the default (none for a null default, with length its byte
  // count); else luaL_checklstring.
  static std::optional<std::string> OptLString(lua_State* L, int arg, const char* defaultText, int32_t& length);
  static int32_t luaL_checkinteger(lua_State* L, int arg) {
    const lua_Integer value = ::bridge_to_integer(L, arg);
    if (value != 0) return static_cast<int32_t>(value);
    if (!::lua_isnumber(L, arg)) TypeError(L, arg, TypeNames[LUA_TNUMBER + 1]);
    return 0;
  }
  static int32_t OptInteger(lua_State* L, int arg, int32_t defaultValue) {
    return IsNoneOrNil(L, arg) ? defaultValue : luaL_checkinteger(L, arg);
  }
  static double OptNumber(lua_State* L, int arg, double defaultValue) {
    if (IsNoneOrNil(L, arg)) return defaultValue;
    const lua_Number value = ::lua_tonumber(L, arg);
    if (value == 0 && !::lua_isnumber(L, arg)) TypeError(L, arg, TypeNames[LUA_TNUMBER + 1]);
    return value;
  }
  static uint64_t bridge_check_uint64(lua_State* L, int arg) {
    const uint64_t value = ::bridge_to_uint64(L, arg);
    if (value == 0 && !::bridge_is_uint64(L, arg)) TypeError(L, arg, UInt64TypeName);
    return value;
  }
  static void CheckStack(lua_State* L, int size, const char* what);
  static void CheckType(lua_State* L, int arg, int typeCode) {
    if (::lua_type(L, arg) != typeCode) TypeError(L, arg, lua_typename(typeCode));
  }
  static void CheckAny(lua_State* L, int arg);
  // The userdata at `arg` when its metatable is registry[name].
  static void* CheckUData(lua_State* L, int arg, const char* name);
  // Calls the metafield `event` of the value with the value; true with the
  // result on top, false when there is no such field.
  static bool CallMeta(lua_State* L, int index, const char* event);

  // Always throw LuaError.
  [[noreturn]] static void ArgError(lua_State* L, int arg, const char* message);
  // "<expected> expected, got <actual>"; actual defaults to the argument's type name.
  [[noreturn]] static void TypeError(lua_State* L, int arg, const char* expected, const char* actual = nullptr);
  // The text with the Lua traceback, or the text alone if the traceback fails.
  [[noreturn]] static void ThrowError(lua_State* L, const char* message);

  // Records the error (with the caught exception as inner error) as the
  // state's last error and makes the failure a Lua error, as LuaGuard does:
  // a function pushed through the error trampoline gets its flag set and
  // the message pushed, and the trampoline raises once it has returned;
  // outside any C function the message is only pushed. Returns 1. Called
  // from a catch handler of a plain C function it raises from inside that
  // handler: bound functions run their bodies through LuaGuard instead,
  // which leaves the handler first.
  static int ReportException(lua_State* L, const std::exception& error, const char* message = nullptr);

  // Load and run; false with the message on top on failure.
  static bool(luaL_dofile)(lua_State* L, const char* path);
  static bool DoString(lua_State* L, const char* chunk);
  static int32_t LoadBuffer(lua_State* L, const char* bytes, int32_t size, const char* chunkName) {
    return ::bridge_load_buffer(L, bytes, size, chunkName);
  }
  // luaL_findtable: none with the table on top, or the rest of the name from
  // the part that holds a non-table value, with the stack as it was.
  static std::optional<std::string> FindTable(lua_State* L, int index, const char* name, int sizeHint);

 private:
  [[noreturn, gnu::cold]] static void ThrowProtectedAccessError(lua_State* L);
  [[noreturn, gnu::cold]] static void ThrowTypeCodeOutOfRange(int code);
};

}  // namespace moon::lua
