// NamedObjectCallbackRegistry: loads assets by name once, through the update
// manager under its own object's name as keep tag, and answers every later
// request for a loaded name at once from its list. A Lua callback hears the
// object, or nothing when it could not be loaded (and the next request for
// that name tries again). Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Array.h"
#include "engine/scene/MonoBehaviour.h"
#include "lua/runtime/LuaFunctionRef.h"
#include "resources/ResourceLoadRequest.h"

namespace moon::res {

class NamedObjectCallbackRegistry final : public engine::MonoBehaviour {
  MOON_OBJECT(NamedObjectCallbackRegistry)

 public:
  // The registry's object is named this prefix followed by the given name.
  static constexpr const char* kObjectPrefix = "NamedObjects:";

  // A new object carrying a new registry.
  static std::shared_ptr<NamedObjectCallbackRegistry> Create(const std::string& name);

  // Answers `callback` (may be null) with the object loaded under the name.
  void Load(const std::string& assetName, std::shared_ptr<lua::LuaFunctionRef> callback);
  // Records a live asset under a name not yet known, then calls the
  // argument array's first element, a Lua function, with what is recorded.
  void OnAssetLoaded(const std::string& assetName, const std::shared_ptr<engine::EngineObject>& asset,
                     const LoadArguments& arguments);
  // Forgets every object and lets the manager release the bundles kept
  // for this registry.
  void Clear();

  // In the order the names were first loaded; positions are never reused.
  std::vector<std::shared_ptr<engine::EngineObject>> objects;

  // The list as scripts read and write it: an array of engine objects (an
  // element that is none stays a null entry); writing keeps the name index.
  std::shared_ptr<core::ArrayBase> GetObjects() const;
  void SetObjects(const std::shared_ptr<core::ArrayBase>& list);

 private:
  std::unordered_map<std::string, std::int32_t> index_;
};

}  // namespace moon::res
