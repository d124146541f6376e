// LuaVm: life cycle, running chunks, protected calls, the per-frame calls
// and the release of references. Registration and lookups are in
// LuaVmRegistration.cpp and LuaVmLookups.cpp.
#include "lua/runtime/LuaVm.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include <luajit.h>

#include "lua/interop/EngineValueTypes.h"
#include "lua/interop/LuaApi.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/LuaStack.h"
#include "lua/runtime/LuaBaseFunctions.h"
#include "lua/runtime/LuaEngineLibs.h"
#include "lua/runtime/LuaLog.h"
#include "lua/runtime/LuaOptions.h"
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaTopGuard.h"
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
constexpr const char* kCollectFormat = "collect lua reference name %s, id %d";
constexpr const char* kCollectQueuedFormat = "collect queued lua reference name %s, id %d";
constexpr const char* kNoName = "null";
constexpr const char* kSearchFilePattern = "?.lua";
constexpr const char* kPackageTable = "package";
constexpr const char* kPackagePathField = "path";
constexpr const char* kLualibVariable = "MOON_LUALIB_DIR";

// Dotted paths of the base script's Bounds, Ray, RaycastHit and Touch
// constructors and readers, in the order the VM takes them.
constexpr const char* kValueTypePaths[6] = {"Bounds.New", "Bounds.Get", "Ray.New",
                                            "Ray.Get",    "RaycastHit.New", "Touch.New"};

std::string Format(const char* format, const char* text, int number) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, text, number);
  return buffer;
}

std::string FormatText(const char* format, const std::string& text) {
  const int size = std::snprintf(nullptr, 0, format, text.c_str());
  std::string out(static_cast<std::size_t>(size), '\0');
  std::snprintf(out.data(), out.size() + 1, format, text.c_str());
  return out;
}

// The error value on top as text, as lua.c reports non-string errors.
std::string ErrorText(lua_State* L) {
  if (auto text = LuaApi::ToString(L, -1)) return *text;
  return std::string("(error object is a ") + LuaApi::TypeName(L, -1) + " value)";
}

// Stands in for the base script's GetLuaValueType until Start caches it, so
// that tables read before then are plain tables instead of a failed call.
int NoValueTypeTag(lua_State* L) {
  lua_pushinteger(L, 0);
  return 1;
}
constexpr int kValueTypeTagSlot = 6;
constexpr int kLoadedSlot = 26;

std::string& LualibSetting() {
  static std::string folder;
  return folder;
}

std::string ExecutableFolder() {
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : exe.parent_path().string();
}

bool IsFolder(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_directory(path, error);
}

}  // namespace

// ---- Life cycle -------------------------------------------------------------------------

