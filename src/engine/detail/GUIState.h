// GUIState: what the immediate-mode GUI keeps between controls, passes and
// frames. Main thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "engine/math/Color.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Vector2.h"

namespace moon::engine {

class GUISkin;

struct GUIState {
  Color color = Color::white();
  Color backgroundColor = Color::white();
  Color contentColor = Color::white();
  bool enabled = true;
  bool changed = false;
  int depth = 0;
  std::shared_ptr<GUISkin> skin;
  Matrix4x4 matrix = Matrix4x4::identity();

  int nextControlId = 1;
  int hotControl = 0;
  int keyboardControl = 0;
  // The text field being edited and its cursor (a UTF-8 byte offset).
  int editControl = 0;
  size_t cursor = 0;
  // How far its text is moved back so that the cursor stays in the box.
  Vector2 editScroll;
  // Where in the thumb a slider drag holds it.
  float dragOffset = 0.0f;
  // Origin moves of the open groups, undone on the mouse position as they close.
  std::vector<Vector2> groupShifts;

  static GUIState& Get();
};

}  // namespace moon::engine
