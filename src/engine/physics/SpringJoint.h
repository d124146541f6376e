// SpringJoint: a spring between a point of this object's Rigidbody
// (`anchor`, in the object's frame) and a point of `connectedBody` (or a
// fixed world point without one). It pulls when the points are farther
// apart than maxDistance and pushes when nearer than minDistance; damper
// slows the points' relative motion along the spring. With
// autoConfigureConnectedAnchor the connected point is where the anchor is
// when the body is connected. Without a Rigidbody on its own object, or
// with a connected body destroyed or inactive, it does nothing.
#pragma once

#include <memory>

#include "engine/math/Vector3.h"
#include "engine/scene/Component.h"

namespace moon::engine {

class Rigidbody;

class SpringJoint final : public Component {
  MOON_OBJECT(SpringJoint)

 public:
  SpringJoint();
  ~SpringJoint() override;

  // Every number below must be finite, and the spring, damper and distances
  // non-negative (ArgumentOutOfRangeError otherwise).
  std::shared_ptr<Rigidbody> connectedBody() const { return connected_.lock(); }
  void SetConnectedBody(const std::shared_ptr<Rigidbody>& body);
  const Vector3& anchor() const { return anchor_; }
  void SetAnchor(const Vector3& a);
  // In the connected body's frame, or in world space without one.
  const Vector3& connectedAnchor() const { return connectedAnchor_; }
  void SetConnectedAnchor(const Vector3& a);
  bool autoConfigureConnectedAnchor() const { return autoConfigure_; }
  void SetAutoConfigureConnectedAnchor(bool value);
  float spring() const { return spring_; }
  void SetSpring(float value);
  float damper() const { return damper_; }
  void SetDamper(float value);
  float minDistance() const { return minDistance_; }
  void SetMinDistance(float value);
  float maxDistance() const { return maxDistance_; }
  void SetMaxDistance(float value);

 private:
  friend class PhysicsWorld;

  std::weak_ptr<Rigidbody> connected_;
  Vector3 anchor_;
  Vector3 connectedAnchor_;
  bool autoConfigure_ = true;
  // The connected anchor is taken at the next step.
  bool configurePending_ = true;
  float spring_ = 10.0f;
  float damper_ = 0.2f;
  float minDistance_ = 0.0f;
  float maxDistance_ = 0.0f;
};

}  // namespace moon::engine
