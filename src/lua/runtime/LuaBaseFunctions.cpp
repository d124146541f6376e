/*
 * Ties Lua's printing, script loading, null and type queries and array conversions to the engine's
 * logger, script loader and object model. Register puts the functions into the globals,
 * package.loaders and the utility table, which has to exist by then. The bodies in the anonymous
 * namespace run inside LuaGuard::Run and are installed through native::PushWrapped, while TestNull
 * and TypeOfValue catch their own exceptions and go in as plain C functions. Scripts reach the
 * loader through require, dofile and loadfile, which differ in whether a missing file or a syntax
 * error is raised or returned.
 */
#include "lua/runtime/LuaBaseFunctions.h"

#include <cstdio>
#include <exception>
#include <string>

#include "core/Array.h"
#include "core/Boxed.h"
#include "core/Exception.h"
#include "core/TypeInfo.h"
#include "engine/input/Touch.h"
#include "engine/math/Bounds.h"
#include "engine/math/Color.h"
#include "engine/math/LayerMask.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Ray.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"
#include "engine/math/Vector4.h"
#include "engine/physics/RaycastHit.h"
#include "lua/interop/LuaApi.h"
#include "lua/interop/LuaContext.h"
#include "lua/interop/LuaGuard.h"
#include "lua/interop/LuaStackBalance.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/LuaStack.h"
#include "lua/interop/LuaTypeCheck.h"
#include "lua/interop/ValueTypeTag.h"
#include "lua/native/Bridge.h"
#include "lua/native/Trampoline.h"
#include "lua/runtime/LuaVm.h"
#include "lua/runtime/LuaLog.h"
#include "lua/runtime/LuaOptions.h"
#include "lua/runtime/ScriptLoader.h"
#include "lua/runtime/StringBuilderCache.h"

namespace moon::lua {

namespace {

constexpr const char* kPrintSeparator = "\t";
constexpr const char* kNilText = "nil";
constexpr const char* kTrueText = "true";
constexpr const char* kFalseText = "false";
// Takes the type name first and the address second; PrintBody formats it into a fixed buffer.
constexpr const char* kOtherValuePattern = "%s: %p";
constexpr char kModuleSeparator = '.';
constexpr char kPathSeparator = '/';
constexpr const char* kPanicText = "PANIC: unprotected error in call to Lua API (%s)";
constexpr const char* kCannotOpenText = "cannot open %s: ";
constexpr const char* kNotRegisteredText = "the type of this value is not registered";
constexpr const char* kExpectedObject = "object";
constexpr const char* kExpectedBuffer = "byte[], char[] or string object";
constexpr const char* kExpectedObjectArray = "System.Object[]";
constexpr const char* kExpectedArraySource = "table or System.Object[]";
// Object index 1 never holds an object: its userdata reads back as null.
constexpr std::int32_t kNullObjectIndex = 1;

// Only the prefix with the name goes through the fixed buffer, so an overlong name is cut there
// while the loader's report is appended whole.
std::string CannotOpenMessage(const std::string& name) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, kCannotOpenText, name.c_str());
  return buffer + ScriptLoader::Instance()->FindFileError(name);
}

// The script's bytes, read under the name as given; a missing script raises.
ScriptLoader::Bytes ReadScript(const std::string& name) {
  std::optional<ScriptLoader::Bytes> bytes = ScriptLoader::Instance()->ReadFile(name);
  if (!bytes) throw LuaError(CannotOpenMessage(name));
  // Checked before LoadScript narrows the size to a signed 32-bit integer.
  if (bytes->size() > static_cast<std::size_t>(LuaApi::MaxLStringLength)) {
    throw LuaError("the script '" + name + "' is too long to load");
  }
  // Moves the bytes out of the optional; returning the dereferenced value would copy the whole
  // script.
  return std::move(*bytes);
}

