#include "engine/physics/SpringJoint.h"

#include <cmath>
#include <string>

#include "PhysicsWorld.h"
#include "core/Exception.h"
#include "engine/physics/Rigidbody.h"

namespace moon::engine {

MOON_DEFINE_TYPE(SpringJoint, "UnityEngine", Component, Sealed)

namespace {

float NonNegative(float v, const char* what) {
  if (!(v >= 0.0f) || !std::isfinite(v))
    throw core::ArgumentOutOfRangeError(std::string(what) + " must be a finite non-negative number");
  return v;
}

const Vector3& Finite(const Vector3& v, const char* what) {
  if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
    throw core::ArgumentOutOfRangeError(std::string(what) + " must be finite");
  return v;
}

}  // namespace

void SpringJoint::SetAnchor(const Vector3& a) { anchor_ = Finite(a, "anchor"); }
void SpringJoint::SetConnectedAnchor(const Vector3& a) { connectedAnchor_ = Finite(a, "connected anchor"); }
void SpringJoint::SetSpring(float value) { spring_ = NonNegative(value, "spring"); }
void SpringJoint::SetDamper(float value) { damper_ = NonNegative(value, "damper"); }
void SpringJoint::SetMinDistance(float value) { minDistance_ = NonNegative(value, "min distance"); }
void SpringJoint::SetMaxDistance(float value) { maxDistance_ = NonNegative(value, "max distance"); }

SpringJoint::SpringJoint() { PhysicsWorld::Get().Add(this); }
SpringJoint::~SpringJoint() { PhysicsWorld::Get().Remove(this); }

void SpringJoint::SetConnectedBody(const std::shared_ptr<Rigidbody>& body) {
  connected_ = body;
  configurePending_ = true;
}

void SpringJoint::SetAutoConfigureConnectedAnchor(bool value) {
  autoConfigure_ = value;
  if (value) configurePending_ = true;
}

}  // namespace moon::engine
