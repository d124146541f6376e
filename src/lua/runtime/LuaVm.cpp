// LuaVm: life cycle, the base registration, running chunks, protected
// calls, the per-frame calls, and the runtime services the state's context
// hands to interop.
#include "lua/runtime/LuaVm.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include <luajit.h>

#include "core/Array.h"
#include "core/Collections.h"
#include "core/Delegate.h"
#include "engine/EngineObject.h"
#include "engine/coroutine/Coroutine.h"
#include "engine/coroutine/IEnumerator.h"
#include "lua/interop/LuaApi.h"
#include "lua/interop/LuaByteString.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/LuaGuard.h"
#include "lua/interop/LuaStackBalance.h"
#include "lua/interop/LuaNamedObject.h"
#include "lua/interop/LuaStack.h"
#include "lua/interop/LuaTopGuard.h"
#include "lua/interop/TypeNameUtil.h"
#include "lua/interop/ValueTypeTag.h"
#include "lua/native/RegistrySlots.h"
#include "lua/runtime/LuaBaseFunctions.h"
#include "lua/runtime/LuaEngineLibs.h"
#include "lua/runtime/LuaFunctionRef.h"
#include "lua/runtime/LuaLog.h"
#include "LuaLogLibrary.h"
#include "lua/runtime/LuaOptions.h"
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaTableRef.h"
#include "lua/runtime/LuaThreadRef.h"
#include "lua/runtime/OutParameterHolder.h"
#include "lua/runtime/ReflectionModule.h"
#include "lua/runtime/ScriptLoader.h"

