/*
 * Checks and stores the settings of a spring and registers it with PhysicsWorld, which reads them
 * as a friend; no force is computed here.
 */
#include "engine/physics/SpringJoint.h"

#include <cmath>
#include <string>

#include "PhysicsWorld.h"
#include "core/Exception.h"
#include "engine/physics/Rigidbody.h"

namespace moon::engine {

MOON_DEFINE_TYPE(SpringJoint, "UnityEngine", Component, Sealed)

void SpringJoint::SetAnchor(const Vector3& a) { anchor_ = CheckedFinite(a, "anchor"); }
void SpringJoint::SetConnectedAnchor(const Vector3& a) { connectedAnchor_ = CheckedFinite(a, "connected anchor"); }
void SpringJoint::SetSpring(float value) { spring_ = CheckedNonNegative(value, "spring"); }
void SpringJoint::SetDamper(float value) { damper_ = CheckedNonNegative(value, "damper"); }
void SpringJoint::SetMinDistance(float value) { minDistance_ = CheckedNonNegative(value, "min distance"); }
void SpringJoint::SetMaxDistance(float value) { maxDistance_ = CheckedNonNegative(value, "max distance"); }

SpringJoint::SpringJoint() { PhysicsWorld::Get().Add(this); }
SpringJoint::~SpringJoint() { PhysicsWorld::Get().Remove(this); }

// Held weakly, so the joint does not keep the body alive. The pending flag is raised because an
// anchor measured against the former body no longer fits.
void SpringJoint::SetConnectedBody(const std::shared_ptr<Rigidbody>& body) {
  connected_ = body;
  configurePending_ = true;
}

void SpringJoint::SetAutoConfigureConnectedAnchor(bool value) {
  autoConfigure_ = value;
  // Turning the option off keeps the connected anchor as it stands.
  if (value) configurePending_ = true;
}

}  // namespace moon::engine