LuaVm::LuaVm() {
  objects_ = std::make_unique<ObjectRegistry>([](engine::LogType type, const std::string& line) {
    if (type == engine::LogType::Log) {
      LuaLogger::LuaLog(line);
    } else if (type == engine::LogType::Warning) {
      LuaLogger::LuaLogWarning(line);
    } else {
      LuaLogger::LuaLogError(line);
    }
  });
  pendingReleases_ = std::make_shared<LuaReleaseQueue>();
  reflection_ = std::make_unique<ReflectionModule>();
  if (op_Equality(mainVm_, nullptr)) mainVm_ = this;
  LuaError::InitProjectFolder();
  NewState();
  if (!state_) {
    if (mainVm_ == this) mainVm_ = nullptr;
    throw LuaError(kStateCreateFailed);
  }
  liveVms_.push_back(this);
  try {
    objects_->AttachTo(state_);
    OpenNativeCore();
    // Opening the jit library switches the compiler on; the runtime is an
    // interpreter only.
    luaJIT_setmode(state_, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    PushCFunction(&NoValueTypeTag);
    RawSetI(LUA_REGISTRYINDEX, kValueTypeTagSlot);
    PushTraceback();
    tracebackRef_ = Ref();
    RegisterBaseFunctions();
    OpenBaseLibs();
    SetTop(0);
    auto loader = ScriptLoader::Instance();
    loader_ = loader;
    ImportPackagePath();
    const std::string lualib = LualibFolder();
    if (!lualib.empty()) {
      std::error_code error;
      const auto absolute = std::filesystem::absolute(lualib, error);
      AddSearchPath(error ? lualib : absolute.lexically_normal().string());
    }
  } catch (...) {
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
  liveVms_.erase(std::remove(liveVms_.begin(), liveVms_.end(), this), liveVms_.end());
  if (mainVm_ == this) mainVm_ = nullptr;
}

void LuaVm::RegisterBaseFunctions() { LuaBaseFunctions::Register(state_); }

void LuaVm::ImportPackagePath() {
  LuaTopGuard guard(state_);
  GetGlobal(kPackageTable);
  if (!IsTable(-1)) return;
  GetField(-1, kPackagePathField);
  const std::optional<std::string> path = ToString(-1);
  if (path) {
    auto loader = ScriptLoader::Instance();
    std::size_t start = 0;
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
  SetField(-3, kPackagePathField);
}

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

void LuaVm::SetLualibFolder(std::string folder) { LualibSetting() = std::move(folder); }

void LuaVm::Start() {
  LuaLogger::LuaLog(kStartLine);
  DoFile(kBaseScript);
  CacheValueTypeFunctions();
  LuaEngineLibs::RegisterOutGetters(state_);
  std::int32_t* slots[6] = {&packBounds_, &unpackBounds_, &packRay_, &unpackRay_, &packRaycastHit_, &packTouch_};
  for (int i = 0; i < 6; ++i) {
    if (*slots[i] > 0) Unref(*slots[i]);
    *slots[i] = 0;
    *slots[i] = RequireRef(kValueTypePaths[i]);
  }
  started_ = true;
}

void LuaVm::CacheValueTypeFunctions() {
  const int top = GetTop();
  if (::bridge_cache_lua_types(state_) != 0) {
    std::string message = kCachingFailed + ErrorText(state_);
    SetTop(top);
    throw LuaError(message);
  }
  SetTop(top);
}

void LuaVm::Dispose() {
  if (state_) {
    LuaGC(LUA_GCCOLLECT, 0);
    ProcessPendingReleases();
    for (const auto& [type, reference] : metatableByType_) Unref(reference);
    // Gathered first: each disposal removes its entries from the map.
    std::vector<std::shared_ptr<LuaRef>> live;
    live.reserve(refsById_.size());
    for (const auto& [reference, weak] : refsById_) {
      if (auto ref = weak.lock()) live.push_back(std::move(ref));
    }
    for (const auto& ref : live) ref->Dispose(true);
    for (std::int32_t* slot : {&packBounds_, &unpackBounds_, &packRay_, &unpackRay_, &packRaycastHit_, &packTouch_}) {
      if (*slot > 0) Unref(*slot);
      *slot = 0;
    }
    if (tracebackRef_ > 0) Unref(tracebackRef_);
    tracebackRef_ = 0;
    refsById_.clear();
    refsByName_.clear();
    metatableByType_.clear();
    typeByMetatable_.clear();
    enumValues_.clear();
    preloadByType_.clear();
    genericDefinitions_.clear();
    liveVms_.erase(std::remove(liveVms_.begin(), liveVms_.end(), this), liveVms_.end());
    // Handles dropped from now on, on any thread, queue nothing.
    pendingReleases_->Close();
    pendingDisposals_.clear();
    Close();
    objects_->Dispose();
    objects_.reset();
    warnedTypes_.clear();
    started_ = false;
    LuaLogger::LuaLog(kStopLine);
  }
  if (op_Equality(mainVm_, this)) mainVm_ = nullptr;
  // The loader this VM filled, once, and only while it is still the
  // process-wide one: a later loader (a restart made a new VM) keeps its
  // search paths and bundles.
  if (!loaderDisposed_) {
    loaderDisposed_ = true;
    auto loader = loader_.lock();
    auto current = loader ? ScriptLoader::Instance() : nullptr;
    if (loader && loader == current) loader->Dispose();
  }
}

bool LuaVm::op_Equality(const LuaVm* a, const LuaVm* b) {
  if (a == b) return true;
  if (!a) return b->state_ == nullptr;
  if (!b) return a->state_ == nullptr;
  return a->state_ != nullptr && a->state_ == b->state_;
}

LuaVm* LuaVm::FromState(lua_State* L) {
  LuaVm* main = mainVm_;
  if (main && main->state_ == L) return main;
  if (!L) return main;
  for (LuaVm* vm : liveVms_) {
    if (vm->state_ == L) return vm;
  }
  // A coroutine: its main state names the VM.
  lua_State* root = ::bridge_get_main_state(L);
  if (root && root != L) {
    for (LuaVm* vm : liveVms_) {
      if (vm->state_ == root) return vm;
    }
  }
  return main;
}

// ---- Running Lua ---------------------------------------------------------------------------

LuaVm::Results LuaVm::RunChunk(const char* bytes, std::int32_t length, const std::string& chunkName) {
  const int oldTop = GetTop();
  PushTraceback();
  const int handler = oldTop + 1;
  int status = LoadBuffer(bytes, length, chunkName.c_str());
  if (status == 0) status = ::lua_pcall(state_, 0, LUA_MULTRET, handler);
  if (status != 0) ThrowTopError(oldTop);
  LuaError::SetLastError(state_, nullptr);
  LuaTopGuard guard(state_, oldTop);
  return CollectResults(handler);
}

void LuaVm::ThrowTopError(int oldTop) {
  std::string message = ErrorText(state_);
  SetTop(oldTop);
  throw LuaError(message, TakeErrorFor(state_, message), 2);
}

std::exception_ptr LuaVm::TakeErrorFor(lua_State* L, const std::string& message) {
  std::exception_ptr error = LuaError::TakeLastError(L);
  if (!error) return nullptr;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& reported) {
    const char* text = reported.what();
    if (text && *text && message.find(text) != std::string::npos) return error;
  } catch (...) {
  }
  return nullptr;
}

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
  if (LuaOptions::enableDebugger) {
    if (auto path = loader->FindFile(name); path && !path->empty()) chunkName = *path;
  }
  return RunChunk(reinterpret_cast<const char*>(bytes->data()), static_cast<std::int32_t>(bytes->size()), chunkName);
}

void LuaVm::Require(const std::string& name) {
  const int top = GetTop();
  if (::bridge_require(state_, name.c_str()) != 0) ThrowTopError(top);
  LuaError::SetLastError(state_, nullptr);
  SetTop(top);
}

bool LuaVm::DoFileNative(const std::string& path) {
  const int top = GetTop();
  if (!(LuaApi::luaL_dofile)(state_, path.c_str())) ThrowTopError(top);
  LuaError::SetLastError(state_, nullptr);
  SetTop(top);
  return true;
}

LuaVm::Results LuaVm::Reload(const std::string& name) {
  // The module name goes to require as a value, never into chunk text.
  const int top = GetTop();
  {
    LuaTopGuard guard(state_);
    RawGetI(LUA_REGISTRYINDEX, kLoadedSlot);  // package.loaded
    if (IsTable(-1)) {
      PushString(std::string_view(name));
      PushNil();
      RawSet(-3);
    }
  }
  if (::bridge_require(state_, name.c_str()) != 0) ThrowTopError(top);
  LuaError::SetLastError(state_, nullptr);
  LuaTopGuard guard(state_, top);
  return CollectResults(top);
}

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
  return ScriptLoader::Instance()->RemoveSearchPath(SearchPattern(folder));
}

