// Bridge: the C entry points of the native core that extends a LuaJIT state
// with registry slots, object userdata, value-type transfer, the error
// trampoline and the int64/uint64 number types.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <lua.hpp>

extern "C" {

// ---- State opening, caching, options -------------------------------------
void bridge_open_runtime(lua_State* L);
int32_t bridge_cache_lua_types(lua_State* L);
void bridge_set_option_flags(int32_t bits, bool on);
void* bridge_get_class_tag_key(void);
lua_State* bridge_get_main_state(lua_State* L);

// ---- Value references (registry slot 5 memo) ------------------------------
int32_t bridge_ref_value_unique(lua_State* L);
void bridge_unref_value_unique(lua_State* L, int32_t ref);

// ---- Rotating string buffers ----------------------------------------------
luaL_Buffer* bridge_buffer_init(lua_State* L);
void bridge_buffer_add_lstring(luaL_Buffer* b, const char* bytes, int32_t length);
void bridge_buffer_add_string(luaL_Buffer* b, const char* text);
void bridge_buffer_add_char(luaL_Buffer* b, char c);
void bridge_buffer_push_result(luaL_Buffer* b);

// ---- Thin forwarders -------------------------------------------------------
const char* bridge_to_lstring(lua_State* L, int index, int32_t* length);
void bridge_push_lstring(lua_State* L, const char* bytes, int32_t length);
void* bridge_new_userdata(lua_State* L, int32_t size);
int32_t bridge_obj_len(lua_State* L, int index);
int32_t bridge_value_len(lua_State* L, int index);
int32_t bridge_to_boolean(lua_State* L, int index);
lua_Integer bridge_to_integer(lua_State* L, int index);
int32_t bridge_load_buffer(lua_State* L, const char* bytes, int32_t length, const char* chunkName);
int32_t bridge_strlen(const char* text);
char* bridge_copy_string(const char* bytes, int32_t length);
void bridge_free_string(char* copy);
int32_t bridge_where(lua_State* L, int32_t level);

// ---- Object userdata and peers --------------------------------------------
void bridge_new_object_userdata(lua_State* L, int32_t objectIndex);
void bridge_new_cached_userdata(lua_State* L, int32_t metatableRef, int32_t objectIndex);
int32_t bridge_find_cached_userdata(lua_State* L, int32_t objectIndex);
int32_t bridge_object_index_of(lua_State* L, int index);
// For the finalizer of object userdata: the index the userdata at `index`
// gives back, or -1 when it gives back nothing: a userdata still alive (a
// finalizer called by hand) or one that gave its index back before. Marks
// the userdata as given back.
int32_t bridge_collected_object_index(lua_State* L, int index);
bool bridge_has_peer_userdata(lua_State* L, int tablePos);
void bridge_push_property_table(lua_State* L, lua_CFunction getter, lua_CFunction setter);

// ---- Value types through the cached script functions ---------------------
void bridge_push_vector2(lua_State* L, float x, float y);
void bridge_push_vector3(lua_State* L, float x, float y, float z);
void bridge_push_vector4(lua_State* L, float x, float y, float z, float w);
void bridge_push_quaternion(lua_State* L, float x, float y, float z, float w);
void bridge_push_color(lua_State* L, float r, float g, float b, float a);
void bridge_push_layermask(lua_State* L, int32_t mask);
void bridge_read_vector2(lua_State* L, int index, float* x, float* y);
void bridge_read_vector3(lua_State* L, int index, float* x, float* y, float* z);
void bridge_read_vector4(lua_State* L, int index, float* x, float* y, float* z, float* w);
void bridge_read_quaternion(lua_State* L, int index, float* x, float* y, float* z, float* w);
void bridge_read_color(lua_State* L, int index, float* r, float* g, float* b, float* a);
int32_t bridge_read_layermask(lua_State* L, int index);
int32_t bridge_get_value_type(lua_State* L, int index);

// ---- Error trampoline, argument errors, tracebacks -------------------------
void bridge_push_wrapped_function(lua_State* L, lua_CFunction fn);
int bridge_set_error_flag(lua_State* L, const char* message);
int bridge_arg_error(lua_State* L, int argNumber, const char* extraMessage);
void bridge_push_traceback_handler(lua_State* L);
int bridge_push_registry_function_traced(lua_State* L, int slot);
int bridge_require(lua_State* L, const char* moduleName);

// ---- Per-frame calls --------------------------------------------------------
int bridge_call_update(lua_State* L, float deltaTime, float unscaledDeltaTime);
int bridge_call_late_update(lua_State* L);
int bridge_call_fixed_update(lua_State* L, float fixedDeltaTime);

// ---- Protected table access -------------------------------------------------
int bridge_protected_getfield(lua_State* L, int tableIndex, const char* key);
int bridge_protected_setfield(lua_State* L, int tableIndex, const char* key);
int bridge_protected_gettable(lua_State* L, int tableIndex);
int bridge_protected_settable(lua_State* L, int tableIndex);

// ---- Module, class, enum and static-library tables -------------------------
int bridge_begin_module(lua_State* L, const char* name);
void bridge_end_module(lua_State* L);
int bridge_begin_class(lua_State* L, const char* name, int baseMetatableRef, int ownMetatableRef);
void bridge_end_class(lua_State* L);
int bridge_begin_enum(lua_State* L, const char* name);
void bridge_end_enum(lua_State* L);
void bridge_begin_static_lib(lua_State* L, const char* name);
void bridge_end_static_lib(lua_State* L);
void bridge_register_function(lua_State* L, const char* name, lua_CFunction fn);
void bridge_register_constant(lua_State* L, const char* name, double value);
void bridge_register_variable(lua_State* L, const char* name, lua_CFunction getter, lua_CFunction setter);
// The same with the accessors already pushed above the open table: getter,
// then setter, each a function or nil (none). Pops both.
void bridge_register_variable_closures(lua_State* L, const char* name);
void bridge_set_index_function(lua_State* L);
void bridge_set_newindex_function(lua_State* L);
int bridge_begin_namespace(lua_State* L, const char* dottedName, int hashSizeHint);
int bridge_ensure_namespace_path(lua_State* L, const char* dottedName);
int bridge_push_class_namespace(lua_State* L, int metatableRef);
int bridge_create_table_path(lua_State* L, const char* dottedName, int hashSizeHint);
int bridge_find_table_path(lua_State* L, const char* dottedName);
int bridge_get_metatable_ref(lua_State* L, int index);
int bridge_read_metatable_ref(lua_State* L, int index);

// ---- int64 / uint64 ---------------------------------------------------------
void bridge_int64_push(lua_State* L, int64_t value);
void bridge_uint64_push(lua_State* L, uint64_t value);
bool bridge_is_int64(lua_State* L, int index);
bool bridge_is_uint64(lua_State* L, int index);
int64_t bridge_int64_check(lua_State* L, int index);
uint64_t bridge_to_uint64(lua_State* L, int index);
void bridge_open_int64(lua_State* L);
void bridge_open_uint64(lua_State* L);

}  // extern "C"
