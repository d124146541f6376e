// GUIUtility: control ids, the hot control (the one holding the mouse) and
// the keyboard control (the one receiving keys). Ids are handed out in call
// order within each OnGUI pass, so the same sequence of controls gets the
// same ids in every pass of a frame and across frames.
#pragma once

#include "engine/math/Rect.h"
#include "engine/math/Vector2.h"

namespace moon::engine {

// The engine's numbering.
enum class FocusType { Keyboard = 1, Passive = 2 };

class GUIUtility {
 public:
  GUIUtility() = delete;

  static int GetControlID(FocusType focus);
  static int GetControlID(int hint, FocusType focus) { return (void)hint, GetControlID(focus); }
  static int GetControlID(FocusType focus, const Rect& rect) { return (void)rect, GetControlID(focus); }

  static int hotControl();
  static void SetHotControl(int id);
  static int keyboardControl();
  static void SetKeyboardControl(int id);

  // Between local GUI points (the current group's) and screen points,
  // through GUI.matrix.
  static Vector2 GUIToScreenPoint(Vector2 p);
  static Vector2 ScreenToGUIPoint(Vector2 p);
};

}  // namespace moon::engine
