// Graphics: drawing on or off, and meshes drawn without a renderer.
// Drawing starts with the first frame that renders (an OpenGL 3.3 context on
// headless EGL). When no context can be made, or drawing was turned off, the
// render pass still culls, sends OnWillRenderObject and sets isVisible; one
// log line says that drawing is off.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/math/Matrix4x4.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"

namespace moon::engine {

class Camera;

class Graphics {
 public:
  Graphics() = delete;

  // Off: no context is made, and a running one is closed. `reason` goes
  // into the log line.
  static void DisableDrawing(const std::string& reason);
  // Allows drawing again (the context is made when next needed).
  static void EnableDrawing();
  // Makes the context if allowed and not yet tried; true while one runs.
  static bool StartDrawing();
  static bool drawing();
  // Why drawing is off; empty while it is on or not yet tried.
  static const std::string& drawingOffReason();

  // Draws `mesh` with `material` in this frame's render, by every camera
  // seeing `layer` (or by `camera` only), as a renderer would be.
  static void DrawMesh(std::shared_ptr<Mesh> mesh, const Matrix4x4& matrix, std::shared_ptr<Material> material,
                       int layer, Camera* camera = nullptr, int subMesh = 0);

  struct QueuedMesh {
    std::shared_ptr<Mesh> mesh;
    Matrix4x4 matrix;
    std::shared_ptr<Material> material;
    int layer = 0;
    Camera* camera = nullptr;
    int subMesh = 0;
  };
  // Meshes waiting for this frame's render.
  static const std::vector<QueuedMesh>& queuedMeshes();
  static void ClearQueuedMeshes();
};

}  // namespace moon::engine
