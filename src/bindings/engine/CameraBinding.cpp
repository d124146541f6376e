/*
 * Exposes the camera's clearing, projection, clip plane, draw order and culling settings to
 * scripts as properties.
 */
#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "engine/render/Camera.h"

namespace moon::bindings {

void BindCamera(lua::Registrar& registrar) {
  using engine::Camera;
  // Each property pairs a getter with the camera's setter instead of binding a field, so a
  // script's write runs the same code as a C++ call to that setter.
  ClassBinder<Camera>(registrar)
      .Property<&Camera::backgroundColor, &Camera::SetBackgroundColor>("backgroundColor")
      .Property<&Camera::clearFlags, &Camera::SetClearFlags>("clearFlags")
      .Property<&Camera::fieldOfView, &Camera::SetFieldOfView>("fieldOfView")
      .Property<&Camera::orthographic, &Camera::SetOrthographic>("orthographic")
      .Property<&Camera::orthographicSize, &Camera::SetOrthographicSize>("orthographicSize")
      .Property<&Camera::nearClipPlane, &Camera::SetNearClipPlane>("nearClipPlane")
      .Property<&Camera::farClipPlane, &Camera::SetFarClipPlane>("farClipPlane")
      .Property<&Camera::depth, &Camera::SetDepth>("depth")
      .Property<&Camera::cullingMask, &Camera::SetCullingMask>("cullingMask");
}

}  // namespace moon::bindings