// Callers rely on the stack as much as on the result: zero means the chunk is on top, anything
// else means the error message is there.
int32_t LoadScript(lua_State* L, const ScriptLoader::Bytes& bytes, const std::string& chunkName) {
  return LuaApi::LoadBuffer(L, reinterpret_cast<const char*>(bytes.data()), static_cast<std::int32_t>(bytes.size()),
                            chunkName.c_str());
}

// Before a load or call from here, so that only an error reported during
// it attaches to its failure.
void ClearLastError(lua_State* L) {
  if (LuaContext* context = LuaContext::Find(L)) context->ClearLastError();
}

// Must run while the error value is still on top of the stack. The fallback is used when that
// value has no string form, and an error recorded during the failed load or call is taken along
// into the new LuaError.
[[noreturn]] void ThrowTopError(lua_State* L, const char* fallback) {
  std::string message = LuaApi::ToString(L, -1).value_or(fallback);
  throw LuaError(message, LuaError::TakeLastError(L), 1);
}

std::string Utf16ToUtf8(const std::vector<char16_t>& units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t cp = units[i];
    // The bound on i + 1 comes before the read of the next unit, so a high surrogate at the very
    // end is not paired and becomes a replacement character below.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // Each half supplies ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
      // extra increment skips the low half, which would otherwise be replaced as a lone surrogate.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate, as the UTF-8 encoder replaces it
    }
    // The size of the code point decides the number of bytes: 0x20AC falls in the three-byte range
    // and becomes E2 82 AC.
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// The engine type of a value-type tag; none for plain tables, Touch (which
// has no type object here) and unknown tags.
const core::TypeInfo* TypeOfTag(std::int32_t tag) {
  switch (static_cast<ValueTypeTag>(tag)) {
    case ValueTypeTag::Vector3: return &core::TypeOf<engine::Vector3>();
    case ValueTypeTag::Quaternion: return &core::TypeOf<engine::Quaternion>();
    case ValueTypeTag::Vector2: return &core::TypeOf<engine::Vector2>();
    case ValueTypeTag::Color: return &core::TypeOf<engine::Color>();
    case ValueTypeTag::Vector4: return &core::TypeOf<engine::Vector4>();
    case ValueTypeTag::Ray: return &core::TypeOf<engine::Ray>();
    case ValueTypeTag::Bounds: return &core::TypeOf<engine::Bounds>();
    case ValueTypeTag::LayerMask: return &core::TypeOf<engine::LayerMask>();
    case ValueTypeTag::RaycastHit: return &core::TypeOf<engine::RaycastHit>();
    default: return nullptr;
  }
}

// Formats the values itself and does not call the script-visible tostring, so a __tostring
// metamethod has no effect and an object shows its type name and address.
int PrintBody(lua_State* L) {
  return LuaGuard::Run(L, [&] {
    MOON_LUA_STACK_CHECK(L, 0);
    std::string text = StringBuilderCache::Acquire(256);
    const int count = ::lua_gettop(L);
    for (int i = 1; i <= count; ++i) {
      if (i > 1) text.append(kPrintSeparator);
      std::size_t length = 0;
      // lua_tolstring turns a number into a string in its own stack slot, which here is just an
      // argument of print. Appending by length keeps zero bytes inside a string.
      if (::lua_type(L, i) == LUA_TSTRING || ::lua_type(L, i) == LUA_TNUMBER) {
        const char* s = ::lua_tolstring(L, i, &length);
        text.append(s, length);
      } else if (lua_isnil(L, i)) {
        text.append(kNilText);
      } else if (lua_isboolean(L, i)) {
        text.append(::lua_toboolean(L, i) ? kTrueText : kFalseText);
      } else {
        const void* pointer = ::lua_topointer(L, i);
        // A light userdata holding a null pointer has no address to show and prints as nil.
        if (!pointer) {
          text.append(kNilText);
        } else {
          char buffer[64];
          std::snprintf(buffer, sizeof buffer, kOtherValuePattern, LuaApi::TypeName(L, i), pointer);
          text.append(buffer);
        }
      }
    }
    std::string line = StringBuilderCache::GetStringAndRelease(std::move(text));
    LuaLogger::LuaLog(line);
    return 0;
  });
}

