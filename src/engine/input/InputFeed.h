// InputFeed: where input events come from on a machine without devices
// (tests, the player's input script). Each event takes effect at the start
// of the next frame, when Input reads it; main thread only.
#pragma once

#include <string_view>

#include "engine/input/KeyCode.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"

namespace moon::engine {

// Events for the next frame, applied in the order given.
class InputFeed {
 public:
  InputFeed() = delete;

  // Pressing a held key, or releasing a key not held, changes nothing.
  static void KeyDown(KeyCode key);
  static void KeyUp(KeyCode key);
  static void MouseButtonDown(int button);
  static void MouseButtonUp(int button);
  static void MouseMove(Vector2 position);
  static void Scroll(Vector2 delta);
  // Touches by finger id; a new finger begins, a known one moves, ends or
  // is cancelled (moving, ending or cancelling an unknown finger is logged
  // and ignored when applied).
  static void TouchBegin(int fingerId, Vector2 position);
  static void TouchMove(int fingerId, Vector2 position);
  static void TouchEnd(int fingerId);
  static void TouchCancel(int fingerId);
  // Characters typed (UTF-8), as Input.inputString reads them.
  static void Text(std::string_view utf8);
  static void Acceleration(Vector3 g);
  // Joystick axis 0 (x) to 7 at `value` in [-1, 1] until fed again.
  static void JoystickAxis(int axis, float value);
};

}  // namespace moon::engine
