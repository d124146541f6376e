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

  // The last step of every destruction, taken by the engine's destruction
  // code once the object's messages have run: from here on it equals null.
  void MarkDestroyed() { destroyed_ = true; }

 protected:
  EngineObject();
  explicit EngineObject(std::string name);

 private:
  std::string name_;
  int instanceId_;
  bool destroyed_ = false;
};

}  // namespace moon::engine
