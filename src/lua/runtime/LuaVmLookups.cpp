// LuaVm: lookups of Lua functions and tables by path and by registry
// reference through the weak caches, the type-to-metatable lookups, the
// static accessors of the stack code, and the pushes and checks the function
// handles forward to.
#include <cstdio>
#include <string>

#include "core/Array.h"
#include "core/Boxed.h"
#include "core/Delegate.h"
#include "engine/EngineObject.h"
#include "lua/interop/LuaApi.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/LuaStack.h"
#include "lua/interop/TypeNameUtil.h"
#include "lua/interop/ValueTypeTag.h"
#include "lua/runtime/LuaByteString.h"
#include "lua/runtime/LuaFunctionRef.h"
#include "lua/runtime/LuaLog.h"
#include "lua/runtime/LuaTableRef.h"
#include "lua/runtime/LuaThreadRef.h"
#include "lua/runtime/LuaTopGuard.h"
#include "lua/runtime/LuaVm.h"

namespace moon::lua {

namespace {

constexpr const char* kFunctionMissing = "Lua function %s does not exist";
constexpr const char* kTableMissing = "Lua table %s does not exist";
constexpr const char* kNotAFunction = "the Lua value cached under %s is not a function";
constexpr const char* kNotATable = "the Lua value cached under %s is not a table";
// Joined with the path by plain concatenation in RequireRef, so unlike the texts above it must not
// hold a %s.
constexpr const char* kRequireMissing = "missing Lua function: ";
constexpr const char* kNewFunctionLog = "new lua function ref name %s, id %d";
constexpr const char* kNewFunctionByRefLog = "new lua function ref id %d";
constexpr const char* kNewTableLog = "new lua table ref name %s, id %d";
constexpr const char* kSetPathBlocked = "cannot set a global path: %s is not a table";
constexpr const char* kPrintTableLine = "%s : %s";
constexpr const char* kBaseMetaWarning = "type %s has no class table; pushed with the metatable of %s";

// Formats in two passes: the first snprintf only measures, the second writes. With kTableMissing
// and the path "a.b" the measured size is 28, the buffer gets 28 characters, and the +1 lets the
// terminator land on the string's own closing slot instead of cutting the last character. The
// format must take exactly one string argument.
std::string FormatPath(const char* format, const std::string& path) {
  const int size = std::snprintf(nullptr, 0, format, path.c_str());
  std::string out(static_cast<std::size_t>(size), '\0');
  std::snprintf(out.data(), out.size() + 1, format, path.c_str());
  return out;
}

// A path with no '.' after its first character names a global.
bool IsGlobalName(const std::string& path) {
  // The last dot is the one the callers split at. "a.b.c" gives 3, so they use the prefix "a.b"
  // and the key "c"; a dot at 0 would leave an empty prefix, so ".x" is looked up whole as a
  // global.
  const std::size_t dot = path.rfind('.');
  return dot == std::string::npos || dot == 0;
}

}  // namespace

// ---- By path -------------------------------------------------------------------------------

template <class T>
std::shared_ptr<T> LuaVm::LookupByPath(const std::string& path, bool logMissing, bool isTable) {
  // Tries three sources in turn: the handle cached under the path, the value Lua finds at the
  // path, and the handle cached under that value's reference number. Only when all of these fail
  // to give a live handle of kind T is a new one made and entered in both caches.
  if (auto named = refsByName_.find(path); named != refsByName_.end()) {
    // A released handle reads as null-like: it is dropped and the path is
    // resolved again rather than reported as a value of the wrong kind.
    if (auto target = named->second.lock(); target && target->IsAlive()) {
      // A live handle of the other kind is an error, not a miss: asking for a table under a path
      // cached as a function throws here instead of resolving the path again.
      auto typed = std::dynamic_pointer_cast<T>(target);
      if (!typed || LuaRef::IsNull(typed.get())) {
        throw LuaError(FormatPath(isTable ? kNotATable : kNotAFunction, path), nullptr, 2);
      }
      // Handing out an existing handle counts one more holder, which the caller gives back with
      // Release. A release still pending for the number is cancelled, since the reference is in
      // use again.
      typed->AddRef();
      RemovePendingRelease(typed->GetReference());
      return typed;
    }
    refsByName_.erase(named);
  }
  // The name cache has just been consulted, so it is bypassed here. On success the value is on top
  // of the stack, where RefValueUnique expects it.
  const bool found = isTable ? PushLuaTable(path, false) : PushLuaFunction(path, false);
  if (!found) {
    // A missing table is logged as a warning, a missing function as a plain message. Either way
    // the caller gets null, so the result has to be tested even when logging is on.
    if (logMissing) {
      if (isTable) {
        LogWarning(FormatPath(kTableMissing, path));
      } else {
        Log(FormatPath(kFunctionMissing, path));
      }
    }
    return nullptr;
  }
  // The number may already have a handle, for example when the same function was first fetched
  // under another path. That handle is then shared and this path becomes a second name for it, so
  // one Lua value does not end up with two handles counting holders separately.
  const std::int32_t reference = RefValueUnique();
  if (auto byId = refsById_.find(reference); byId != refsById_.end()) {
    auto target = byId->second.lock();
    auto typed = std::dynamic_pointer_cast<T>(target);
    if (typed && !LuaRef::IsNull(typed.get()) && typed->IsAlive()) {
      refsByName_[path] = byId->second;
      typed->AddRef();
      RemovePendingRelease(reference);
      return typed;
    }
    // The handle for this number is dead or of another kind, so its entry makes way for the one
    // created below.
    refsById_.erase(byId);
  }
  // A new handle gets no AddRef here, unlike a reused one. Both caches hold it weakly, so the
  // returned pointer is what keeps it alive.
  auto created = std::make_shared<T>(reference, this);
  created->SetName(path);
  refsByName_[path] = created;
  refsById_[reference] = created;
  RemovePendingRelease(reference);
  if (logCollections_) {
    char line[512];
    // snprintf cuts the line at 511 characters, so a very long path shortens the message but
    // cannot overrun the buffer.
    std::snprintf(line, sizeof line, isTable ? kNewTableLog : kNewFunctionLog, path.c_str(), reference);
    Log(line);
  }
  return created;
}

std::shared_ptr<LuaFunctionRef> LuaVm::GetFunction(const std::string& path, bool logMissing) {
  return LookupByPath<LuaFunctionRef>(path, logMissing, false);
}

std::shared_ptr<LuaTableRef> LuaVm::GetTable(const std::string& path, bool logMissing) {
  return LookupByPath<LuaTableRef>(path, logMissing, true);
}

// Returns true with the function on top of the stack. On the uncached route a miss puts the stack
// back to its old height, so callers have nothing to pop after false.
bool LuaVm::PushLuaFunction(const std::string& path, bool useNameCache) {
  if (useNameCache) {
    if (auto named = refsByName_.find(path); named != refsByName_.end()) {
      auto target = named->second.lock();
      if (!target || !target->IsAlive()) {
        // A dead entry is dropped and control falls through to the lookup in Lua below.
        refsByName_.erase(named);
      } else if (auto typed = std::dynamic_pointer_cast<LuaFunctionRef>(target);
                 !typed || LuaRef::IsNull(typed.get())) {
        throw LuaError(FormatPath(kNotAFunction, path), nullptr, 2);
      } else {
        // True means the function is on top, as on the uncached path; a
        // push holds nothing, so no holder is added.
        PushRef(typed.get());
        return true;
      }
    }
  }
  // Remembered so that both outcomes can be expressed relative to the height at entry, however
  // many values the table lookup leaves behind.
  const int top = GetTop();
  if (IsGlobalName(path)) {
    GetGlobal(path.c_str());
    if (IsFunction(-1)) return true;
    SetTop(top);
    return false;
  }
  const std::size_t dot = path.rfind('.');
  // Only the prefix may come from the name cache here, even when the caller turned the cache off
  // for the full path. A live table handle for "a.b" thus saves walking the globals for "a.b.c",
  // but a function cached as "a.b" makes this call throw.
  if (PushLuaTable(path.substr(0, dot), true)) {
    const std::string key = path.substr(dot + 1);
    PushString(std::string_view(key));
    // The raw read skips __index, so a function reachable only through a metatable counts as
    // missing.
    RawGet(-2);
    if (IsFunction(-1)) {
      // Leaves just the function above the old top. With top 3, the table at 4 and the function at
      // 5, Replace(4) pops the function into the table's slot, and SetTop(4) drops whatever else
      // may lie above it.
      Replace(top + 1);
      SetTop(top + 1);
      return true;
    }
  }
  SetTop(top);
  return false;
}

// Uses a live cached handle if allowed, otherwise has the bridge walk the dotted path. This method
// does not reset the stack height after a miss; PushLuaFunction and GetRefByPath do that for
// themselves.
bool LuaVm::PushLuaTable(const std::string& path, bool useNameCache) {
  if (useNameCache) {
    if (auto named = refsByName_.find(path); named != refsByName_.end()) {
      if (auto target = named->second.lock(); target && target->IsAlive()) {
        auto typed = std::dynamic_pointer_cast<LuaTableRef>(target);
        // A live handle of another kind throws, while a dead one is erased and the path is
        // resolved afresh.
        if (!typed || LuaRef::IsNull(typed.get())) throw LuaError(FormatPath(kNotATable, path), nullptr, 2);
        PushRef(typed.get());
        return true;
      }
      refsByName_.erase(named);
    }
  }
  return ::bridge_find_table_path(state_, path.c_str()) != 0;
}

// Gives back a bare registry reference. No handle is made and neither cache learns of it, so no
// holder count stands behind the number. A missing function throws instead of yielding a reference
// to nil.
std::int32_t LuaVm::RequireRef(const std::string& path) {
  if (!PushLuaFunction(path, false)) throw LuaError(kRequireMissing + path);
  return Ref();
}

// Reads a value of any kind without creating a cache entry for the path. A missing parent table
// gives a null variant. The value is converted while it is still on the stack, before the guard
// goes out of scope.
core::Variant LuaVm::GetRefByPath(const std::string& path) {
  LuaTopGuard guard(state_);
  if (IsGlobalName(path)) {
    GetGlobal(path.c_str());
  } else {
    const std::size_t dot = path.rfind('.');
    if (!PushLuaTable(path.substr(0, dot), true)) return nullptr;
    // The view points into path, which outlives the call, so no copy of the key is needed. For
    // "a.b.c" it covers just "c".
    PushString(std::string_view(path).substr(dot + 1));
    RawGet(-2);
  }
  return ToVariant(-1);
}

void LuaVm::SetGlobalPath(const std::string& path, const core::Variant& value) {
  LuaTopGuard guard(state_);
  if (IsGlobalName(path)) {
    PushVariant(value);
    SetGlobal(path.c_str());
    return;
  }
  const std::size_t dot = path.rfind('.');
  const std::string prefix = path.substr(0, dot);
  // luaL_findtable creates missing tables on the way and leaves the last one on the stack, so
  // setting "a.b.c" works even if "a" does not exist yet. A returned value means some part of the
  // prefix holds something other than a table.
  if (auto blocked = FindTable(LuaPseudoIndex::Globals, prefix.c_str(), 1)) {
    // luaL_findtable hands back the rest of the name from the blocked part on.
    const std::string part = blocked->substr(0, blocked->find('.'));
    // Names only the first blocked part. If "a.b" is a number, setting "a.b.c.d" gets back "b.c",
    // which is cut to "b" for the message.
    throw LuaError(FormatPath(kSetPathBlocked, part), nullptr, 2);
  }
  PushString(std::string_view(path).substr(dot + 1));
  PushVariant(value);
  // With key and value pushed, the table found above sits at -3.
  SetTableProtected(-3);
}

// Copies all pairs out first and logs them afterwards, so the walk is finished and disposed before
// any text is formatted.
void LuaVm::PrintTable(const std::string& path) {
  std::shared_ptr<LuaTableRef> table = GetTable(path, true);
  if (!table) return;
  std::shared_ptr<LuaTablePairs> pairs = table->ToDictTable();
  // The view holds the table from here on.
  table->Release();
  // Disposes the view on every way out, including an exception while pairs are read or logged. It
  // is declared before the enumerator and the entries, and locals are destroyed in reverse, so
  // those go before the view is disposed.
  struct DisposeView {
    LuaTablePairs& view;
    ~DisposeView() { view.Dispose(); }
  } disposeView{*pairs};
  LuaTablePairsEnumerator walk = pairs->GetEnumerator();
  std::vector<LuaTablePairsEnumerator::Pair> entries;
  while (walk.MoveNext()) entries.push_back(walk.Current());
  walk.Dispose();
  for (const auto& [key, entry] : entries) {
    char line[1024];
    // Keys and values share one line of at most 1023 characters; longer text is cut.
    std::snprintf(line, sizeof line, kPrintTableLine, key.ToString().c_str(), entry.ToString().c_str());
    Log(line);
  }
}

// The format is passed to FormatPath and so must take exactly one %s, filled with the argument.
void LuaVm::CheckRefNotNull(const LuaRef* ref, const char* format, const std::string& argument) {
  if (LuaRef::IsNull(ref)) throw LuaError(FormatPath(format, argument), nullptr, 2);
}

// ---- By reference ---------------------------------------------------------------------------

std::shared_ptr<LuaRef> LuaVm::TryGetCachedRef(std::int32_t reference) {
  // Looks up a live handle of any kind and never creates one. A hit adds a holder that the caller
  // must release; a dead entry is erased on the way to returning null.
  auto entry = refsById_.find(reference);
  if (entry == refsById_.end()) return nullptr;
  if (auto target = entry->second.lock(); target && target->IsAlive()) {
    target->AddRef();
    return target;
  }
  refsById_.erase(entry);
  return nullptr;
}

template <class T>
std::shared_ptr<T> LuaVm::GetHandleByRef(std::int32_t reference) {
  // Unlike the path lookup, a live handle of another kind does not throw here: it fails the cast
  // and its cache entry is replaced below. A match is reused with one more holder and its pending
  // release cancelled.
  if (auto entry = refsById_.find(reference); entry != refsById_.end()) {
    auto typed = std::dynamic_pointer_cast<T>(entry->second.lock());
    if (typed && typed->IsAlive() && !LuaRef::IsNull(typed.get())) {
      typed->AddRef();
      RemovePendingRelease(reference);
      return typed;
    }
  }
  // The handle gets no name and is not entered in the name cache, so a later lookup by path still
  // resolves through Lua and finds it by its number.
  auto created = std::make_shared<T>(reference, this);
  // Replaces a dead entry or a handle of another kind for the number.
  refsById_[reference] = created;
  if constexpr (std::is_same_v<T, LuaFunctionRef>) {
    if (logCollections_) {
      char line[128];
      std::snprintf(line, sizeof line, kNewFunctionByRefLog, reference);
      Log(line);
    }
  }
  RemovePendingRelease(reference);
  return created;
}

std::shared_ptr<LuaFunctionRef> LuaVm::GetFunctionByRef(std::int32_t reference) {
  return GetHandleByRef<LuaFunctionRef>(reference);
}

std::shared_ptr<LuaTableRef> LuaVm::GetTableRef(std::int32_t reference) { return GetHandleByRef<LuaTableRef>(reference); }

std::shared_ptr<LuaThreadRef> LuaVm::GetThreadRef(std::int32_t reference) {
  return GetHandleByRef<LuaThreadRef>(reference);
}

// Pushes exactly one value in either case, so callers can count on the stack growing by one.
// Pushing does not change the holder count.
void LuaVm::PushRef(const LuaRef* ref) const {
  if (LuaRef::IsNull(ref)) {
    PushNil();
  } else {
    GetRef(ref->GetReference());
  }
}

// ---- Types to metatables ----------------------------------------------------------------------

std::int32_t LuaVm::GetMetaReference(const core::TypeInfo* type) const {
  // -1 means that the type has no metatable of its own. Callers that accept a reference test for
  // more than 0.
  auto it = metatableByType_.find(type);
  return it == metatableByType_.end() ? -1 : it->second;
}

// One step of the climb GetMissMetaReference makes towards a type with a metatable; null ends the
// climb.
const core::TypeInfo* LuaVm::GetBaseType(const core::TypeInfo* type) const {
  if (!type) return nullptr;
  if (type->IsGenericType()) {
    const core::TypeInfo* definition = type->GenericDefinition();
    // A constructed generic first falls back to its open definition if that is known to the VM.
    // The test against the type itself keeps a definition from returning itself, which would make
    // the climb loop forever; it moves on to its base type instead.
    if (definition && definition != type && genericDefinitions_.count(definition)) return definition;
    return type->BaseType();
  }
  // Value types stop at their root and plain static classes stop at once, so the climb does not
  // reach Object through them. GetMissMetaReference then picks Object as its fallback.
  if (type == &core::TypeInfo::ValueTypeRoot()) return nullptr;
  if (type->IsStatic() && type->BaseType() == &core::Object::StaticType()) return nullptr;
  return type->BaseType();
}

// Starts at the base, not at the type itself, so it suits a type whose direct lookup has already
// missed. If C derives from B and only B has a metatable, a call for C returns B's reference.
std::int32_t LuaVm::GetMissMetaReference(const core::TypeInfo* type) {
  const core::TypeInfo* base = GetBaseType(type);
  std::int32_t reference = -1;
  while (base) {
    reference = GetMetaReference(base);
    if (reference > 0) break;
    base = GetBaseType(base);
  }
  // The climb ran out, so Object's metatable stands in. The result can still be -1 if Object has
  // none registered.
  if (!base) {
    base = &core::Object::StaticType();
    reference = GetMetaReference(base);
  }
  // insert reports true only the first time a type is added, which limits the warning to once per
  // type. A null type gets the fallback without a warning.
  if (type && warnedTypes_.insert(type).second) {
    char line[512];
    std::snprintf(line, sizeof line, kBaseMetaWarning, TypeNameUtil::GetTypeName(*type).c_str(),
                  TypeNameUtil::GetTypeName(*base).c_str());
    LogWarning(line);
  }
  return reference;
}

// Boxes each pair of type and value once and keeps the box in the map. Later requests for the same
// pair return the same object instead of a fresh box.
std::shared_ptr<core::Object> LuaVm::GetEnumObject(const core::EnumValue& value) {
  auto& slot = enumValues_[EnumKey{value.type, value.value}];
  if (!slot) slot = core::Box(value);
  return slot;
}

// ---- Static accessors -----------------------------------------------------------------------

std::int32_t LuaVm::GetMetatableRefStatic(lua_State* L, const core::TypeInfo* type) {
  // The static accessors find the VM through the state and give a neutral result if there is none.
  // Here that is -1, the same answer as for a type without a metatable.
  LuaVm* vm = FromState(L);
  return vm ? vm->GetMetaReference(type) : -1;
}

// Climbs to a base type and may log a warning, whereas GetMetatableRefStatic reads only the exact
// type.
std::int32_t LuaVm::GetTypeMetatableStatic(lua_State* L, const core::TypeInfo* type) {
  LuaVm* vm = FromState(L);
  return vm ? vm->GetMissMetaReference(type) : -1;
}

// Returns a C function from GetPreModule, not a registry reference, and null without a VM.
lua_CFunction LuaVm::LookupTypeMetaRefStatic(lua_State* L, const core::TypeInfo* type) {
  LuaVm* vm = FromState(L);
  return vm ? vm->GetPreModule(type) : nullptr;
}

const core::TypeInfo* LuaVm::GetTypeByRefStatic(lua_State* L, std::int32_t reference) {
  LuaVm* vm = FromState(L);
  return vm ? vm->GetTypeByRef(reference) : nullptr;
}

// A handle from here or from the table and thread versions below may be shared. Reuse adds a
// holder, so the caller owes a Release.
std::shared_ptr<LuaFunctionRef> LuaVm::GetFunctionByRefStatic(lua_State* L, std::int32_t reference) {
  LuaVm* vm = FromState(L);
  return vm ? vm->GetFunctionByRef(reference) : nullptr;
}

std::shared_ptr<LuaTableRef> LuaVm::GetTableByRefStatic(lua_State* L, std::int32_t reference) {
  LuaVm* vm = FromState(L);
  return vm ? vm->GetTableRef(reference) : nullptr;
}

std::shared_ptr<LuaThreadRef> LuaVm::GetThreadByRefStatic(lua_State* L, std::int32_t reference) {
  LuaVm* vm = FromState(L);
  return vm ? vm->GetThreadRef(reference) : nullptr;
}

namespace {

// Reference 0 would read the registry's free-list slot: nil stands in.
void PushReference(lua_State* L, std::int32_t reference) {
  // Negative numbers, among them Lua's LUA_REFNIL and LUA_NOREF, take the nil branch too, so
  // exactly one value is pushed for any input.
  if (reference > 0) {
    ::lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
  } else {
    ::lua_pushnil(L);
  }
}

}  // namespace

// Nil without a VM (or before Start, when the slot is 0).
void LuaVm::PushCachedFunction(lua_State* L, std::int32_t LuaVm::*slot) {
  // The member pointer picks which cached reference to read, letting the pushers below share one
  // body and one rule for a missing VM.
  LuaVm* vm = FromState(L);
  PushReference(L, vm ? vm->*slot : 0);
}

void LuaVm::PushBoundsPacker(lua_State* L) { PushCachedFunction(L, &LuaVm::packBounds_); }

void LuaVm::PushBoundsUnpacker(lua_State* L) { PushCachedFunction(L, &LuaVm::unpackBounds_); }

void LuaVm::PushRayPacker(lua_State* L) { PushCachedFunction(L, &LuaVm::packRay_); }

void LuaVm::PushRayUnpacker(lua_State* L) { PushCachedFunction(L, &LuaVm::unpackRay_); }

void LuaVm::PushPackerC(lua_State* L) { PushCachedFunction(L, &LuaVm::packRaycastHit_); }

void LuaVm::PushPackerD(lua_State* L) { PushCachedFunction(L, &LuaVm::packTouch_); }

// Without a VM the fixed metatable accessors from here on return 0, while the lookups by type
// above return -1. A test for more than 0 covers both.
std::int32_t LuaVm::GetArrayMetaRefStatic(lua_State* L) {
  LuaVm* vm = FromState(L);
  return vm ? vm->arrayMetatable_ : 0;
}

std::int32_t LuaVm::GetSystemTypeMetaRefStatic(lua_State* L) {
  LuaVm* vm = FromState(L);
  return vm ? vm->typeMetatable_ : 0;
}

std::int32_t LuaVm::GetCommonMetaRefA(lua_State* L) {
  LuaVm* vm = FromState(L);
  return vm ? vm->outMetatable_ : 0;
}

std::int32_t LuaVm::GetCommonMetaRefB(lua_State* L) {
  LuaVm* vm = FromState(L);
  return vm ? vm->delegateMetatable_ : 0;
}

std::int32_t LuaVm::GetCommonMetaRefC(lua_State* L) {
  LuaVm* vm = FromState(L);
  return vm ? vm->eventMetatable_ : 0;
}

std::int32_t LuaVm::GetCommonMetaRefD(lua_State* L) {
  LuaVm* vm = FromState(L);
  return vm ? vm->enumeratorMetatable_ : 0;
}

// Hands back two things that belong together: the shared box through the out parameter and the
// enum metatable as the result. The out parameter is assigned on both routes, so an object left in
// it by the caller does not survive a missing VM.
std::int32_t LuaVm::GetInternedTypeMetaRef(lua_State* L, const core::EnumValue& value,
                                           std::shared_ptr<core::Object>& interned) {
  LuaVm* vm = FromState(L);
  if (!vm) {
    interned = nullptr;
    return 0;
  }
  interned = vm->GetEnumObject(value);
  return vm->enumMetatable_;
}

const char* LuaVm::ValueTypeTagName(std::int32_t tag) {
  // The leading :: selects the free function; without it the name would resolve to this method,
  // which would call itself without end. A null name is replaced, so the result can go straight
  // into a %s.
  const char* name = ::moon::lua::ValueTypeTagName(tag);
  return name ? name : "unknown";
}

// ---- Pushes of the function handles -------------------------------------------------------------

core::Variant LuaVm::ToVariant(int index) { return LuaStack::ToVarObject(state_, index); }

void LuaVm::PushVariant(const core::Variant& value) { LuaStack::PushVarObject(state_, value); }

void LuaVm::PushUnityObject(const std::shared_ptr<engine::EngineObject>& object) {
  LuaStack::PushUnityObject(state_, object);
}

// The casts recover a shared owner from the bare pointer and drop const, because PushUserData
// takes a mutable Object. Null becomes nil, as there is no object to wrap.
void LuaVm::PushTypeObject(const core::TypeInfo* type) {
  if (!type) {
    PushNil();
    return;
  }
  // Types are made once and shared, so the shared owner exists.
  auto object = std::const_pointer_cast<core::TypeInfo>(
      std::static_pointer_cast<const core::TypeInfo>(type->shared_from_this()));
  PushUserData(object, typeMetatable_);
}

// Pushes the box kept by GetEnumObject, so repeated pushes of one value reuse one object. A value
// without a type has nothing to box and becomes nil.
void LuaVm::PushCachedTypeObject(const core::EnumValue& value) {
  if (!value.type) {
    PushNil();
    return;
  }
  PushUserData(GetEnumObject(value), enumMetatable_);
}

// Arrays share one metatable whatever their element type.
void LuaVm::PushCachedMetaObject(const std::shared_ptr<core::ArrayBase>& array) {
  if (!array) {
    PushNil();
    return;
  }
  PushUserData(array, arrayMetatable_);
}

void LuaVm::PushUserData(const std::shared_ptr<core::Object>& object, std::int32_t metatableRef) {
  LuaStack::PushUserData(state_, object, metatableRef);
}

void LuaVm::PushRay(const engine::Ray& ray) { LuaStack::PushRay(state_, ray); }

void LuaVm::PushBounds(const engine::Bounds& bounds) { LuaStack::PushBounds(state_, bounds); }

void LuaVm::PushRaycastHit(const engine::RaycastHit& hit) { LuaStack::PushRaycastHit(state_, hit); }

void LuaVm::PushTouch(const engine::Touch& touch) { LuaStack::PushTouch(state_, touch); }

// Missing bytes throw here instead of becoming nil as in the object pushes above. The handle is
// tested before its buffer, since Bytes() may not be called through a null pointer.
void LuaVm::PushByteString(const LuaByteString* bytes) {
  if (!bytes || !bytes->Bytes()) throw LuaError("cannot push a missing byte string");
  LuaStack::PushByteString(state_, bytes);
}

// Passes a bare pointer on; the caller's shared pointer keeps the array alive for the length of
// the call.
void LuaVm::PushBytes(const std::shared_ptr<core::Array<std::uint8_t>>& bytes) {
  if (!bytes) throw LuaError("cannot push a missing byte array");
  LuaStack::PushByteArray(state_, bytes.get());
}

void LuaVm::PushNewObject(const std::shared_ptr<core::Object>& object) { LuaStack::PushNewObject(state_, object); }

void LuaVm::PushObjectArg(const std::shared_ptr<core::Object>& object) { LuaStack::PushAliveObject(state_, object); }

// ---- Checks of the function handles ----------------------------------------------------------------

double LuaVm::CheckNumber(int index) { return LuaStack::CheckNumber(state_, index); }

bool LuaVm::CheckBoolean(int index) { return LuaStack::CheckBoolean(state_, index); }

std::optional<std::string> LuaVm::CheckString(int index) { return LuaStack::CheckString(state_, index); }

engine::Vector3 LuaVm::CheckVector3(int index) { return LuaStack::CheckVector3(state_, index); }

engine::Quaternion LuaVm::CheckQuaternion(int index) { return LuaStack::CheckQuaternion(state_, index); }

engine::Vector2 LuaVm::CheckVector2(int index) { return LuaStack::CheckVector2(state_, index); }

engine::Color LuaVm::CheckColor(int index) { return LuaStack::CheckColor(state_, index); }

engine::Vector4 LuaVm::CheckVector4(int index) { return LuaStack::CheckVector4(state_, index); }

engine::Ray LuaVm::CheckRay(int index) { return LuaStack::CheckRay(state_, index); }

engine::Bounds LuaVm::CheckBounds(int index) { return LuaStack::CheckBounds(state_, index); }

engine::LayerMask LuaVm::CheckLayerMask(int index) { return LuaStack::CheckLayerMask(state_, index); }

std::int64_t LuaVm::CheckInt64(int index) { return LuaStack::CheckInt64(state_, index); }

std::uint64_t LuaVm::CheckUInt64(int index) { return LuaApi::bridge_check_uint64(state_, index); }

// Accepts nil as a null delegate and otherwise needs a wrapped object of the delegate type. Both
// error branches count on TypeError not returning, since no value is returned after it.
std::shared_ptr<core::Delegate> LuaVm::CheckDelegate(int index) {
  const std::int32_t objectIndex = LuaApi::RawNetObj(state_, index);
  // -1 means the stack slot does not hold a wrapped object. Nil is sorted out from the real type
  // errors only then, so a proper delegate skips that test.
  if (objectIndex == -1) {
    if (IsNil(index)) return nullptr;
    LuaApi::TypeError(state_, index, "delegate");
  }
  std::shared_ptr<core::Object> object = objects_->GetObject(objectIndex);
  // The index was valid but no object is stored under it, which is treated like nil and not as a
  // type error.
  if (!object) return nullptr;
  if (auto function = std::dynamic_pointer_cast<core::Delegate>(object)) return function;
  // The object exists but is of another class, so its actual type name goes into the error, which
  // the first branch has no object to supply.
  LuaApi::TypeError(state_, index, "delegate", TypeNameUtil::GetTypeName(object->GetType()).c_str());
}

std::shared_ptr<core::Array<char16_t>> LuaVm::CheckCharBuffer(int index) {
  return LuaStack::CheckCharBuffer(state_, index);
}

std::shared_ptr<core::Array<std::uint8_t>> LuaVm::CheckByteBuffer(int index) {
  return LuaStack::CheckByteBuffer(state_, index);
}

std::shared_ptr<core::Object> LuaVm::CheckObject(int index, const core::TypeInfo& type) {
  return LuaStack::CheckObject(state_, index, type);
}

std::shared_ptr<LuaFunctionRef> LuaVm::CheckLuaFunction(int index) { return LuaStack::CheckLuaFunction(state_, index); }

std::shared_ptr<LuaTableRef> LuaVm::CheckLuaTable(int index) { return LuaStack::CheckLuaTable(state_, index); }

std::shared_ptr<LuaThreadRef> LuaVm::CheckLuaThread(int index) { return LuaStack::CheckLuaThread(state_, index); }

}  // namespace moon::lua
