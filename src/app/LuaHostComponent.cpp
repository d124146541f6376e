/*
 * Brings up one Lua machine per host component and takes it down again. Awake publishes the host
 * and runs Init, whose virtual steps go from loader and machine through libraries and bindings to
 * the scripts, so a derived host can replace a step without changing the order. The host owns the
 * machine, while the looper on the same game object only borrows a raw pointer to it. That is why
 * teardown removes the looper before the machine is disposed. Errors in the main script or its
 * start function propagate out of Awake; the debugger chunk is run through a Try call instead.
 */
#include "app/LuaHostComponent.h"

#include <cstdio>
#include <filesystem>

#include "app/bindings/AppBindings.h"
#include "bindings/Binder.h"
#include "core/Exception.h"
#include "engine/scene/GameObject.h"
#include "lua/interop/LuaApi.h"
#include "lua/interop/LuaError.h"
#include "lua/runtime/LuaCoroutineSupport.h"
#include "lua/runtime/LuaLog.h"
#include "lua/runtime/LuaOptions.h"
#include "lua/runtime/LuaRef.h"

namespace moon::app {

MOON_DEFINE_TYPE(LuaHostComponent, "", engine::MonoBehaviour)

namespace {

// The native libraries every host opens: "sproto.core", "lpeg", "struct".
constexpr lua_CFunction kNativeLibraries[] = {lua::LuaApi::luaopen_sproto_core, lua::LuaApi::luaopen_lpeg,
                                              lua::LuaApi::luaopen_struct};

// `text` as a Lua string literal that reads back as the same bytes.
std::string QuotedLua(const std::string& text) {
  // Control bytes always get three decimal digits, so a digit that follows in the text is not read
  // as part of the escape: byte 10 followed by '5' becomes \0105, which Lua reads as \010 and then
  // 5. Bytes from 0x80 up pass through unchanged.
  std::string out = "\"";
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\%03u", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

bool IsFolder(const std::string& path) {
  // The overload with an error code makes a missing or unreadable path come out as false instead
  // of throwing.
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

}  // namespace

LuaHostComponent::~LuaHostComponent() {
  // A machine closed behind the host's back was never torn down; the looper
  // must not keep a pointer to it once it is freed.
  if (looper_ && looper_->vm() == vm_.get()) looper_->SetVm(nullptr);
}

std::shared_ptr<LuaHostComponent> LuaHostComponent::Instance() { return instance_.lock(); }

// The host keeps ownership of the returned pointer. It can be null while a host exists, because
// Awake publishes the host before Init has made the machine.
lua::LuaVm* LuaHostComponent::GetMainVm() {
  std::shared_ptr<LuaHostComponent> host = Instance();
  if (!host) throw core::NullReferenceError(kNoInstance);
  return host->vm_.get();
}

// ---- Start-up ----------------------------------------------------------------------------

void LuaHostComponent::Awake() {
  instance_ = std::static_pointer_cast<LuaHostComponent>(shared_from_this());
  Init();
}

void LuaHostComponent::Init() {
  // The returned loader is dropped here; the call is made so that the singleton exists before any
  // script is loaded.
  CreateLoader();
  vm_ = std::make_unique<lua::LuaVm>();
  OpenLibs();
  // Opening libraries leaves values on the stack, as does the debugger chunk. Binding starts from
  // an empty one.
  vm_->SetTop(0);
  Bind();
  LoadScripts();
}

std::shared_ptr<lua::ScriptLoader> LuaHostComponent::CreateLoader() { return lua::ScriptLoader::Instance(); }

void LuaHostComponent::OpenLibs() {
  for (lua_CFunction opener : kNativeLibraries) vm_->OpenLibs(opener);
  if (lua::LuaOptions::openSocketLibrary) OpenSocketLibrary();
  if (lua::LuaOptions::enableDebugger) OpenDebugger(debuggerAddress);
}

void LuaHostComponent::OpenSocketLibrary() {
  // Setting the option records that the preloads are registered, so OpenDebugger does not register
  // them again after OpenLibs has done so.
  lua::LuaOptions::openSocketLibrary = true;
  vm_->BeginPreLoad();
  vm_->RegFunction<&LuaHostComponent::OpenSocketCore>(kSocketCoreModule);
  vm_->RegFunction<&LuaHostComponent::OpenMimeCore>(kMimeCoreModule);
  vm_->EndPreLoad();
}

int LuaHostComponent::OpenSocketCore(lua_State* L) { return lua::LuaApi::luaopen_socket_core(L); }

int LuaHostComponent::OpenMimeCore(lua_State* L) { return lua::LuaApi::luaopen_mime_core(L); }

void LuaHostComponent::OpenCJson() {
  // The table sits just below each library that is opened next, which is why both stores use index
  // -2. Each store pops its library and leaves the table on top for the following one.
  vm_->GetRegistryField(kLoadedTable);
  vm_->OpenLibs(lua::LuaApi::luaopen_cjson);
  vm_->SetField(-2, kJsonModule);
  vm_->OpenLibs(lua::LuaApi::luaopen_cjson_safe);
  vm_->SetField(-2, kSafeJsonModule);
}

void LuaHostComponent::OpenDebugger(const std::string& address) {
  const std::string& folder = lua::LuaOptions::debuggerFolder();
  if (!IsFolder(folder)) {
    lua::LuaLogger::LuaLogWarning(kMissingDebuggerWarning);
    return;
  }
  if (!lua::LuaOptions::openSocketLibrary) OpenSocketLibrary();
  if (!folder.empty()) vm_->AddSearchPath(folder);
  const std::string quoted = QuotedLua(address);
  // The first call only measures, and the second writes. For the default address the chunk has 44
  // characters, so the second call is allowed 45 bytes and its terminator falls on the string's
  // own closing null.
  const int size = std::snprintf(nullptr, 0, kDebuggerStartChunk, quoted.c_str());
  std::string chunk(static_cast<std::size_t>(size), '\0');
  std::snprintf(chunk.data(), chunk.size() + 1, kDebuggerStartChunk, quoted.c_str());
  // Whatever the chunk did is left on the stack for Init's reset: a missing
  // or failing debugger does not stop the host.
  vm_->TryDoString(chunk, kDebuggerChunkName);
}

void LuaHostComponent::Bind() {
  bindings::Binder::Bind(*vm_);
  BindApp(vm_->GetRegistrar());
  lua::LuaCoroutineSupport::Register(*vm_, std::static_pointer_cast<engine::MonoBehaviour>(shared_from_this()));
}

void LuaHostComponent::LoadScripts() { StartMain(); }

void LuaHostComponent::StartMain() {
  // The looper is attached before the main script runs, so the script's own code already executes
  // with the looper in place.
  vm_->Start();
  AttachLooper();
  RunMain();
}

void LuaHostComponent::AttachLooper() {
  looper_ = gameObject()->AddComponent<LuaUpdateLooper>();
  looper_->SetVm(vm_.get());
}

void LuaHostComponent::RunMain() {
  vm_->DoFile(kMainScript);
  // The lookup has to follow DoFile, since running the script is what defines the function. A
  // script without it is accepted, which is why Destroy tests for null before releasing; a missing
  // start function makes CallMain throw.
  keptFunction_ = vm_->GetFunction(kKeptFunction, true);
  CallMain();
}

void LuaHostComponent::CallMain() {
  std::shared_ptr<lua::LuaFunctionRef> main = vm_->GetFunction(kStartFunction, true);
  if (lua::LuaRef::IsNull(main.get())) {
    char message[160];
    std::snprintf(message, sizeof message, kMissingStartFunction, kStartFunction);
    throw lua::LuaError(message);
  }
  // The lookup's holder goes back however the call ends.
  struct Holder {
    lua::LuaFunctionRef& ref;
    ~Holder() { ref.Release(); }
  } holder{*main};
  main->Call();
}

// ---- Teardown ----------------------------------------------------------------------------

void LuaHostComponent::OnDestroy() { Destroy(); }

void LuaHostComponent::OnApplicationQuit() { Destroy(); }

void LuaHostComponent::Destroy() {
  if (lua::LuaVm::op_Equality(vm_.get(), nullptr)) return;
  // Taking the machine out of the member first makes a second call return at the check above, as
  // when quit is followed by OnDestroy. The local keeps the machine alive while the function
  // reference and the looper let go of it.
  std::unique_ptr<lua::LuaVm> machine = std::move(vm_);
  if (!lua::LuaRef::Equals(keptFunction_.get(), nullptr)) keptFunction_->Release();
  keptFunction_ = nullptr;
  if (looper_ && !looper_->IsDestroyed()) {
    looper_->Destroy();
    looper_ = nullptr;
  }
  machine->Dispose();
  // Only this host's own registration goes; a host that woke up later stays.
  if (Instance().get() == this) instance_.reset();
}

}  // namespace moon::app
