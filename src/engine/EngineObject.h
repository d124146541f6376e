// EngineObject: root of the engine's own objects (UnityEngine.Object): a
// name, an instance id, and destruction. A destroyed object still exists in
// memory while anything holds it, but equals null (IsNullEquivalent), as
// the engine's objects do.
#pragma once

#include <memory>
#include <string>

#include "core/Object.h"
#include "core/TypeInfo.h"

namespace moon::engine {

struct Quaternion;
class Transform;
struct Vector3;

// Bit flags on how tools treat an object; the runtime only keeps and
// copies them.
enum class HideFlags : int {
  None = 0,
  HideInHierarchy = 1,
  HideInInspector = 2,
  DontSaveInEditor = 4,
  NotEditable = 8,
  DontSaveInBuild = 16,
  DontUnloadUnusedAsset = 32,
  DontSave = 52,
  HideAndDontSave = 61,
};

class EngineObject : public core::Object {
  MOON_OBJECT(EngineObject)

 public:
  ~EngineObject() override = default;
  EngineObject(const EngineObject&) = delete;
  EngineObject& operator=(const EngineObject&) = delete;

  const std::string& name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  // Unique among the objects of this run, never 0.
  int GetInstanceID() const { return instanceId_; }

  HideFlags hideFlags() const { return hideFlags_; }
  void SetHideFlags(HideFlags flags) { hideFlags_ = flags; }

  bool IsDestroyed() const { return destroyed_; }
  bool IsNullEquivalent() const override { return destroyed_; }
  // "name (UnityEngine.GameObject)"; "null" once destroyed.
  std::string ToString() const override;

  // Destroys `object` at the end of the frame, or once `delay` seconds of
  // game time have passed; without a running player, at once. Null or an
  // already destroyed object is ignored.
  static void Destroy(const std::shared_ptr<EngineObject>& object, float delay = 0.0f);
  // Destroys `object` now, with its destruction messages.
  static void DestroyImmediate(const std::shared_ptr<EngineObject>& object);

  // A copy of a game object with its whole subtree, or of a component's
  // object (the copy's matching component is returned). Components are
  // cloned with their serialized fields; references into the copied tree
  // point at the copies, others stay. The copy is named "<name>(Clone)" and
  // placed at the scene root where the original stands (or under `parent`,
  // keeping its local placement unless `instantiateInWorldSpace`), then
  // awoken and enabled as a new object is. None, a destroyed object or a
  // type that cannot be copied is an ArgumentError. Needs a running player.
  static std::shared_ptr<EngineObject> Instantiate(const std::shared_ptr<EngineObject>& original);
  static std::shared_ptr<EngineObject> Instantiate(const std::shared_ptr<EngineObject>& original,
                                                   const std::shared_ptr<Transform>& parent,
                                                   bool instantiateInWorldSpace = false);
  // At a world position and rotation, under `parent` if one is given.
  static std::shared_ptr<EngineObject> Instantiate(const std::shared_ptr<EngineObject>& original,
                                                   const Vector3& position, const Quaternion& rotation,
                                                   const std::shared_ptr<Transform>& parent = nullptr);

  // The last step of every destruction, taken by the engine's destruction
  // code once the object's messages have run: from here on it equals null.
  void MarkDestroyed() { destroyed_ = true; }

 protected:
  EngineObject();
  explicit EngineObject(std::string name);

 private:
  std::string name_;
  int instanceId_;
  HideFlags hideFlags_ = HideFlags::None;
  bool destroyed_ = false;
};

}  // namespace moon::engine
