// ScriptLoader: turns a script name ("ui/main/login", with or without ".lua")
// into the script's bytes, from the first file an ordered list of search
// patterns produces, or in bundle mode from a text asset of a registered
// asset bundle. One loader at a time is the process-wide instance.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace moon::engine {
class AssetBundle;
}

namespace moon::lua {

class ScriptLoader {
 protected:
  // Only Create can make one, so every loader is owned by a shared_ptr and
  // becomes the instance as it is built; subclass constructors take it first.
  class Passkey {
    friend class ScriptLoader;
    Passkey() = default;
  };

 public:
  using Bytes = std::vector<std::uint8_t>;

  // Appended to a name that lacks it; four characters, as the suffix tests
  // rely on.
  static constexpr std::string_view kScriptSuffix = ".lua";
  // Stands for the script name in a search path ("/data/lua/?.lua").
  static constexpr std::string_view kNamePlaceholder = "?";
  // Follows the script suffix in a bundle's asset names ("login.lua.bytes").
  static constexpr std::string_view kAssetSuffix = ".bytes";
  // Key of the bundle that holds top-level scripts; a directory's bundle adds
  // the separator and the directory ("lua_ui_main").
  static constexpr std::string_view kBundlePrefix = "lua";
  static constexpr std::string_view kBundleSeparator = "_";
  // Start of GetPackagePath: the working folder, as Lua's own default path.
  static constexpr std::string_view kPackagePathPrefix = "./?.lua;";

  explicit ScriptLoader(Passkey);
  virtual ~ScriptLoader();

  ScriptLoader(const ScriptLoader&) = delete;
  ScriptLoader& operator=(const ScriptLoader&) = delete;

  // Builds a loader of type T (ScriptLoader or a subclass whose constructor
  // takes a Passkey first) and makes it the instance. The instance slot holds
  // a shared_ptr, so a loader nobody else keeps lives until it is replaced or
  // disposed.
  template <class T = ScriptLoader, class... Args>
  static std::shared_ptr<T> Create(Args&&... args) {
    static_assert(std::is_base_of_v<ScriptLoader, T>, "T must derive from ScriptLoader");
    auto loader = std::make_shared<T>(Passkey{}, std::forward<Args>(args)...);
    SetInstance(loader);
    return loader;
  }

  // The instance; makes a plain file-mode loader when there is none.
  static std::shared_ptr<ScriptLoader> Instance();
  // Replaces the instance; null leaves none.
  static void SetInstance(std::shared_ptr<ScriptLoader> loader);

  // The platform folder name of the runtime options.
  static const std::string& ConfiguredText();

  bool bundleMode() const { return bundleMode_; }
  void SetBundleMode(bool on) { bundleMode_ = on; }

  // False when an equal path is already listed; else inserts it at the front
  // or the back. Paths are taken as given: the caller checks and normalises.
  bool AddSearchPath(const std::string& path, bool front);
  // Removes the first equal entry; false when there is none.
  bool RemoveSearchPath(const std::string& path);
  // kPackagePathPrefix, then every search path followed by ';'.
  std::string GetPackagePath() const;

  // Registers a bundle under a key, replacing an earlier one.
  void AddBundle(const std::string& name, std::shared_ptr<engine::AssetBundle> bundle);

  // Full path of the script file, or nullopt when no search path produces an
  // existing file. "" gives ""; a rooted name gets the suffix and no
  // existence test.
  std::optional<std::string> FindFile(const std::string& name) const;
  // The script's bytes (from a bundle in bundle mode), or nullopt when it is
  // missing. Errors reading an existing file throw IoError.
  virtual std::optional<Bytes> ReadFile(const std::string& name);
  // The script's bytes from the bundle of its directory, or nullopt.
  std::optional<Bytes> ReadFromBundle(const std::string& name);
  // One line per place the script was looked for, for not-found errors.
  virtual std::string FindFileError(const std::string& name);

  // When there is an instance: drops it if it is this loader, clears the
  // search paths and unloads every registered bundle with all objects loaded
  // from it. With no instance it does nothing.
  virtual void Dispose();

 private:
  // The bundle key and asset name ReadFromBundle uses for a script name.
  static std::pair<std::string, std::string> BundleLocation(std::string_view name);
  static std::shared_ptr<ScriptLoader>& InstanceSlot();

  bool bundleMode_ = false;
  std::vector<std::string> searchPaths_;
  std::map<std::string, std::shared_ptr<engine::AssetBundle>, std::less<>> bundles_;
};

}  // namespace moon::lua
