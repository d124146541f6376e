// Thin forwarders of the LuaJIT API with the widths the C++ facade uses, and
// the four rotating string buffers.
#include <cstdlib>
#include <cstring>

#include "lua/native/Bridge.h"

namespace {
// Adapts Lua stack, buffer and string calls to 32-bit lengths, counting a negative length as zero.
// Text is built by taking a buffer from bridge_buffer_init, adding pieces, then pushing the
// result. The fifth init hands out the first buffer again, so at most four may be unfinished at
// once.
luaL_Buffer stringBuffers[4];
uint32_t stringBufferCounter = 0;
}  // namespace

extern "C" {

luaL_Buffer* bridge_buffer_init(lua_State* L) {
  luaL_Buffer* b = &stringBuffers[stringBufferCounter++ % 4];
  luaL_buffinit(L, b);
  return b;
}

void bridge_buffer_add_lstring(luaL_Buffer* b, const char* bytes, int32_t length) {
  if (length > 0) luaL_addlstring(b, bytes, static_cast<size_t>(length));
}

void bridge_buffer_add_string(luaL_Buffer* b, const char* text) {
  if (text) luaL_addstring(b, text);
}

void bridge_buffer_add_char(luaL_Buffer* b, char c) { luaL_addchar(b, c); }

void bridge_buffer_push_result(luaL_Buffer* b) { luaL_pushresult(b); }

// A number at this index is turned into a string in place on the stack. Other non-string values
// give null and length 0.
const char* bridge_to_lstring(lua_State* L, int index, int32_t* length) {
  size_t len = 0;
  const char* s = lua_tolstring(L, index, &len);
  if (length) *length = s ? static_cast<int32_t>(len) : 0;
  return s;
}

void bridge_push_lstring(lua_State* L, const char* bytes, int32_t length) {
  lua_pushlstring(L, bytes, length > 0 ? static_cast<size_t>(length) : 0);
}

void* bridge_new_userdata(lua_State* L, int32_t size) {
  return lua_newuserdata(L, size > 0 ? static_cast<size_t>(size) : 0);
}

int32_t bridge_obj_len(lua_State* L, int index) { return static_cast<int32_t>(lua_objlen(L, index)); }
int32_t bridge_value_len(lua_State* L, int index) { return static_cast<int32_t>(lua_objlen(L, index)); }
int32_t bridge_to_boolean(lua_State* L, int index) { return lua_toboolean(L, index) ? 1 : 0; }
lua_Integer bridge_to_integer(lua_State* L, int index) { return lua_tointeger(L, index); }

int32_t bridge_load_buffer(lua_State* L, const char* bytes, int32_t length, const char* chunkName) {
  return luaL_loadbuffer(L, bytes, length > 0 ? static_cast<size_t>(length) : 0, chunkName);
}

int32_t bridge_strlen(const char* text) { return text ? static_cast<int32_t>(std::strlen(text)) : 0; }

char* bridge_copy_string(const char* bytes, int32_t length) {
  const size_t n = length > 0 ? static_cast<size_t>(length) : 0;
  char* copy = static_cast<char*>(std::malloc(n + 1));
  if (!copy) return nullptr;
  // Skipping the copy for n == 0 lets bytes be null; the caller still gets an allocated empty
  // string, to be released through bridge_free_string.
  if (n) std::memcpy(copy, bytes, n);
  copy[n] = '\0';
  return copy;
}

void bridge_free_string(char* copy) { std::free(copy); }

int32_t bridge_where(lua_State* L, int32_t level) {
  lua_Debug ar;
  // C functions report a current line of -1 and so take the fallback. Both paths push exactly one
  // string, so the caller can pop one whatever is returned.
  if (lua_getstack(L, level, &ar) && lua_getinfo(L, "Sl", &ar) && ar.currentline > 0) {
    lua_pushstring(L, ar.source ? ar.source : "");
    return ar.currentline;
  }
  lua_pushstring(L, "");
  return -1;
}

}  // extern "C"