// Follows the contract of package.loaders: a returned function is the module's chunk, a returned
// string is a note that require collects before trying the next entry, and a raised error ends the
// search.
int SearchModuleBody(lua_State* L) {
  return LuaGuard::Run(L, [&] {
    MOON_LUA_STACK_CHECK(L, 1);
    std::int32_t length = 0;
    std::string name = LuaApi::luaL_checklstring(L, 1, length);
    // A name such as ui.panel.main becomes ui/panel/main; from here on the lookup, the report and
    // the default chunk name all use the slash form.
    for (char& c : name) {
      if (c == kModuleSeparator) c = kPathSeparator;
    }
    auto loader = ScriptLoader::Instance();
    std::optional<ScriptLoader::Bytes> bytes = loader->ReadFile(name);
    if (!bytes) {
      const std::string report = loader->FindFileError(name);
      ::lua_pushlstring(L, report.data(), report.size());
      return 1;
    }
    std::string chunkName = name;
    if (LuaOptions::enableDebugger) {
      // With the debugger enabled the chunk carries the path the loader found; when no path is
      // found the slash form of the name stays.
      if (auto path = loader->FindFile(name); path && !path->empty()) chunkName = *path;
    }
    if (bytes->size() > static_cast<std::size_t>(LuaApi::MaxLStringLength)) {
      throw LuaError("the module '" + name + "' is too long to load");
    }
    ClearLastError(L);
    // A syntax error has to be raised: returned as a string it would look to require like a module
    // that was not found, and the search would go on.
    if (LuaApi::LoadBuffer(L, reinterpret_cast<const char*>(bytes->data()), static_cast<std::int32_t>(bytes->size()),
                           chunkName.c_str()) != 0) {
      std::string message = LuaApi::ToString(L, -1).value_or("syntax error");
      throw LuaError(message, LuaError::TakeLastError(L), 1);
    }
    return 1;
  });
}

int RunFileBody(lua_State* L) {
  return LuaGuard::Run(L, [&] {
    std::int32_t length = 0;
    const std::string name = LuaApi::luaL_checklstring(L, 1, length);
    // Taken before the chunk is pushed, so the difference at the end counts the results alone.
    // With one argument and a script returning three values the top goes from 1 to 4 and 3 is
    // returned; lua_pcall has removed the chunk by then.
    const int top = ::lua_gettop(L);
    const ScriptLoader::Bytes bytes = ReadScript(name);
    ClearLastError(L);
    if (LoadScript(L, bytes, name) != 0) ThrowTopError(L, "syntax error");
    // Runs the chunk without arguments and without a message handler, so the error value arrives
    // as the script raised it.
    if (::lua_pcall(L, 0, LUA_MULTRET, 0) != 0) ThrowTopError(L, "error object is not a string");
    return ::lua_gettop(L) - top;
  });
}

int LoadFileBody(lua_State* L) {
  return LuaGuard::Run(L, [&] {
    std::int32_t length = 0;
    const std::string name = LuaApi::luaL_checklstring(L, 1, length);
    const ScriptLoader::Bytes bytes = ReadScript(name);
    // On failure the message is on top; nil is pushed and moved beneath it, which gives scripts
    // the usual pair of nil and message.
    if (LoadScript(L, bytes, name) == 0) return 1;
    ::lua_pushnil(L);
    ::lua_insert(L, -2);
    return 2;
  });
}

