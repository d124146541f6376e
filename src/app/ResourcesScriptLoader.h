// ResourcesScriptLoader: the script loader of builds that ship their scripts
// as built-in resources. A script is looked for in the persistent script
// folder, then among the resources under kResourcesPrefix, then through the
// search paths as the plain loader does. Scripts are read as plain text, so
// this is the example scenes' loader, never the game's (GameScriptLoader).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "lua/runtime/ScriptLoader.h"

namespace moon::app {

class ResourcesScriptLoader final : public lua::ScriptLoader {
 public:
  // Bundle mode stays off: bundles would hide the resources.
  explicit ResourcesScriptLoader(Passkey key);

  // A new loader, made the process-wide instance.
  static std::shared_ptr<ResourcesScriptLoader> Create() {
    return ScriptLoader::Create<ResourcesScriptLoader>();
  }

  // Folder below the resources folder that holds the scripts.
  static constexpr const char* kResourcesPrefix = "Lua/";

  // The first of ReadFromFolder, ReadFromResources and the plain loader's
  // search-path lookup that has the script; none when none has it.
  std::optional<Bytes> ReadFile(const std::string& name) override;

  // The script file under the persistent script folder, or at the name
  // itself when it is rooted; none when there is no such file.
  static std::optional<Bytes> ReadFromFolder(const std::string& name);
  // The script among the resources; none when there is none. A name that
  // would leave the resources folder is an ArgumentError.
  static std::optional<Bytes> ReadFromResources(const std::string& name);

  // The plain loader's lines for its search paths, then one for the
  // resources; a rooted name unchanged.
  std::string FindFileError(const std::string& name) override;
};

}  // namespace moon::app
