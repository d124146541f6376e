/*
 * Exposes the engine's spring joint to Lua as a set of read-write properties, each wired straight
 * to an engine getter and setter with no checks or conversions written here.
 */
#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SpringJoint.h"

namespace moon::bindings {

void BindSpringJoint(lua::Registrar& registrar) {
  using engine::SpringJoint;
  // None of these setters is wrapped, so a limit such as minDistance staying below maxDistance is
  // not enforced at this level.
  ClassBinder<SpringJoint>(registrar)
      .Property<&SpringJoint::connectedBody, &SpringJoint::SetConnectedBody>("connectedBody")
      .Property<&SpringJoint::anchor, &SpringJoint::SetAnchor>("anchor")
      .Property<&SpringJoint::connectedAnchor, &SpringJoint::SetConnectedAnchor>("connectedAnchor")
      .Property<&SpringJoint::autoConfigureConnectedAnchor, &SpringJoint::SetAutoConfigureConnectedAnchor>(
          "autoConfigureConnectedAnchor")
      .Property<&SpringJoint::spring, &SpringJoint::SetSpring>("spring")
      .Property<&SpringJoint::damper, &SpringJoint::SetDamper>("damper")
      .Property<&SpringJoint::minDistance, &SpringJoint::SetMinDistance>("minDistance")
      .Property<&SpringJoint::maxDistance, &SpringJoint::SetMaxDistance>("maxDistance");
}

}  // namespace moon::bindings
