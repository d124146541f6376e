// Behaviour: a component the frame loop sends messages to. Overrides of the
// message functions below are called by the engine, never by game code:
//   Awake       once, when the object is first active (even if disabled)
//   OnEnable    each time it becomes active and enabled
//   Start       once, before its first Update/FixedUpdate, while enabled
//   FixedUpdate each fixed step; Update and LateUpdate each frame
//   OnDisable   each time it stops being active and enabled
//   OnDestroy   when destroyed, if it was ever awoken
//   OnWillRenderObject  per camera, when a renderer of its object is visible
//   OnGUI       once per GUI event, after the scene is rendered
// An exception thrown by a message is logged and does not stop the frame.
#pragma once

#include "engine/scene/Component.h"

namespace moon::engine {

class Behaviour : public Component {
  MOON_OBJECT(Behaviour)

 public:
  bool enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // Enabled, on an object active in the hierarchy, and not destroyed.
  bool isActiveAndEnabled() const { return activeAndEnabled_; }

 protected:
  Behaviour() = default;

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void FixedUpdate() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  // Sent to every active behaviour when the player shuts down.
  virtual void OnApplicationQuit() {}
  // Sent to every active behaviour when the application gains or loses
  // the input focus.
  virtual void OnApplicationFocus(bool /*focused*/) {}
  // Sent once per camera per frame, before that camera draws a visible
  // renderer on this behaviour's object.
  virtual void OnWillRenderObject() {}
  // Only behaviours that override this hear GUI events: the first call of
  // this one tells the GUI to pass over the behaviour from then on.
  virtual void OnGUI() { noGUI_ = true; }

 private:
  friend class World;
  friend class GUIFrame;

  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool startQueued_ = false;
  bool activeAndEnabled_ = false;
  // Set by Destroy; the behaviour receives no further messages.
  bool pendingDestroy_ = false;
  bool noGUI_ = false;
};

}  // namespace moon::engine