int BytesToStringBody(lua_State* L) {
  return LuaGuard::Run(L, [&] {
    MOON_LUA_STACK_CHECK(L, 1);
    // Nil comes back as a null pointer, matches none of the casts below and so ends in the type
    // error.
    const std::shared_ptr<core::Object> object = LuaBaseFunctions::CheckAnyObject(L, 1);
    if (auto bytes = std::dynamic_pointer_cast<core::Array<std::uint8_t>>(object)) {
      // The length is passed explicitly, so zero bytes in the array reach the Lua string.
      const auto& items = bytes->Items();
      ::lua_pushlstring(L, reinterpret_cast<const char*>(items.data()), items.size());
      return 1;
    }
    if (auto chars = std::dynamic_pointer_cast<core::Array<char16_t>>(object)) {
      const std::string text = Utf16ToUtf8(chars->Items());
      ::lua_pushlstring(L, text.data(), text.size());
      return 1;
    }
    // Types are compared by the address of their TypeInfo; the cast is then needed to get at the
    // boxed text.
    if (object && &object->GetType() == &core::TypeOf<std::string>()) {
      if (auto text = std::dynamic_pointer_cast<core::Boxed<std::string>>(object)) {
        ::lua_pushlstring(L, text->value.data(), text->value.size());
        return 1;
      }
    }
    LuaApi::TypeError(L, 1, kExpectedBuffer);
  });
}

// Argument 1 is the source and argument 2 the element type. The source is only read, even when it
// is an array the script still holds; the result is a new array of the same length.
int ToTypedArrayBody(lua_State* L) {
  return LuaGuard::Run(L, [&] {
    MOON_LUA_STACK_CHECK(L, 1);
    const std::shared_ptr<core::Array<core::Variant>> source = LuaBaseFunctions::ReadArraySource(L, 1);
    const auto type = LuaStack::CheckObject<core::TypeInfo>(L, 2);
    // ReadArraySource accepts nil and returns null for it, so a missing source has to be refused
    // here.
    if (!source) throw core::ArgumentError("toarray: no source array");
    if (!type) throw core::ArgumentError("toarray: no element type");
    auto array = std::make_shared<core::Array<core::Variant>>(*type, source->Length());
    for (std::size_t i = 0; i < source->Length(); ++i) {
      core::Variant value = source->GetValue(i);
      // A null element has no type to compare, so it skips the conversion and goes to SetValue as
      // it is.
      const core::TypeInfo* actual = value.IsNull() ? nullptr : value.GetType();
      // Lua numbers arrive as doubles: convert them to the element type.
      if (actual && !type->IsAssignableFrom(*actual)) value = LuaTypeCheck::ChangeType(value, *type);
      array->SetValue(i, value);
    }
    LuaConvert<std::shared_ptr<core::ArrayBase>>::Push(L, array);
    return 1;
  });
}

}  // namespace

void LuaBaseFunctions::Register(lua_State* L) {
  // Both the failure below and the normal end reset the stack to this height, so the caller's
  // stack is unchanged either way.
  const int top = ::lua_gettop(L);
  AddModuleSearcher(L);
  ::lua_atpanic(L, &LuaBaseFunctions::OnPanic);
  native::PushWrapped<&PrintBody>(L);
  ::lua_setfield(L, LUA_GLOBALSINDEX, kPrintName);
  // This and loadfile take the names of the standard Lua functions, so scripts that call them read
  // through the script loader.
  native::PushWrapped<&RunFileBody>(L);
  ::lua_setfield(L, LUA_GLOBALSINDEX, kRunFileName);
  native::PushWrapped<&LoadFileBody>(L);
  ::lua_setfield(L, LUA_GLOBALSINDEX, kLoadFileName);

  ::lua_getfield(L, LUA_GLOBALSINDEX, kUtilityTable);
  // By this point the searcher, the panic handler and the three globals are already installed; the
  // throw does not undo them.
  if (!lua_istable(L, -1)) {
    ::lua_settop(L, top);
    throw LuaError(std::string("the utility table '") + kUtilityTable + "' does not exist");
  }
  ::lua_pushstring(L, kTestNullName);
  ::lua_pushcfunction(L, &LuaBaseFunctions::TestNull);
  ::lua_rawset(L, -3);
  ::lua_pushstring(L, kTypeOfName);
  ::lua_pushcfunction(L, &LuaBaseFunctions::TypeOfValue);
  ::lua_rawset(L, -3);
  ::lua_pushstring(L, kBytesToStringName);
  // Has to leave exactly one value: lua_rawset takes the key and the value from the top two slots
  // and expects the utility table at -3.
  native::PushWrapped<&BytesToStringBody>(L);
  ::lua_rawset(L, -3);
  ::lua_pushstring(L, kToArrayName);
  native::PushWrapped<&ToTypedArrayBody>(L);
  ::lua_rawset(L, -3);

  // No class is registered yet: the sentinel gets no metatable.
  ::lua_pushstring(L, kNullName);
  ::bridge_new_cached_userdata(L, LUA_NOREF, kNullObjectIndex);
  ::lua_rawset(L, -3);
  ::lua_pop(L, 1);
  ::bridge_find_cached_userdata(L, kNullObjectIndex);
  ::lua_setfield(L, LUA_GLOBALSINDEX, kNullName);
  ::lua_settop(L, top);
}

