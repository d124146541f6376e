/*
 * Converts between lua_Debug and a record of the same fields, and gives the record's texts as
 * std::string copies. From and CopyTo carry name, namewhat, what and source over as bare pointers,
 * so a record must not outlive the strings they point to; only short_src is copied byte by byte.
 */
#include "lua/interop/LuaDebugRecord.h"

#include <algorithm>
#include <cstring>

namespace moon::lua {

namespace {

// Lua leaves name null when it finds none, and a std::string must not be built from a null
// pointer.
std::string TextOf(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

std::string LuaDebugRecord::Name() const { return TextOf(name); }
std::string LuaDebugRecord::NameWhat() const { return TextOf(namewhat); }
std::string LuaDebugRecord::What() const { return TextOf(what); }
std::string LuaDebugRecord::Source() const { return TextOf(source); }

std::string LuaDebugRecord::ShortSrc() const {
  // The length is bounded because From can fill the array to its last byte without a terminator.
  const auto* begin = reinterpret_cast<const char*>(short_src.data());
  return std::string(begin, strnlen(begin, short_src.size()));
}

void LuaDebugRecord::CopyTo(lua_Debug& native) const {
  std::memset(&native, 0, sizeof native);
  native.event = event;
  native.name = name;
  native.namewhat = namewhat;
  native.what = what;
  native.source = source;
  native.currentline = currentline;
  native.nups = nups;
  native.linedefined = linedefined;
  native.lastlinedefined = lastlinedefined;
  constexpr std::size_t kNativeSize = sizeof native.short_src;
  // Keeps the last native byte free for the terminator: with 60 bytes on both sides, 59 are
  // copied.
  const std::size_t n = std::min(kShortSrcSize, kNativeSize - 1);
  std::memcpy(native.short_src, short_src.data(), n);
  native.short_src[kNativeSize - 1] = '\0';
  // Lua finds the call's activation record through i_ci, so later queries on the copy depend on
  // it.
  native.i_ci = i_ci;
}

LuaDebugRecord LuaDebugRecord::From(const lua_Debug& native) {
  LuaDebugRecord record;
  record.event = native.event;
  record.name = native.name;
  record.namewhat = native.namewhat;
  record.what = native.what;
  record.source = native.source;
  record.currentline = native.currentline;
  record.nups = native.nups;
  record.linedefined = native.linedefined;
  record.lastlinedefined = native.lastlinedefined;
  constexpr std::size_t kNativeSize = sizeof native.short_src;
  std::memcpy(record.short_src.data(), native.short_src, std::min(kShortSrcSize, kNativeSize));
  record.i_ci = native.i_ci;
  return record;
}

}  // namespace moon::lua
