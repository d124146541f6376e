// The two protocol-buffer modules for scripts.
//   "pb": schemas loaded from a serialized FileDescriptorSet (what
//     `protoc --descriptor_set_out --include_imports` writes); Lua tables
//     encoded to and decoded from messages by their full name.
//   "protobuf.c": the wire format by hand: varints, zigzag, fixed32/64 and
//     length-delimited values written to and read from a buffer object.
// Bad or truncated input raises a Lua error.
#pragma once

#include <lua.hpp>

extern "C" {

// Opener for require("pb"); returns the module table.
int luaopen_pb(lua_State* L);
// Opener for require("protobuf.c"); returns the module table.
int luaopen_protobuf_c(lua_State* L);

}