void LuaBaseFunctions::AddModuleSearcher(lua_State* L) {
  ::lua_getfield(L, LUA_GLOBALSINDEX, "package");
  ::lua_getfield(L, -1, "loaders");
  // A state without a loaders table is left as it is, and require then does not reach the script
  // loader through this class.
  if (!lua_istable(L, -1)) {
    ::lua_pop(L, 2);
    return;
  }
  native::PushWrapped<&SearchModuleBody>(L);
  // The searcher now lies on top, so the loaders table is at -2, and at -3 once an entry is pushed
  // in the loop.
  const int count = static_cast<int>(::lua_objlen(L, -2));
  // Shifts from the end so that no entry is overwritten before it is copied: with four loaders 4
  // moves to 5, 3 to 4 and 2 to 3, and then the searcher takes slot 2. Entry 1, the preload lookup
  // in standard Lua, stays first.
  for (int i = count; i >= 2; --i) {
    ::lua_rawgeti(L, -2, i);
    ::lua_rawseti(L, -3, i + 1);
  }
  ::lua_rawseti(L, -2, 2);
  ::lua_pop(L, 2);
}

// Leaves by throwing, because Lua ends the process when a panic handler returns. A message longer
// than the buffer is cut.
int LuaBaseFunctions::OnPanic(lua_State* L) {
  const std::string message = LuaApi::ToString(L, -1).value_or("error object is not a string");
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer, kPanicText, message.c_str());
  throw LuaError(buffer);
}

int LuaBaseFunctions::Print(lua_State* L) { return PrintBody(L); }

int LuaBaseFunctions::RunFile(lua_State* L) { return RunFileBody(L); }

int LuaBaseFunctions::LoadFileChunk(lua_State* L) { return LoadFileBody(L); }

int LuaBaseFunctions::BytesToLuaString(lua_State* L) { return BytesToStringBody(L); }

int LuaBaseFunctions::ToTypedArray(lua_State* L) { return ToTypedArrayBody(L); }

int LuaBaseFunctions::TestNull(lua_State* L) {
  // Starts as true so that nil and a value that cannot be read both keep this answer.
  bool isNull = true;
  try {
    if (!lua_isnil(L, 1)) isNull = core::IsNull(LuaStack::ToObject(L, 1).get());
  } catch (...) {
    // No object could be read: there is none.
  }
  ::lua_pushboolean(L, isNull ? 1 : 0);
  return 1;
}

