// Component: a part attached to one game object. It lives as long as its
// object unless destroyed on its own; once destroyed it equals null and no
// longer reaches its object.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Variant.h"
#include "engine/EngineObject.h"
#include "engine/scene/MessageHandlers.h"

namespace moon::engine {

class GameObject;
class Transform;

class Component : public EngineObject {
  MOON_OBJECT(Component)

 public:
  ~Component() override;

  // The object this component is attached to; none once destroyed.
  std::shared_ptr<GameObject> gameObject() const;
  std::shared_ptr<Transform> transform() const;
  const std::string& tag() const;
  bool CompareTag(std::string_view tag) const;

  // The by-name messages of its object (GameObject.h); a destroyed
  // component is a NullReferenceError.
  void SendMessage(std::string_view method, SendMessageOptions options = SendMessageOptions::RequireReceiver);
  void SendMessage(std::string_view method, const core::Variant& value,
                   SendMessageOptions options = SendMessageOptions::RequireReceiver);
  void BroadcastMessage(std::string_view method, SendMessageOptions options = SendMessageOptions::RequireReceiver);
  void BroadcastMessage(std::string_view method, const core::Variant& value,
                        SendMessageOptions options = SendMessageOptions::RequireReceiver);
  void SendMessageUpwards(std::string_view method, SendMessageOptions options = SendMessageOptions::RequireReceiver);
  void SendMessageUpwards(std::string_view method, const core::Variant& value,
                          SendMessageOptions options = SendMessageOptions::RequireReceiver);

  template <typename T>
  std::shared_ptr<T> GetComponent() const;
  template <typename T>
  std::vector<std::shared_ptr<T>> GetComponents() const;
  template <typename T>
  std::shared_ptr<T> GetComponentInChildren(bool includeInactive = false) const;
  template <typename T>
  std::vector<std::shared_ptr<T>> GetComponentsInChildren(bool includeInactive = false) const;
  template <typename T>
  std::shared_ptr<T> GetComponentInParent() const;

 protected:
  Component() = default;

  // The attached object without touching its reference count; null once
  // destroyed.
  GameObject* gameObjectRaw() const { return gameObject_; }

 private:
  friend class GameObject;
  friend class World;

  GameObject& AttachedOrThrow() const;

  GameObject* gameObject_ = nullptr;
};

}  // namespace moon::engine