namespace moon::lua {

namespace {

// Texts of the VM's log lines and errors.
constexpr const char* kStartLine = "LuaVm started";
constexpr const char* kStopLine = "LuaVm stopped";
constexpr const char* kBaseScript = "base";
constexpr const char* kStateCreateFailed = "cannot create a Lua state (out of memory)";
constexpr const char* kScriptNotFound = "cannot open script '%s'";
constexpr const char* kNotRooted = " is not a rooted folder; search paths must be absolute";
constexpr const char* kCheckTopWarning = "Lua stack top is %d, expected 0";
constexpr const char* kCachingFailed = "the base script is incomplete: ";
constexpr const char* kSearchFilePattern = "?.lua";
constexpr const char* kPackageTable = "package";
constexpr const char* kPackagePathField = "path";
constexpr const char* kLualibVariable = "MOON_LUALIB_DIR";

// Dotted paths of the base script's Bounds, Ray, RaycastHit and Touch
// constructors and readers, in the order the VM takes them.
constexpr const char* kValueTypePaths[6] = {"Bounds.New", "Bounds.Get", "Ray.New",
                                            "Ray.Get",    "RaycastHit.New", "Touch.New"};

// Formats in two passes: the first measures, the second writes. "cannot open script '%s'" with
// main measures 25 characters. The format must hold exactly one %s.
std::string FormatText(const char* format, const std::string& text) {
  const int size = std::snprintf(nullptr, 0, format, text.c_str());
  std::string out(static_cast<std::size_t>(size), '\0');
  std::snprintf(out.data(), out.size() + 1, format, text.c_str());
  return out;
}

// The error value on top as text, as lua.c reports non-string errors.
std::string ErrorText(lua_State* L) {
  // Leaves the error value on the stack for the caller to remove. error({}) in a script gives
  // "(error object is a table value)".
  if (auto text = LuaApi::ToString(L, -1)) return *text;
  return std::string("(error object is a ") + LuaApi::TypeName(L, -1) + " value)";
}

// Stands in for the base script's GetLuaValueType until Start caches it, so
// that tables read before then are plain tables instead of a failed call.
int NoValueTypeTag(lua_State* L) {
  lua_pushinteger(L, static_cast<lua_Integer>(ValueTypeTag::None));
  return 1;
}
constexpr int kValueTypeTagSlot = native::kSlotGetLuaValueType;
constexpr int kLoadedSlot = native::kSlotLoaded;

// One setting for the whole process, shared by its VMs and built at the first use, so it does not
// depend on the order of static initialization.
std::string& LualibSetting() {
  static std::string folder;
  return folder;
}

std::string ExecutableFolder() {
  std::error_code error;
  // The error code form gives an empty folder when the link cannot be read, which LualibFolder
  // takes as nothing found.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : exe.parent_path().string();
}

bool IsFolder(const std::string& path) {
  // With an error code an unreadable path counts as no folder instead of throwing.
  std::error_code error;
  return !path.empty() && std::filesystem::is_directory(path, error);
}

constexpr const char* kNullClassName = "null";
constexpr const char* kOutModuleName = "out";

// The class of the null sentinel: scripts see it, no C++ object has it.
const core::TypeInfo& NullObjectType() {
  static const auto type = core::TypeInfo::CreateClass(kNullClassName, "LuaInterface", nullptr, core::TypeFlags::Sealed);
  return *type;
}

template <typename T>
void AddTypeEntry(lua_State* L) {
  // Expects the module table on top. The name and the holder are pushed above it, which puts the
  // table at -3 for the raw set.
  const std::string name = TypeNameUtil::GetPrimitiveTypeName(core::TypeOf<T>());
  ::lua_pushlstring(L, name.data(), name.size());
  LuaStack::PushNewUserData(L, std::make_shared<OutParameterHolder<T>>());
  ::lua_rawset(L, -3);
}

// require "out": one holder per primitive type, keyed by its short name.
int OpenOutModule(lua_State* L) {
  return LuaGuard::Run(L, [L] {
    MOON_LUA_STACK_CHECK(L, 1);
    ::lua_newtable(L);
    AddTypeEntry<std::int32_t>(L);
    AddTypeEntry<std::uint32_t>(L);
    AddTypeEntry<float>(L);
    AddTypeEntry<double>(L);
    AddTypeEntry<std::int64_t>(L);
    AddTypeEntry<std::uint64_t>(L);
    AddTypeEntry<std::uint8_t>(L);
    AddTypeEntry<std::int8_t>(L);
    AddTypeEntry<char16_t>(L);
    AddTypeEntry<std::int16_t>(L);
    AddTypeEntry<std::uint16_t>(L);
    AddTypeEntry<bool>(L);
    return 1;
  });
}

}  // namespace

// ---- Life cycle -------------------------------------------------------------------------

LuaVm::LuaVm() : refs_(*this), registrar_(*this, context_.Types()) {
  // Sorts the registry's lines by severity; any type other than Log and Warning is logged as an
  // error.
  objects_ = std::make_unique<ObjectRegistry>([](engine::LogType type, const std::string& line) {
    if (type == engine::LogType::Log) {
      LuaLogger::LuaLog(line);
    } else if (type == engine::LogType::Warning) {
      LuaLogger::LuaLogWarning(line);
    } else {
      LuaLogger::LuaLogError(line);
    }
  });
  context_.Types().SetWarning([](const std::string& line) { LuaLogger::LuaLogWarning(line); });
  context_.SetObjects(objects_.get());
  context_.SetRuntime(this);
  reflection_ = std::make_unique<ReflectionModule>();
  // The first VM becomes the main one. A main VM whose state is closed counts as null here and is
  // replaced too.
  if (op_Equality(mainVm_, nullptr)) mainVm_ = this;
  LuaError::InitProjectFolder();
  NewState();
  if (!state_) {
    // No destructor runs after this throw, so the static pointer would be left pointing at a dead
    // object.
    if (mainVm_ == this) mainVm_ = nullptr;
    throw LuaError(kStateCreateFailed);
  }
  try {
    OpenNativeCore();
    context_.AttachTo(state_);
    // Opening the jit library switches the compiler on; the runtime is an
    // interpreter only.
    luaJIT_setmode(state_, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    PushCFunction(&NoValueTypeTag);
    RawSetI(LUA_REGISTRYINDEX, kValueTypeTagSlot);
    PushTraceback();
    // Moves the handler from the stack into the registry; Dispose gives the reference back.
    tracebackRef_ = Ref();
    RegisterBaseFunctions();
    OpenBaseLibs();
    // Clears what the registration left behind, so that CheckTop can expect 0 from here on.
    SetTop(0);
    auto loader = ScriptLoader::Instance();
    // Remembered so that Dispose can tell this loader from a later one.
    loader_ = loader;
    ImportPackagePath();
    const std::string lualib = LualibFolder();
    if (!lualib.empty()) {
      std::error_code error;
      const auto absolute = std::filesystem::absolute(lualib, error);
      // SearchPattern refuses relative folders. With /opt/app as the working folder, ./lualib
      // becomes /opt/app/lualib. If that fails, the folder is passed as it is, and a relative one
      // then throws.
      AddSearchPath(error ? lualib : absolute.lexically_normal().string());
    }
  } catch (...) {
    // A constructor that throws gets no destructor call, so the open state and its references are
    // given up here.
    Dispose();
    throw;
  }
}

LuaVm::~LuaVm() {
  try {
    Dispose();
  } catch (...) {
    // A destructor must not throw; Dispose only logs after the state closed.
  }
  // Needed when Dispose threw before it reached its own reset of the pointer.
  if (mainVm_ == this) mainVm_ = nullptr;
}

void LuaVm::RegisterBaseFunctions() { LuaBaseFunctions::Register(state_); }

// Hands the entries of package.path to the script loader and then overwrites the field. The guard
// restores the stack on each return.
void LuaVm::ImportPackagePath() {
  LuaTopGuard guard(state_);
  GetGlobal(kPackageTable);
  if (!IsTable(-1)) return;
  GetField(-1, kPackagePathField);
  const std::optional<std::string> path = ToString(-1);
  if (path) {
    auto loader = ScriptLoader::Instance();
    std::size_t start = 0;
    // The comparison includes the end so that the last part is handled without a closing
    // semicolon. "a/?.lua;b/?.lua" has 15 characters: the parts start at 0 and 8, then start
    // becomes 16 and the loop ends. Empty parts are skipped.
    while (start <= path->size()) {
      std::size_t end = path->find(';', start);
      if (end == std::string::npos) end = path->size();
      std::string part = path->substr(start, end - start);
      if (!part.empty()) {
        std::replace(part.begin(), part.end(), '\\', '/');
        loader->AddSearchPath(part, false);
      }
      start = end + 1;
    }
  }
  // From now on the loader, not Lua's own path, finds scripts.
  PushString("");
  // The stack holds package, its old path and the new value, so the table is at -3.
  SetField(-3, kPackagePathField);
}

// The first hit wins: the folder set by code, the environment variable, then two folders placed
// relative to the executable. The last two must exist; the first two are returned untested. An
// empty result means that no folder is added.
std::string LuaVm::LualibFolder() {
  if (!LualibSetting().empty()) return LualibSetting();
  if (const char* env = std::getenv(kLualibVariable); env && *env) return env;
  const std::string exe = ExecutableFolder();
  if (!exe.empty()) {
    if (IsFolder(exe + "/lualib")) return exe + "/lualib";
    if (IsFolder(exe + "/../share/moonport/lualib")) return exe + "/../share/moonport/lualib";
  }
  return std::string();
}

// The constructor reads the setting, so it must be made before the VM is created; an existing VM
// does not notice a change.
void LuaVm::SetLualibFolder(std::string folder) { LualibSetting() = std::move(folder); }

void LuaVm::Start() {
  LuaLogger::LuaLog(kStartLine);
  // Must run first: the steps below look up functions that the base script defines.
  DoFile(kBaseScript);
  CacheValueTypeFunctions();
  LuaEngineLibs::RegisterOutGetters(state_);
  LuaValueTypeFunctions& functions = context_.ValueTypes();
  // Runs parallel to kValueTypePaths, so both lists must keep the same order. Index 4, for
  // example, stores RaycastHit.New in packRaycastHit.
  std::int32_t* slots[6] = {&functions.packBounds, &functions.unpackBounds,   &functions.packRay,
                            &functions.unpackRay,  &functions.packRaycastHit, &functions.packTouch};
  for (int i = 0; i < 6; ++i) {
    // A repeated Start gives back the old reference. The slot is zeroed before the lookup, so if
    // that throws, Dispose does not release the same number twice.
    if (*slots[i] > 0) Unref(*slots[i]);
    *slots[i] = 0;
    *slots[i] = RequireRef(kValueTypePaths[i]);
  }
  // Reached when all steps succeeded; a Start that throws leaves the flag as it was.
  started_ = true;
}

void LuaVm::CacheValueTypeFunctions() {
  const int top = GetTop();
  if (::bridge_cache_lua_types(state_) != 0) {
    // The text must be read before the top is restored, since the error value lies above it.
    std::string message = kCachingFailed + ErrorText(state_);
    SetTop(top);
    throw LuaError(message);
  }
  SetTop(top);
}

// Takes the VM down in an order that keeps the registry open while references are given back. The
// first block needs a live state; the steps after it run on each call.
void LuaVm::Dispose() {
  if (state_) {
    // A full collection runs finalizers, so it comes before the pending releases are processed.
    LuaGC(LUA_GCCOLLECT, 0);
    ProcessPendingReleases();
    // The numbers are read from the type table, so this must happen before Types().Clear().
    context_.Types().ForEachMetatable([this](std::int32_t reference) { Unref(reference); });
    refs_.DisposeAll();
    LuaValueTypeFunctions& functions = context_.ValueTypes();
    for (std::int32_t* slot : {&functions.packBounds, &functions.unpackBounds, &functions.packRay,
                               &functions.unpackRay, &functions.packRaycastHit, &functions.packTouch}) {
      if (*slot > 0) Unref(*slot);
      *slot = 0;
    }
    if (tracebackRef_ > 0) Unref(tracebackRef_);
    tracebackRef_ = 0;
    context_.Types().Clear();
    // Closing runs the "__gc" of every object userdata: the context and its
    // registry must still be there.
    Close();
    // The context outlives the registry object, so its pointers are cleared before objects_ is
    // destroyed.
    context_.SetObjects(nullptr);
    context_.SetRuntime(nullptr);
    context_.Metatables() = LuaClassMetatables{};
    objects_->Dispose();
    objects_.reset();
    started_ = false;
    LuaLogger::LuaLog(kStopLine);
  }
  if (op_Equality(mainVm_, this)) mainVm_ = nullptr;
  // Every call disposes the loader again, but only the one this VM filled:
  // a later loader (a restart made a new VM with it) keeps its search paths
  // and bundles.
  if (auto loader = loader_.lock()) loader->Dispose();
}

// Treats a VM without a state as equal to null, and two VM objects as equal when they share a live
// state. Two different closed VMs are not equal to each other.
bool LuaVm::op_Equality(const LuaVm* a, const LuaVm* b) {
  if (a == b) return true;
  // b cannot be null here, because two null pointers already matched above.
  if (!a) return b->state_ == nullptr;
  if (!b) return a->state_ == nullptr;
  return a->state_ != nullptr && a->state_ == b->state_;
}

// ---- Base registration ----------------------------------------------------------------------

void LuaVm::OpenBaseLibs() {
  const core::TypeInfo& object = core::Object::StaticType();
  // Modules nest like brackets: the nameless one opened here is closed by the last EndModule
  // below. A missing or extra End would put later classes into the wrong module.
  BeginModule(nullptr);
  BeginModule("System");
  // Registered first because most classes below name it as their base.
  BeginClass(object, nullptr);
  EndClass();
  BeginClass(NullObjectType(), nullptr);
  EndClass();
  BeginClass(core::TypeOf<std::string>(), &object);
  EndClass();
  BeginClass(core::Delegate::StaticType(), &object);
  EndClass();
  BeginClass(core::TypeInfo::EnumRoot(), nullptr);
  EndClass();
  BeginClass(core::ArrayBase::StaticType(), &object);
  EndClass();
  BeginClass(core::TypeInfo::StaticType(), &object);
  EndClass();
  BeginModule("Collections");
  BeginClass(engine::IEnumerator::StaticType(), nullptr);
  EndClass();
  BeginModule("ObjectModel");
  BeginClass(core::Collections::ReadOnlyCollectionDefinition(), &object, "ReadOnlyCollection");
  EndClass();
  EndModule();
  BeginModule("Generic");
  // Generic definitions are given their script name explicitly, so this one is found as
  // System.Collections.Generic.List.
  BeginClass(core::Collections::ListDefinition(), &object, "List");
  EndClass();
  BeginClass(core::Collections::DictionaryDefinition(), &object, "Dictionary");
  EndClass();
  BeginClass(core::Collections::KeyValuePairDefinition(), nullptr, "KeyValuePair");
  EndClass();
  // A module with the name of the outer class holds its nested types, as in
  // System.Collections.Generic.Dictionary.KeyCollection.
  BeginModule("Dictionary");
  BeginClass(core::Collections::KeyCollectionDefinition(), &object, "KeyCollection");
  EndClass();
  BeginClass(core::Collections::ValueCollectionDefinition(), &object, "ValueCollection");
  EndClass();
  // Closes Dictionary, Generic, Collections and System, in that order.
  EndModule();
  EndModule();
  EndModule();
  EndModule();
  BeginModule("LuaInterface");
  BeginPreLoad();
  // Registers the opener without running it; the holders are created when a script requires the
  // module.
  RegFunction(kOutModuleName, &OpenOutModule);
  EndPreLoad();
  BeginClass(LuaNamedObject::StaticType(), &object);
  RegFunction(LuaNamedObject::kNewName, &LuaNamedObject::LuaNew);
  RegFunction(LuaNamedObject::kAddName, &LuaNamedObject::LuaAdd);
  RegFunction(LuaNamedObject::kSubtractName, &LuaNamedObject::LuaSubtract);
  EndClass();
  BeginClass(OutParameterHolderDefinition(), &object, "OutParameterHolder");
  EndClass();
  LuaLogLibrary::Register(state_);
  EndModule();
  BeginModule("UnityEngine");
  BeginClass(engine::EngineObject::StaticType(), &object);
  EndClass();
  BeginClass(engine::Coroutine::StaticType(), nullptr);
  EndClass();
  EndModule();
  EndModule();
  LuaEngineLibs::OpenNoise(state_);
  LuaEngineLibs::OpenLayers(state_);
  ReflectionModule::RegisterFunctions(state_);

  // Turns a missing registration into an error while the VM is being built, instead of leaving an
  // invalid metatable number for later pushes.
  auto required = [this](const core::TypeInfo& type) {
    const std::int32_t reference = GetMetaReference(&type);
    if (reference <= 0) throw LuaError("the base class " + type.FullName() + " did not register");
    return reference;
  };
  LuaClassMetatables& metatables = context_.Metatables();
  // Interop reads these numbers from the context. They belong to this state's registry, so Dispose
  // resets them after closing it.
  metatables.array = required(core::ArrayBase::StaticType());
  metatables.type = required(core::TypeInfo::StaticType());
  metatables.delegate = required(core::Delegate::StaticType());
  metatables.enumeration = required(core::TypeInfo::EnumRoot());
  metatables.enumerator = required(engine::IEnumerator::StaticType());
  metatables.event = required(LuaNamedObject::StaticType());
  metatables.out = required(OutParameterHolderDefinition());
}


// ---- Running Lua ---------------------------------------------------------------------------

LuaVm::Results LuaVm::RunChunk(const char* bytes, std::int32_t length, const std::string& chunkName) {
  const int oldTop = GetTop();
  PushTraceback();
  // The handler sits right below the chunk and stays there after the call. With an old top of 3 it
  // is at 4 and two results are at 5 and 6, so CollectResults starts above 4.
  const int handler = oldTop + 1;
  context_.ClearLastError();
  // A chunk that fails to load skips the call and reports through the same path as a runtime
  // error.
  int status = LoadBuffer(bytes, length, chunkName.c_str());
  if (status == 0) status = ::lua_pcall(state_, 0, LUA_MULTRET, handler);
  if (status != 0) ThrowTopError(oldTop);
  // Set up after the error check, since ThrowTopError restores the top itself. It also covers a
  // conversion that throws.
  LuaTopGuard guard(state_, oldTop);
  return CollectResults(handler);
}

void LuaVm::ThrowTopError(int oldTop) {
  // Expects the error value on top and reads it before the next line cuts it off.
  std::string message = ErrorText(state_);
  SetTop(oldTop);
  throw LuaError(message, context_.TakeLastError(), 2);
}

// Reports failure by its return value and leaves the stack to the caller: the chunk's results on
// true, the error message on false. No traceback handler is used.
bool LuaVm::TryDoString(std::string_view chunk, const std::string& chunkName) {
  if (chunk.size() > static_cast<std::size_t>(LuaApi::MaxLStringLength)) {
    ::lua_pushstring(state_, "the chunk is too long to load");
    return false;
  }
  if (LuaApi::LoadBuffer(state_, chunk.data(), static_cast<std::int32_t>(chunk.size()), chunkName.c_str()) != 0) {
    return false;
  }
  return ::lua_pcall(state_, 0, LUA_MULTRET, 0) == 0;
}

LuaVm::Results LuaVm::DoString(std::string_view chunk, const std::string& chunkName) {
  // The length is narrowed to 32 bits below, so larger chunks are refused first.
  if (chunk.size() > static_cast<std::size_t>(LuaApi::MaxLStringLength)) {
    throw LuaError("the chunk '" + chunkName + "' is too long to load");
  }
  return RunChunk(chunk.data(), static_cast<std::int32_t>(chunk.size()), chunkName);
}

LuaVm::Results LuaVm::DoFile(const std::string& name) {
  auto loader = ScriptLoader::Instance();
  std::optional<ScriptLoader::Bytes> bytes = loader->ReadFile(name);
  if (!bytes) throw LuaError(FormatText(kScriptNotFound, name) + loader->FindFileError(name));
  if (bytes->size() > static_cast<std::size_t>(LuaApi::MaxLStringLength)) {
    throw LuaError("the script '" + name + "' is too long to load");
  }
  std::string chunkName = name;
  // With the debugger on, the chunk is named after the file that was found, and otherwise after
  // the name that was asked for.
  if (LuaOptions::enableDebugger) {
    if (auto path = loader->FindFile(name); path && !path->empty()) chunkName = *path;
  }
  return RunChunk(reinterpret_cast<const char*>(bytes->data()), static_cast<std::int32_t>(bytes->size()), chunkName);
}

void LuaVm::Require(const std::string& name) {
  const int top = GetTop();
  context_.ClearLastError();
  // Nonzero means failure with the error on top. On success the module's value is dropped; Reload
  // returns it.
  if (::bridge_require(state_, name.c_str()) != 0) ThrowTopError(top);
  SetTop(top);
}

bool LuaVm::DoFileNative(const std::string& path) {
  const int top = GetTop();
  context_.ClearLastError();
  // The parentheses keep the luaL_dofile macro from lauxlib.h from expanding. This wrapper returns
  // true on success, and a failure leaves by exception, so the method itself returns nothing but
  // true.
  if (!(LuaApi::luaL_dofile)(state_, path.c_str())) ThrowTopError(top);
  SetTop(top);
  return true;
}

LuaVm::Results LuaVm::Reload(const std::string& name) {
  // The module name goes to require as a value, never into chunk text.
  const int top = GetTop();
  {
    LuaTopGuard guard(state_);
    RawGetI(LUA_REGISTRYINDEX, kLoadedSlot);  // package.loaded
    // Removing the entry makes require run the script again instead of returning the stored value.
    if (IsTable(-1)) {
      PushString(std::string_view(name));
      PushNil();
      RawSet(-3);
    }
  }
  context_.ClearLastError();
  if (::bridge_require(state_, name.c_str()) != 0) ThrowTopError(top);
  LuaTopGuard guard(state_, top);
  // Everything above the old top came from require, so no handler slot is skipped as in RunChunk.
  return CollectResults(top);
}

// Both "/data/lua" and "\data\lua\" become "/data/lua/?.lua". An empty folder or one that starts
// with a drive letter throws.
std::string LuaVm::SearchPattern(const std::string& folder) {
  if (folder.empty() || (folder[0] != '/' && folder[0] != '\\')) throw LuaError(folder + kNotRooted);
  std::string pattern;
  pattern.reserve(256);
  pattern = folder;
  std::replace(pattern.begin(), pattern.end(), '\\', '/');
  if (pattern.back() != '/') pattern.push_back('/');
  pattern.append(kSearchFilePattern);
  return pattern;
}

void LuaVm::AddSearchPath(const std::string& folder) {
  ScriptLoader::Instance()->AddSearchPath(SearchPattern(folder), false);
}

bool LuaVm::RemoveSearchPath(const std::string& folder) {
  // Uses the same pattern as AddSearchPath, so a folder can be removed with or without its final
  // slash.
  return ScriptLoader::Instance()->RemoveSearchPath(SearchPattern(folder));
}

// Unlike ThrowTopError this leaves the stack alone, so the caller has to restore the top.
void LuaVm::ThrowPCallError() {
  std::string message = ErrorText(state_);
  throw LuaError(message, context_.TakeLastError(), 2);
}

// Converts the slots above oldTop without removing them: with an old top of 1 and a top of 3 it
// reads 2 and 3. No values give nullopt, not an empty list.
LuaVm::Results LuaVm::CollectResults(int oldTop) {
  const int top = GetTop();
  if (top <= oldTop) return std::nullopt;
  std::vector<core::Variant> results;
  results.reserve(static_cast<std::size_t>(top - oldTop));
  for (int i = oldTop + 1; i <= top; ++i) results.push_back(ToVariant(i));
  return results;
}

// Reports a wrong top but does not correct it.
bool LuaVm::CheckTop() {
  const int top = GetTop();
  if (top == 0) return true;
  char line[64];
  std::snprintf(line, sizeof line, kCheckTopWarning, top);
  LogWarning(line);
  return false;
}

void LuaVm::SetLogGc(bool on) {
  logCollections_ = on;
  refs_.SetLogging(on);
  // objects_ is null once the VM has been disposed.
  if (objects_) objects_->SetLogging(on);
}

int LuaVm::ThrowLuaException(std::exception_ptr error) {
  // While either count is at least 1 the error is raised inside the Lua state; otherwise it goes
  // on as a C++ exception and the method does not return.
  if (LuaError::InstantiateCount() >= 1 || LuaError::SendMessageCount() >= 1) return LuaGuard::Raise(state_, error);
  std::rethrow_exception(error);
}

// The opener is called as a plain function, so it works on the current stack and its results stay
// there.
int LuaVm::OpenLibs(lua_CFunction opener) { return opener(state_); }

// ---- Per-frame calls ---------------------------------------------------------------------

// The caller takes the last error after a failure: only one reported
// during this call may be there.
bool LuaVm::CallUpdate(float deltaTime, float unscaledDeltaTime) {
  context_.ClearLastError();
  // Nonzero is passed on as true here, whereas bridge_require uses nonzero for failure.
  return ::bridge_call_update(state_, deltaTime, unscaledDeltaTime) != 0;
}

bool LuaVm::CallLateUpdate() {
  context_.ClearLastError();
  return ::bridge_call_late_update(state_) != 0;
}

bool LuaVm::CallFixedUpdate(float fixedDeltaTime) {
  context_.ClearLastError();
  return ::bridge_call_fixed_update(state_, fixedDeltaTime) != 0;
}

// ---- Releasing references ---------------------------------------------------------------------

std::int32_t LuaVm::ProcessPendingReleases() {
  // Queued releases are handled alone. Deferred disposals and delayed objects wait for a call that
  // finds the queue empty, and such a call returns 0.
  if (refs_.HasPendingReleases()) return refs_.DrainReleases();
  refs_.RunDeferredDisposals();
  if (objects_) objects_->CollectDelayed();
  return 0;
}

// ---- Handles and pushes -------------------------------------------------------------------------

void LuaVm::CheckRefNotNull(const LuaRef* ref, const char* format, const std::string& argument) {
  if (!LuaRef::IsNull(ref)) return;
  // The format must take exactly one string; it is measured first and then written, as in
  // FormatText.
  const int size = std::snprintf(nullptr, 0, format, argument.c_str());
  std::string message(static_cast<std::size_t>(size), '\0');
  std::snprintf(message.data(), message.size() + 1, format, argument.c_str());
  throw LuaError(message, nullptr, 2);
}

void LuaVm::PushRef(const LuaRef* ref) const {
  // A null handle still pushes one value, so callers can rely on their relative indexes and pop
  // counts.
  if (LuaRef::IsNull(ref)) {
    PushNil();
  } else {
    GetRef(ref->GetReference());
  }
}

void LuaVm::PushByteString(const LuaByteString* bytes) {
  // A missing buffer is an error here, while PushRef turns a missing handle into nil.
  if (!bytes || !bytes->Bytes()) throw LuaError("cannot push a missing byte string");
  LuaStack::PushByteString(state_, bytes);
}

void LuaVm::PushBytes(const std::shared_ptr<core::Array<std::uint8_t>>& bytes) {
  if (!bytes) throw LuaError("cannot push a missing byte array");
  LuaStack::PushByteArray(state_, bytes.get());
}

const char* LuaVm::ValueTypeTagName(std::int32_t tag) {
  // The member hides the free function of the same name; without the full qualification this would
  // call itself forever.
  const char* name = ::moon::lua::ValueTypeTagName(tag);
  return name ? name : "unknown";
}

// ---- Static accessors by state --------------------------------------------------------------------

std::int32_t LuaVm::GetMetatableRefStatic(lua_State* L, const core::TypeInfo* type) {
  // These accessors start from the state alone. One without a context gives -1 or null, and -1
  // fails the test for a positive reference used elsewhere.
  LuaContext* context = LuaContext::Find(L);
  return context ? context->Types().GetMetaReference(type) : -1;
}

std::int32_t LuaVm::GetTypeMetatableStatic(lua_State* L, const core::TypeInfo* type) {
  LuaContext* context = LuaContext::Find(L);
  return context ? context->Types().GetMissMetaReference(type) : -1;
}

lua_CFunction LuaVm::LookupTypeMetaRefStatic(lua_State* L, const core::TypeInfo* type) {
  LuaContext* context = LuaContext::Find(L);
  // Returns a C function and not a reference number, so null is the value for nothing found.
  return context ? context->Types().GetPreModule(type) : nullptr;
}

const core::TypeInfo* LuaVm::GetTypeByRefStatic(lua_State* L, std::int32_t reference) {
  LuaContext* context = LuaContext::Find(L);
  return context ? context->Types().GetTypeByRef(reference) : nullptr;
}

std::shared_ptr<LuaFunctionRef> LuaVm::GetFunctionByRefStatic(lua_State* L, std::int32_t reference) {
  // Handles belong to a VM, so this and the two accessors below look up the VM instead of the
  // context.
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

// Gives two results: the shared object for the enum value in interned, and the metatable reference
// as the return value. Enum types have one metatable in common. Without a context both are
// cleared.
std::int32_t LuaVm::GetInternedTypeMetaRef(lua_State* L, const core::EnumValue& value,
                                           std::shared_ptr<core::Object>& interned) {
  LuaContext* context = LuaContext::Find(L);
  if (!context) {
    interned = nullptr;
    return 0;
  }
  interned = context->Types().GetEnumObject(value);
  return context->Metatables().enumeration;
}

// ---- Runtime services -----------------------------------------------------------------------------

std::shared_ptr<LuaFunctionRef> LuaVm::FunctionHandle(std::int32_t reference) {
  return refs_.GetFunctionByRef(reference);
}

std::shared_ptr<LuaTableRef> LuaVm::TableHandle(std::int32_t reference) { return refs_.GetTableRef(reference); }

std::shared_ptr<LuaThreadRef> LuaVm::ThreadHandle(std::int32_t reference) { return refs_.GetThreadRef(reference); }

// After a null result the caller must not use the reference number again, since it has already
// been given back.
std::shared_ptr<core::Object> LuaVm::HandleObject(int luaType, std::int32_t reference) {
  switch (luaType) {
    case LUA_TFUNCTION:
      return refs_.GetFunctionByRef(reference);
    case LUA_TTABLE:
      return refs_.GetTableRef(reference);
    case LUA_TTHREAD:
      return refs_.GetThreadRef(reference);
    default:
      // No handle kind: the reference goes back at once.
      UnrefValueUnique(reference);
      return nullptr;
  }
}

// Gives null for an object that is not a Lua handle.
const LuaRef* LuaVm::AsHandle(const core::Object& object) const { return dynamic_cast<const LuaRef*>(&object); }

void LuaVm::PushHandle(lua_State* L, const LuaRef* handle) {
  if (LuaRef::IsNull(handle)) {
    ::lua_pushnil(L);
    return;
  }
  // A reference number means something only in the registry it came from.
  if (const LuaVm* vm = handle->GetVm(); vm && vm->GetState() != ::bridge_get_main_state(L)) {
    throw LuaError("the Lua reference belongs to another Lua state", nullptr, 2);
  }
  ::lua_rawgeti(L, LUA_REGISTRYINDEX, handle->GetReference());
}

const core::TypeInfo& LuaVm::FunctionHandleType() const { return LuaFunctionRef::StaticType(); }

const core::TypeInfo& LuaVm::TableHandleType() const { return LuaTableRef::StaticType(); }

// ---- Logging -----------------------------------------------------------------------------

void LuaVm::Log(const std::string& line) const { LuaLogger::LuaLog(line); }

void LuaVm::LogWarning(const std::string& line) const { LuaLogger::LuaLogWarning(line); }

}  // namespace moon::lua
