// LuaDebugRecord: the facade's fixed-layout image of a Lua activation record,
// independent of the source-name size the installed LuaJIT was built with.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <lua.hpp>

namespace moon::lua {

struct LuaDebugRecord {
  static constexpr std::size_t kShortSrcSize = 128;

  int32_t event = 0;
  const char* name = nullptr;  // the four texts belong to Lua
  const char* namewhat = nullptr;
  const char* what = nullptr;
  const char* source = nullptr;
  int32_t currentline = 0;
  int32_t nups = 0;
  int32_t linedefined = 0;
  int32_t lastlinedefined = 0;
  std::array<uint8_t, kShortSrcSize> short_src{};
  int32_t i_ci = 0;  // private to LuaJIT (the active call); carried through unchanged

  // Text views; a missing text reads as empty.
  std::string Name() const;
  std::string NameWhat() const;
  std::string What() const;
  std::string Source() const;
  // short_src up to its first zero byte.
  std::string ShortSrc() const;

  // Copies into a zeroed native record. LuaJIT's short_src holds LUA_IDSIZE
  // bytes, fewer than ours: the copy is cut and kept zero-terminated.
  void CopyTo(lua_Debug& native) const;
  // The record the native call left, with a fresh zero-padded short_src.
  static LuaDebugRecord From(const lua_Debug& native);
};

}  // namespace moon::lua
