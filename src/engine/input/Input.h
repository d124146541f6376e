// Input: the keyboard, mouse, touch screen, accelerometer and joystick axes
// as a frame sees them. Events come in through InputFeed (tests, the
// player's input script) and take effect at the start of the next frame,
// so a key's down or up edge reads true for exactly that one frame, and a
// press and release fed for the same frame span two frames instead of
// being lost. Main thread only.
//
// Axes are the engine's default set: "Horizontal" and "Vertical" (arrow
// keys and WASD, smoothed by GetAxis; joystick axes 0 and 1), "Fire1"-"Fire3",
// "Jump", "Submit", "Cancel" (buttons), "Mouse X", "Mouse Y" (mouse motion)
// and "Mouse ScrollWheel" (scroll).
#pragma once

#include <string>
#include <string_view>

#include "engine/input/KeyCode.h"
#include "engine/input/Touch.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"

namespace moon::engine {

class Input {
 public:
  Input() = delete;

  // Smoothed: key axes move toward their raw value at the axis sensitivity
  // (and back to 0 at its gravity) per second of unscaled time. An unknown
  // name is an ArgumentError.
  static float GetAxis(std::string_view axisName);
  // -1, 0 or 1 for key axes; motion and joystick axes unsmoothed.
  static float GetAxisRaw(std::string_view axisName);
  // Buttons are the positive keys of the axes of that name.
  static bool GetButton(std::string_view buttonName);
  static bool GetButtonDown(std::string_view buttonName);
  static bool GetButtonUp(std::string_view buttonName);

  // A code outside the enumeration's range is an ArgumentError.
  static bool GetKey(KeyCode key);
  static bool GetKeyDown(KeyCode key);
  static bool GetKeyUp(KeyCode key);
  // Buttons 0 (left) to 6; others are an ArgumentError.
  static bool GetMouseButton(int button);
  static bool GetMouseButtonDown(int button);
  static bool GetMouseButtonUp(int button);
  // Any key or mouse button held; pressed this frame.
  static bool anyKey();
  static bool anyKeyDown();

  // In pixels from the bottom left, z 0.
  static Vector3 mousePosition();
  // Scrolled this frame.
  static Vector2 mouseScrollDelta();

  static int touchCount();
  // Index in [0, touchCount); otherwise an ArgumentError.
  static Touch GetTouch(int index);
  // In g; (0, 0, 0) until fed.
  static Vector3 acceleration();
  // The characters typed this frame, UTF-8.
  static const std::string& inputString();

  // Called by the player at the start of each frame, after the frame's
  // times are set: applies the fed events and steps the smoothing. The
  // mouse, key, scroll and typed events it applies go on to the GUI's event
  // queue in the same order, so fed input drives the GUI too.
  static void BeginFrame();
  // Forgets every state and queued event (a new player).
  static void Reset();
};

}  // namespace moon::engine