void LuaVm::ThrowPCallError() {
  std::string message = ErrorText(state_);
  throw LuaError(message, TakeErrorFor(state_, message), 2);
}

LuaVm::Results LuaVm::CollectResults(int oldTop) {
  const int top = GetTop();
  if (top <= oldTop) return std::nullopt;
  std::vector<core::Variant> results;
  results.reserve(static_cast<std::size_t>(top - oldTop));
  for (int i = oldTop + 1; i <= top; ++i) results.push_back(ToVariant(i));
  return results;
}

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
  if (objects_) objects_->SetLogging(on);
}

int LuaVm::ThrowLuaException(std::exception_ptr error) {
  if (LuaError::InstantiateCount() >= 1 || LuaError::SendMessageCount() >= 1) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      return LuaApi::ReportException(state_, e);
    } catch (...) {
      return LuaApi::ReportException(state_, std::runtime_error("unknown C++ exception"));
    }
  }
  std::rethrow_exception(error);
}

int LuaVm::OpenLibs(lua_CFunction opener) { return opener(state_); }

// ---- Per-frame calls ---------------------------------------------------------------------

bool LuaVm::CallUpdate(float deltaTime, float unscaledDeltaTime) {
  if (::bridge_call_update(state_, deltaTime, unscaledDeltaTime) != 0) return true;
  LuaError::SetLastError(state_, nullptr);
  return false;
}

