// GameObject: an entity in the scene: a name, a layer, a tag, an active
// flag, a Transform and the components attached to it. Created with Create,
// owned by the running player's world until destroyed.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/Variant.h"
#include "engine/EngineObject.h"
#include "engine/scene/MessageHandlers.h"
#include "engine/scene/Component.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Transform.h"

namespace moon::engine {

class GameObject final : public EngineObject {
  MOON_OBJECT(GameObject)

 private:
  struct Key {};

 public:
  // A new active object at the root of the active scene. Needs a running
  // player (InvalidOperationError otherwise).
  static std::shared_ptr<GameObject> Create(std::string name = "New Game Object");
  // An object kept as an asset (a loaded prefab and its children): in no
  // scene and never active in the hierarchy, so its behaviours hear
  // nothing; Instantiate makes live copies of it.
  static std::shared_ptr<GameObject> CreateAsset(std::string name);
  bool isAsset() const { return asset_; }
  // The active flag of an object still being built (asset or copy): no
  // message is sent.
  void SetActiveSelfQuietly(bool value) { activeSelf_ = value; }
  GameObject(Key, std::string name);
  ~GameObject() override;

  // Renames the object and its components, which share its name.
  void SetName(std::string name);

  std::shared_ptr<Transform> transform() const;
  Transform& transformRef() const { return *transform_; }

  int layer() const { return layer_; }
  // Layers 0..31; anything else is an ArgumentOutOfRangeError.
  void SetLayer(int layer);
  const std::string& tag() const { return tag_; }
  void SetTag(std::string tag) { tag_ = std::move(tag); }
  bool CompareTag(std::string_view tag) const { return tag_ == tag; }

  bool activeSelf() const { return activeSelf_; }
  // Active itself and every ancestor active.
  bool activeInHierarchy() const;
  // Activating sends Awake/OnEnable to the behaviours that become active,
  // deactivating sends OnDisable and stops their coroutines.
  void SetActive(bool value);

  Scene scene() const;
  // Every attached component (destroyed ones until the end of the frame).
  const std::vector<std::shared_ptr<Component>>& components() const { return components_; }