int LuaBaseFunctions::TypeOfValue(lua_State* L) {
  try {
    // Pushed on L itself, which may be a coroutine's thread.
    const std::int32_t reference = ::bridge_get_metatable_ref(L, 1);
    // LUA_NOREF and LUA_REFNIL are negative, so only a real registry reference passes. The answer
    // is final here: without a context a null type is pushed and nothing is logged.
    if (reference >= 1) {
      const LuaContext* context = LuaContext::Find(L);
      LuaConvert<const core::TypeInfo*>::Push(L, context ? context->Types().GetTypeByRef(reference) : nullptr);
      return 1;
    }
    // The tag is asked for only on tables; other values without a class reference go straight to
    // the log and nil.
    const core::TypeInfo* type = lua_istable(L, 1) ? TypeOfTag(::bridge_get_value_type(L, 1)) : nullptr;
    if (type) {
      LuaConvert<const core::TypeInfo*>::Push(L, type);
      return 1;
    }
    LuaLogger::LuaLogError(kNotRegisteredText);
  } catch (...) {
    // Never raises: an unknown value gives nil.
  }
  ::lua_pushnil(L);
  return 1;
}

int LuaBaseFunctions::ObjectToText(lua_State* L) {
  try {
    const std::shared_ptr<core::Object> object = LuaStack::ToObject(L, 1);
    // A userdata that reads back as null, such as the null sentinel, falls through to nil.
    if (object) {
      const std::string text = object->ToString();
      ::lua_pushlstring(L, text.data(), text.size());
      return 1;
    }
  } catch (...) {
    // Never raises: a text that cannot be made gives nil.
  }
  ::lua_pushnil(L);
  return 1;
}

std::shared_ptr<core::Object> LuaBaseFunctions::CheckAnyObject(lua_State* L, int pos) {
  if (lua_isnil(L, pos)) return nullptr;
  // The index test keeps foreign userdata and plain values away from ToObject. The null sentinel
  // passes it and still reads back as null, so callers must expect null for more than nil.
  if (::bridge_object_index_of(L, pos) < 0) LuaApi::TypeError(L, pos, kExpectedObject);
  return LuaStack::ToObject(L, pos);
}

std::shared_ptr<core::Array<core::Variant>> LuaBaseFunctions::ReadArraySource(lua_State* L, int pos) {
  switch (::lua_type(L, pos)) {
    case LUA_TNIL:
      return nullptr;
    case LUA_TUSERDATA: {
      auto array = std::dynamic_pointer_cast<core::Array<core::Variant>>(LuaStack::ToObject(L, pos));
      // The element type must be exactly Object: an array made by toarray for another type has the
      // same C++ class but is refused. The null sentinel is refused too, although nil is accepted.
      if (!array || &array->ElementType() != &core::Object::StaticType()) {
        LuaApi::TypeError(L, pos, kExpectedObjectArray);
      }
      // This is the script's own array and not a copy, so a change made through it is visible to
      // the script.
      return array;
    }
    case LUA_TTABLE: {
      std::vector<core::Variant> items;
      // The loop pushes values, which would shift a relative position, so it is made absolute
      // first: with three values on the stack, -1 becomes 3 - 1 + 1 = 3. Pseudo-indices stay as
      // they are.
      const int table = pos > 0 || pos <= LUA_REGISTRYINDEX ? pos : ::lua_gettop(L) + pos + 1;
      for (int i = 1;; ++i) {
        ::lua_rawgeti(L, table, i);
        // Raw reads ignore __index, and the first gap ends the sequence: {1, nil, 3} gives one
        // element.
        if (lua_isnil(L, -1)) {
          ::lua_pop(L, 1);
          break;
        }
        // An element that cannot be converted is popped before the exception goes on, so the stack
        // is back at its height on entry.
        try {
          items.push_back(LuaStack::ToVarObject(L, -1));
        } catch (...) {
          ::lua_pop(L, 1);
          throw;
        }
        ::lua_pop(L, 1);
      }
      auto array = std::make_shared<core::Array<core::Variant>>(core::Object::StaticType(), items.size());
      // Replaces the array's initial elements with the collected ones; the length stays the same
      // because the array was created with items.size().
      array->Items() = std::move(items);
      return array;
    }
    default:
      LuaApi::TypeError(L, pos, kExpectedArraySource);
  }
}

int LuaBaseFunctions::SearchModule(lua_State* L) { return SearchModuleBody(L); }

}  // namespace moon::lua