bool LuaVm::CallLateUpdate() {
  if (::bridge_call_late_update(state_) != 0) return true;
  LuaError::SetLastError(state_, nullptr);
  return false;
}

bool LuaVm::CallFixedUpdate(float fixedDeltaTime) {
  if (::bridge_call_fixed_update(state_, fixedDeltaTime) != 0) return true;
  LuaError::SetLastError(state_, nullptr);
  return false;
}

// ---- Releasing references ---------------------------------------------------------------------

void LuaVm::QueueRefRelease(std::shared_ptr<LuaRef> ref) {
  if (LuaRef::IsNull(ref.get())) return;
  pendingDisposals_.push_back(std::move(ref));
}

void LuaVm::CollectRefOrQueue(std::int32_t reference, const std::string& name, bool fromFinalizer) {
  if (fromFinalizer) {
    pendingReleases_->Push(reference, name);
  } else {
    CollectRef(reference, name, false);
  }
}

void LuaVm::CollectRef(std::int32_t reference, const std::string& name, bool fromQueue) {
  if (!state_) return;
  if (fromQueue) {
    if (!name.empty()) {
      auto named = refsByName_.find(name);
      if (named != refsByName_.end() && named->second.expired()) refsByName_.erase(named);
    }
    auto entry = refsById_.find(reference);
    // No entry: nothing of ours holds the number. A live entry: a lookup
    // handed the value out again, and the new handle owns the number now.
    if (entry == refsById_.end() || !entry->second.expired()) return;
    UnrefValueUnique(reference);
    refsById_.erase(entry);
    if (logCollections_) Log(Format(kCollectQueuedFormat, name.empty() ? kNoName : name.c_str(), reference));
    return;
  }
  if (!name.empty()) {
    auto named = refsByName_.find(name);
    if (named != refsByName_.end()) {
      auto target = named->second.lock();
      if (target && target->GetReference() == reference) refsByName_.erase(named);
    }
  }
  UnrefValueUnique(reference);
  refsById_.erase(reference);
  if (logCollections_) Log(Format(kCollectFormat, name.empty() ? kNoName : name.c_str(), reference));
}

void LuaVm::RemovePendingRelease(std::int32_t reference) {
  if (!pendingReleases_->Empty()) pendingReleases_->Remove(reference);
}

std::int32_t LuaVm::ProcessPendingReleases() {
  if (!pendingReleases_->Empty()) {
    // Taken out under the lock and released outside it, so a destructor or
    // log sink that drops a handle meanwhile cannot deadlock; entries queued
    // during the drain are drained too.
    std::int32_t count = 0;
    for (;;) {
      std::vector<LuaReleaseQueue::Entry> batch = pendingReleases_->TakeAll();
      if (batch.empty()) break;
      for (const auto& entry : batch) {
        CollectRef(entry.reference, entry.name, true);
        ++count;
      }
    }
    return count;
  }
  std::vector<std::shared_ptr<LuaRef>> disposals;
  disposals.swap(pendingDisposals_);
  for (const auto& ref : disposals) ref->Release();
  if (objects_) objects_->CollectDelayed();
  return 0;
}

// ---- Logging -----------------------------------------------------------------------------

void LuaVm::Log(const std::string& line) const { LuaLogger::LuaLog(line); }

void LuaVm::LogWarning(const std::string& line) const { LuaLogger::LuaLogWarning(line); }

}  // namespace moon::lua