  // Attaches a new T (a Component) constructed from `args`. On an active
  // object a behaviour is awoken and enabled at once. A second Transform or
  // a destroyed object is an InvalidOperationError.
  template <typename T, typename... Args>
  std::shared_ptr<T> AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>, "AddComponent needs a Component type");
    static_assert(!std::is_same_v<T, Transform>, "every GameObject has exactly one Transform");
    auto component = std::make_shared<T>(std::forward<Args>(args)...);
    Attach(component);
    return component;
  }

  // First component of type T (or derived), in attachment order.
  template <typename T>
  std::shared_ptr<T> GetComponent() const {
    for (const auto& c : components_)
      if (!c->IsDestroyed())
        if (auto t = std::dynamic_pointer_cast<T>(c)) return t;
    return nullptr;
  }
  template <typename T>
  std::vector<std::shared_ptr<T>> GetComponents() const {
    std::vector<std::shared_ptr<T>> out;
    for (const auto& c : components_)
      if (!c->IsDestroyed())
        if (auto t = std::dynamic_pointer_cast<T>(c)) out.push_back(std::move(t));
    return out;
  }
  // Searches this object, then its descendants depth first. Inactive objects
  // are skipped unless asked for.
  template <typename T>
  std::shared_ptr<T> GetComponentInChildren(bool includeInactive = false) const {
    std::shared_ptr<T> found;
    VisitSubtree(includeInactive, [&found](const GameObject& go) {
      found = go.GetComponent<T>();
      return found == nullptr;
    });
    return found;
  }
  template <typename T>
  std::vector<std::shared_ptr<T>> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<std::shared_ptr<T>> out;
    VisitSubtree(includeInactive, [&out](const GameObject& go) {
      for (auto& t : go.GetComponents<T>()) out.push_back(std::move(t));
      return true;
    });
    return out;
  }
  // This object and its descendants, pre-order, inactive ones included.
  void CollectSubtree(std::vector<const GameObject*>& out) const {
    VisitSubtree(true, [&out](const GameObject& go) {
      out.push_back(&go);
      return true;
    });
  }
  // Searches this object, then its ancestors.
  template <typename T>
  std::shared_ptr<T> GetComponentInParent() const {
    for (const Transform* t = transform_.get(); t != nullptr; t = t->parent_) {
      GameObject* go = t->gameObjectRaw();
      if (go == nullptr) continue;
      if (auto found = go->GetComponent<T>()) return found;
    }
    return nullptr;
  }

  // By-name messages: calls the handler named `method` (MessageHandlers.h)
  // on every MonoBehaviour of this object, enabled or not, with `value` as
  // its argument. SendMessage reaches this object, BroadcastMessage this
  // object and its descendants, SendMessageUpwards this object and its
  // ancestors; inactive objects and behaviours being destroyed hear
  // nothing. An exception from a handler is logged and the others still
  // run. With RequireReceiver, an error is logged when nothing handled it.
  void SendMessage(std::string_view method, SendMessageOptions options = SendMessageOptions::RequireReceiver);
  void SendMessage(std::string_view method, const core::Variant& value,
                   SendMessageOptions options = SendMessageOptions::RequireReceiver);
  void BroadcastMessage(std::string_view method, SendMessageOptions options = SendMessageOptions::RequireReceiver);
  void BroadcastMessage(std::string_view method, const core::Variant& value,
                        SendMessageOptions options = SendMessageOptions::RequireReceiver);
  void SendMessageUpwards(std::string_view method, SendMessageOptions options = SendMessageOptions::RequireReceiver);
  void SendMessageUpwards(std::string_view method, const core::Variant& value,
                          SendMessageOptions options = SendMessageOptions::RequireReceiver);

  // The first active object with this name, in creation order; a name with
  // '/' is a path from a root object ("/a/b" insists that a is a root).
  static std::shared_ptr<GameObject> Find(std::string_view name);
  // The first active object with this tag.
  static std::shared_ptr<GameObject> FindWithTag(std::string_view tag);

 private:
  friend class World;
  friend class Transform;
  friend class PrefabFormat;

  void Attach(const std::shared_ptr<Component>& component);
  enum class Reach { Self, Descendants, Ancestors };
  void SendByName(Reach reach, std::string_view method, const core::Variant* value, SendMessageOptions options);
  // True when a behaviour of this object has a handler for `method`.
  bool DeliverByName(std::string_view method, const core::Variant* value);
  void ReplaceTransform(const std::shared_ptr<Transform>& t);
  // Calls `visit` for this object and its descendants, pre-order, until it
  // returns false.
  template <typename F>
  bool VisitSubtree(bool includeInactive, F&& visit) const {
    if (!includeInactive && !activeInHierarchy()) return true;
    if (!visit(*this)) return false;
    for (const Transform* child : transform_->children_) {
      GameObject* go = child->gameObjectRaw();
      if (go != nullptr && !go->VisitSubtree(includeInactive, visit)) return false;
    }
    return true;
  }

  std::shared_ptr<Transform> transform_;
  std::vector<std::shared_ptr<Component>> components_;
  int layer_ = 0;
  std::string tag_ = "Untagged";
  bool activeSelf_ = true;
  // Scene of a root object; children belong to their root's scene.
  int sceneHandle_ = 0;
  bool pendingDestroy_ = false;
  bool asset_ = false;
  // An asset root owns its asset descendants: no world holds them.
  std::vector<std::shared_ptr<GameObject>> assetParts_;
};

template <typename T>
std::shared_ptr<T> Component::GetComponent() const {
  return gameObject_ ? gameObject_->GetComponent<T>() : nullptr;
}
template <typename T>
std::vector<std::shared_ptr<T>> Component::GetComponents() const {
  return gameObject_ ? gameObject_->GetComponents<T>() : std::vector<std::shared_ptr<T>>{};
}
template <typename T>
std::shared_ptr<T> Component::GetComponentInChildren(bool includeInactive) const {
  return gameObject_ ? gameObject_->GetComponentInChildren<T>(includeInactive) : nullptr;
}
template <typename T>
std::vector<std::shared_ptr<T>> Component::GetComponentsInChildren(bool includeInactive) const {
  return gameObject_ ? gameObject_->GetComponentsInChildren<T>(includeInactive) : std::vector<std::shared_ptr<T>>{};
}
template <typename T>
std::shared_ptr<T> Component::GetComponentInParent() const {
  return gameObject_ ? gameObject_->GetComponentInParent<T>() : nullptr;
}

}  // namespace moon::engine
