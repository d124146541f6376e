/*
 * Keeps loaded assets in a list, with a map from asset name to list position, and answers Lua
 * callbacks from them. A known name is answered within the call; an unknown one goes to
 * ResourceUpdateManager, whose callback returns to OnAssetLoaded, where the map gains its names.
 * The Lua function travels as the first element of the argument array, so both paths end in the
 * same code.
 */
#include "resources/NamedObjectCallbackRegistry.h"

#include "engine/scene/GameObject.h"
#include "resources/ResourceUpdateManager.h"

namespace moon::res {

MOON_DEFINE_TYPE(NamedObjectCallbackRegistry, "", engine::MonoBehaviour, Sealed)

std::shared_ptr<NamedObjectCallbackRegistry> NamedObjectCallbackRegistry::Create(const std::string& name) {
  return engine::GameObject::Create(kObjectPrefix + name)->AddComponent<NamedObjectCallbackRegistry>();
}

void NamedObjectCallbackRegistry::Load(const std::string& assetName, std::shared_ptr<lua::LuaFunctionRef> callback) {
  if (auto it = index_.find(assetName); it != index_.end()) {
    std::shared_ptr<engine::EngineObject> known;
    if (it->second >= 0 && static_cast<std::size_t>(it->second) < objects.size()) known = objects[it->second];
    return OnAssetLoaded(assetName, known, ArgumentsHolding(std::move(callback)));
  }
  // Held weakly, so a pending load does not keep the registry alive; if it is gone or destroyed by
  // then, the callback does nothing.
  std::weak_ptr<NamedObjectCallbackRegistry> self =
      std::static_pointer_cast<NamedObjectCallbackRegistry>(shared_from_this());
  ResourceUpdateManager::LoadAsset(
      assetName, gameObject()->name(),
      AssetLoadedCallback([self](const std::string& name, const std::shared_ptr<engine::EngineObject>& asset,
                                 const LoadArguments& arguments) {
        if (auto registry = self.lock(); registry && !registry->IsDestroyed())
          registry->OnAssetLoaded(name, asset, arguments);
      }),
      ArgumentsHolding(std::move(callback)));
}

void NamedObjectCallbackRegistry::OnAssetLoaded(const std::string& assetName,
                                                const std::shared_ptr<engine::EngineObject>& asset,
                                                const LoadArguments& arguments) {
  // Two requests for one name may both be waiting on the manager; the first answer records the
  // asset and the second finds the name known. Recording comes before the call, so a callback that
  // asks for the same name is served from the list.
  if (!index_.contains(assetName) && asset && !asset->IsDestroyed()) {
    objects.push_back(asset);
    index_.emplace(assetName, static_cast<std::int32_t>(objects.size() - 1));
  }
  if (!arguments || arguments->Length() == 0) return;
  auto function = std::dynamic_pointer_cast<lua::LuaFunctionRef>(arguments->At(0).AsObject());
  if (core::IsNull(function.get())) return;
  auto it = index_.find(assetName);
  // The position can lie past the end after SetObjects has written a shorter list, because that
  // leaves index_ as it was.
  if (it == index_.end() || it->second < 0 || static_cast<std::size_t>(it->second) >= objects.size()) {
    function->Invoke(static_cast<const std::vector<core::Variant>*>(nullptr));
    return;
  }
  const core::Variant args[] = {core::Variant(objects[it->second])};
  function->Invoke(std::span<const core::Variant>(args));
}

std::shared_ptr<core::ArrayBase> NamedObjectCallbackRegistry::GetObjects() const {
  auto list = std::make_shared<core::Array<core::Variant>>(core::TypeOf<engine::EngineObject>(), objects.size());
  for (std::size_t i = 0; i < objects.size(); ++i) list->At(i) = core::Variant(objects[i]);
  return list;
}

void NamedObjectCallbackRegistry::SetObjects(const std::shared_ptr<core::ArrayBase>& list) {
  objects.clear();
  if (!list) return;
  for (std::size_t i = 0; i < list->Length(); ++i)
    objects.push_back(std::dynamic_pointer_cast<engine::EngineObject>(list->GetValue(i).AsObject()));
}

void NamedObjectCallbackRegistry::Clear() {
  objects.clear();
  index_.clear();
  // The object's name is the keep tag its loads were made under; marking it lets PumpLoads drop
  // bundle records that carry it.
  ResourceUpdateManager::MarkName(gameObject()->name());
}

}  // namespace moon::res
