// ResourceUpdateManager as scripts see it: the shared flags and figures, the
// four callbacks (a Lua function set there becomes the callback; reading
// gives it back, or nil for none or one set from C++), the state, the panel
// references of the instance, the URL builders, the local text files and
// the synchronous reads. Names from scripts stay inside the data folder.
#include "resources/bindings/ResourcesBindings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "bindings/Binding.h"
#include "engine/scene/GameObject.h"
#include "core/Variant.h"
#include "lua/runtime/LuaFunctionRef.h"
#include "resources/ResourceUpdateManager.h"

namespace moon::res {
namespace {

using RUM = ResourceUpdateManager;
using FunctionRef = std::shared_ptr<lua::LuaFunctionRef>;

// The variable's address is the template argument, so each shared variable gets its own plain
// function for the binder to take. The value type follows from the pointer: a bool* gives a getter
// that returns bool. The result is a copy, so changing it in a script does not touch the variable.
template <auto* V>
std::remove_pointer_t<decltype(V)> Get() {
  return *V;
}

template <auto* V>
void Set(std::remove_pointer_t<decltype(V)> value) {
  *V = std::move(value);
}

// A handle checked from Lua counts this binding as one holder: the holder
// is given back when the last copy of the callback made from it goes.
struct HeldFunction {
  FunctionRef function;
  // The handle must not be null, because the destructor calls through it unchecked. FromLua and
  // the two check starters test for nil before they make a HeldFunction.
  explicit HeldFunction(FunctionRef f) : function(std::move(f)) {}
  ~HeldFunction() { function->Release(); }
  // A copy would give the same holder back twice, so sharing goes through a shared_ptr to one
  // HeldFunction.
  HeldFunction(const HeldFunction&) = delete;
  HeldFunction& operator=(const HeldFunction&) = delete;
};

// The callback a Lua function became; found again by its type when read.
struct LuaCallback {
  // Copying the callback copies this pointer, not the HeldFunction, so Release runs once however
  // many copies were made.
  std::shared_ptr<HeldFunction> held;
  void operator()() const { held->function->Call(); }
};

// Nil gives an empty callback, which is how a script clears one it set earlier.
RUM::Callback FromLua(FunctionRef function) {
  if (!function) return nullptr;
  return LuaCallback{std::make_shared<HeldFunction>(std::move(function))};
}

core::Variant ToLua(const RUM::Callback& callback) {
  // The target lookup gives null both for an empty callback and for one holding another type, so
  // the two cases read as nil alike.
  const LuaCallback* fromLua = callback.target<LuaCallback>();
  if (!fromLua) return core::Variant();
  // The stored handle itself goes back, cast to the base type that Variant takes, so reading a
  // callback makes no new reference object.
  return core::Variant(std::static_pointer_cast<core::Object>(fromLua->held->function));
}

template <RUM::Callback* V>
core::Variant GetCallback() {
  return ToLua(*V);
}

// Assigning drops the previous callback; if that was its last copy, the Lua function's holder is
// given back at this moment.
template <RUM::Callback* V>
void SetCallback(FunctionRef function) {
  *V = FromLua(std::move(function));
}

// This callback is reached through the manager's accessor functions and not through a variable's
// address, so the templates above do not fit it. The conversions are the same.
core::Variant GetVersionChanged() { return ToLua(RUM::VersionChangedCallback()); }
void SetVersionChanged(FunctionRef function) { RUM::SetVersionChangedCallback(FromLua(std::move(function))); }

// The Lua callback hears (accepted, argument), the argument passed back as it came.
void StartVersionCheckWith(FunctionRef callback, core::Variant argument) {
  // The check still starts when there is no callback; the argument is then dropped, as nobody
  // would hear it.
  if (!callback) return RUM::StartVersionCheck(nullptr);
  auto held = std::make_shared<HeldFunction>(std::move(callback));
  // The lambda owns the held function and a copy of the argument, so both stay alive until the
  // manager lets go of the last copy of it.
  RUM::StartVersionCheck([held, argument](bool accepted) {
    // With a script call of StartVersionCheck(f, 7) and an accepted result, f is called as f(true,
    // 7).
    const core::Variant args[] = {core::Variant(accepted), argument};
    held->function->Invoke(std::span<const core::Variant>(args));
  });
}
// The shorter forms fill in what the script left out. An omitted argument becomes an empty
// Variant, so the function still gets two values, the second one nil.
void StartVersionCheck0() { StartVersionCheckWith(nullptr, core::Variant()); }
void StartVersionCheck1(FunctionRef callback) { StartVersionCheckWith(std::move(callback), core::Variant()); }

// The same convention for the list check: (upToDate, argument).
void StartListCheckWith(FunctionRef callback, core::Variant argument) {
  // Without a function this stays empty and is passed on as it is, so the list check starts either
  // way.
  RUM::ListCheckCallback done;
  if (callback) {
    auto held = std::make_shared<HeldFunction>(std::move(callback));
    done = [held, argument](bool upToDate) {
      const core::Variant args[] = {core::Variant(upToDate), argument};
      held->function->Invoke(std::span<const core::Variant>(args));
    };
  }
  // Unlike the version check, which is static, the list check runs on the shared instance.
  RUM::Instance()->StartListCheck(std::move(done));
}
void StartListCheck0() { StartListCheckWith(nullptr, core::Variant()); }
void StartListCheck1(FunctionRef callback) { StartListCheckWith(std::move(callback), core::Variant()); }

int GetUpdateState() { return RUM::GetUpdateState(); }
void SetUpdateState(int state) {
  // The range is tested before the cast, which would otherwise wrap silently: 256 would become 0
  // and -1 would become 255.
  if (state < 0 || state > 255) throw core::ArgumentOutOfRangeError("an update state is a byte (0 to 255)");
  RUM::SetUpdateState(static_cast<std::uint8_t>(state));
}

std::string VersionPath() { return RUM::GetVersionPath(); }
// The path is turned into a plain string, the form in which scripts pass names and paths around in
// this binding.
std::string LocalPath(std::string name) { return RUM::LocalPath(name).string(); }
std::string BuildAssetUrl(std::string name) { return RUM::BuildAssetUrl(name); }
std::string BuildUrlB(std::string name) { return RUM::BuildUrlB(name); }
std::string BuildUrlC(std::string name) { return RUM::BuildUrlC(name); }
std::string BundleUrl(std::string name) { return RUM::BundleUrl(name); }
std::string StreamingUrl(std::string name) { return RUM::StreamingUrl(name); }
std::string ReadLocalText(std::string name) { return RUM::ReadLocalText(name); }
void WriteLocalText(std::string name, std::string text) { RUM::WriteLocalText(name, text); }
void DeleteLocal(std::string name) { RUM::DeleteLocal(name); }
std::string ReadTextFile(std::string name) { return RUM::ReadTextFile(name); }
std::optional<std::string> LoadTextSync(std::string name, bool inFolder) { return RUM::LoadTextSync(name, inFolder); }
// Bytes reach Lua as a string, which holds any byte.
std::optional<std::string> LoadBytesSync(std::string name, bool inFolder) {
  auto bytes = RUM::LoadBytesSync(name, inFolder);
  // No result and an empty result stay apart: the first returns an empty optional, while zero
  // bytes return an empty string.
  if (!bytes) return std::nullopt;
  // Built from the iterator range and not from a C string, so a zero byte in the middle does not
  // cut the data short.
  return std::string(bytes->begin(), bytes->end());
}
std::string WebPostText(std::string url, std::string body) {
  // The body is copied byte by byte at its full length, so binary data in a Lua string is posted
  // unchanged.
  return RUM::WebPostText(url, std::vector<std::uint8_t>(body.begin(), body.end()));
}

// A Lua requester hears (name, asset or nil, nil).
void LoadAsset(std::string name, std::string keepTag, FunctionRef function) {
  // The handle is passed on directly and not wrapped in a HeldFunction, so this binding does not
  // give its holder back.
  RUM::LoadAsset(name, keepTag, std::move(function), nullptr);
}
std::shared_ptr<engine::EngineObject> LoadResource(std::string path) { return RUM::LoadResource(path); }

}  // namespace

// A property bound with one function is read-only for scripts. That is why updateState is changed
// through SetUpdateState, with its range check, and why preparationRunning and resourcesReady can
// be watched but not set. The panel and label references are instance properties, so a script
// reaches them through Instance. The check starters list their overloads under one name, for calls
// with no argument, a function, or a function and an argument.
void BindResourceUpdateManager(lua::Registrar& registrar) {
  using engine::GameObject;
  bindings::ClassBinder<RUM>(registrar)
      .StaticProperty<&Get<&RUM::scriptConfirmationPending>, &Set<&RUM::scriptConfirmationPending>>(
          "scriptConfirmationPending")
      .StaticProperty<&Get<&RUM::assetConfirmationPending>, &Set<&RUM::assetConfirmationPending>>(
          "assetConfirmationPending")
      .StaticProperty<&Get<&RUM::saveListAfterEachDownload>, &Set<&RUM::saveListAfterEachDownload>>(
          "saveListAfterEachDownload")
      .StaticProperty<&Get<&RUM::bytesToDownload>, &Set<&RUM::bytesToDownload>>("bytesToDownload")
      .StaticProperty<&Get<&RUM::mobileNetworkCheck>, &Set<&RUM::mobileNetworkCheck>>("mobileNetworkCheck")
      .StaticProperty<&Get<&RUM::alwaysAsk>, &Set<&RUM::alwaysAsk>>("alwaysAsk")
      .StaticProperty<&Get<&RUM::confirmationThreshold>, &Set<&RUM::confirmationThreshold>>("confirmationThreshold")
      .StaticProperty<&GetCallback<&RUM::downloadsFailedCallback>, &SetCallback<&RUM::downloadsFailedCallback>>(
          "downloadsFailedCallback")
      .StaticProperty<&GetCallback<&RUM::listFetchFailedCallback>, &SetCallback<&RUM::listFetchFailedCallback>>(
          "listFetchFailedCallback")
      .StaticProperty<&GetCallback<&RUM::stoppedCallback>, &SetCallback<&RUM::stoppedCallback>>("stoppedCallback")
      .StaticProperty<&GetVersionChanged, &SetVersionChanged>("versionChangedCallback")
      .StaticProperty<&RUM::Instance>("Instance")
      .StaticProperty<&RUM::IsUpdateFinished>("updateFinished")
      .StaticProperty<&GetUpdateState>("updateState")
      .StaticProperty<&VersionPath>("versionPath")
      .StaticProperty<&RUM::GetProgress>("progress")
      .StaticProperty<&RUM::GetDownloadProgress>("downloadProgress")
      .Property<&RUM::Reference<&RUM::updatePanel>, &RUM::SetReference<&RUM::updatePanel>>("updatePanel")
      .Property<&RUM::Reference<&RUM::labelA>, &RUM::SetReference<&RUM::labelA>>("labelA")
      .Property<&RUM::Reference<&RUM::labelB>, &RUM::SetReference<&RUM::labelB>>("labelB")
      .Property<&RUM::Reference<&RUM::panelEventHub>, &RUM::SetReference<&RUM::panelEventHub>>("panelEventHub")
      .Property<&RUM::Reference<&RUM::labelC>, &RUM::SetReference<&RUM::labelC>>("labelC")
      .StaticMethod<&SetUpdateState>("SetUpdateState")
      .StaticMethod<&RUM::StartUpdate>("StartUpdate")
      .StaticMethod<&StartVersionCheck0, &StartVersionCheck1, &StartVersionCheckWith>("StartVersionCheck")
      .StaticMethod<&RUM::StartPreparation>("StartPreparation")
      .StaticMethod<&StartListCheck0, &StartListCheck1, &StartListCheckWith>("StartListCheck")
      .StaticProperty<&Get<&RUM::preparationRunning>>("preparationRunning")
      .StaticProperty<&Get<&RUM::resourcesReady>>("resourcesReady")
      .StaticMethod<&BuildUrlB>("BuildUrlB")
      .StaticMethod<&BuildUrlC>("BuildUrlC")
      .StaticMethod<&BuildAssetUrl>("BuildAssetUrl")
      .StaticMethod<&BundleUrl>("BundleUrl")
      .StaticMethod<&LocalPath>("LocalPath")
      .StaticMethod<&StreamingUrl>("StreamingUrl")
      .StaticMethod<&ReadLocalText>("ReadLocalText")
      .StaticMethod<&WriteLocalText>("WriteLocalText")
      .StaticMethod<&DeleteLocal>("DeleteLocal")
      .StaticMethod<&ReadTextFile>("ReadTextFile")
      .StaticMethod<&RUM::WebGetText>("WebGetText")
      .StaticMethod<&WebPostText>("WebPostText")
      .StaticMethod<&LoadTextSync>("LoadTextSync")
      .StaticMethod<&LoadBytesSync>("LoadBytesSync")
      .StaticMethod<&LoadAsset>("LoadAsset")
      .StaticMethod<&RUM::MarkName>("MarkName")
      .StaticMethod<&RUM::LoadTextAsset>("LoadTextAsset")
      .StaticMethod<&RUM::ReadTextAsset>("ReadTextAsset")
      .StaticMethod<&LoadResource>("LoadResource");
}

}  // namespace moon::res
