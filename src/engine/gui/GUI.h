// GUI: the immediate-mode controls at explicit rectangles (GUI points, y
// down, relative to the current group). Called from OnGUI; each control
// handles the current event: it draws on Repaint and reacts to input on the
// others. A button is true on the mouse-up that ends a press that began on
// it, when the mouse is still inside. Text fields take keyboard focus on a
// press. While `enabled` is off, controls are drawn faded and ignore input.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/gui/GUIContent.h"
#include "engine/gui/GUIStyle.h"
#include "engine/math/Color.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Rect.h"
#include "engine/math/Vector2.h"

namespace moon::engine {

class GUISkin;
class Texture;

class GUI {
 public:
  GUI() = delete;

  // Tints: `color` for everything, `backgroundColor` for backgrounds,
  // `contentColor` for text and images. Reset to white for every OnGUI.
  static Color color();
  static void SetColor(const Color& c);
  static Color backgroundColor();
  static void SetBackgroundColor(const Color& c);
  static Color contentColor();
  static void SetContentColor(const Color& c);
  static bool enabled();
  static void SetEnabled(bool enabled);
  // Set by any control whose value the user changed; scripts clear it.
  static bool changed();
  static void SetChanged(bool changed);
  // Behaviours with lower depth are drawn over, and get input before,
  // those with higher depth.
  static int depth();
  static void SetDepth(int depth);
  // The skin in use (the built-in one at the start of every OnGUI); none
  // sets the built-in one.
  static const std::shared_ptr<GUISkin>& skin();
  static void SetSkin(std::shared_ptr<GUISkin> skin);
  // Takes GUI points to the screen for what is drawn from now on; the
  // current event's mouse position is expressed afresh through its inverse,
  // so controls are hit where they are shown. Identity at the start of
  // every OnGUI. A matrix without an inverse is refused (logged).
  static const Matrix4x4& matrix();
  static void SetMatrix(const Matrix4x4& m);

  static void Label(const Rect& position, const GUIContent& content, const GUIStyle& style);
  static void Label(const Rect& position, const std::string& text);
  static void Label(const Rect& position, const GUIContent& content);
  static void DrawTexture(const Rect& position, const std::shared_ptr<Texture>& image);
  static void Box(const Rect& position, const GUIContent& content, const GUIStyle& style);
  static void Box(const Rect& position, const GUIContent& content);
  static bool Button(const Rect& position, const GUIContent& content, const GUIStyle& style);
  static bool Button(const Rect& position, const GUIContent& content);
  // True on the press and on every repaint while it is held inside.
  static bool RepeatButton(const Rect& position, const GUIContent& content, const GUIStyle& style);
  static bool RepeatButton(const Rect& position, const GUIContent& content);
  static bool Toggle(const Rect& position, bool value, const GUIContent& content, const GUIStyle& style);
  static bool Toggle(const Rect& position, bool value, const GUIContent& content);
  // maxLength < 0: no limit; counted in characters.
  static std::string TextField(const Rect& position, const std::string& text, int maxLength, const GUIStyle& style);
  static std::string TextField(const Rect& position, const std::string& text, int maxLength = -1);
  static std::string TextArea(const Rect& position, const std::string& text, int maxLength, const GUIStyle& style);
  static std::string TextArea(const Rect& position, const std::string& text, int maxLength = -1);
  static float HorizontalSlider(const Rect& position, float value, float leftValue, float rightValue,
                                const GUIStyle& slider, const GUIStyle& thumb);
  static float HorizontalSlider(const Rect& position, float value, float leftValue, float rightValue);
  static float VerticalSlider(const Rect& position, float value, float topValue, float bottomValue,
                              const GUIStyle& slider, const GUIStyle& thumb);
  static float VerticalSlider(const Rect& position, float value, float topValue, float bottomValue);
  // `size` is the visible part of the range [leftValue, rightValue].
  static float HorizontalScrollbar(const Rect& position, float value, float size, float leftValue, float rightValue,
                                   const GUIStyle& style);
  static float VerticalScrollbar(const Rect& position, float value, float size, float topValue, float bottomValue,
                                 const GUIStyle& style);

  // Controls inside are placed relative to the group's corner and clipped
  // to it.
  static void BeginGroup(const Rect& position, const GUIContent& content, const GUIStyle& style);
  static void BeginGroup(const Rect& position) { BeginGroup(position, GUIContent::none(), GUIStyle::none()); }
  static void EndGroup();
  // Shows the part of `viewRect` at `scrollPosition` inside `position`,
  // with scroll bars where the view is larger (or always when asked). The
  // mouse wheel over it scrolls. Returns the scroll position, clamped.
  static Vector2 BeginScrollView(const Rect& position, Vector2 scrollPosition, const Rect& viewRect,
                                 bool alwaysShowHorizontal, bool alwaysShowVertical, const GUIStyle& horizontalScrollbar,
                                 const GUIStyle& verticalScrollbar, const GUIStyle& background);
  static Vector2 BeginScrollView(const Rect& position, Vector2 scrollPosition, const Rect& viewRect,
                                 bool alwaysShowHorizontal = false, bool alwaysShowVertical = false);
  static void EndScrollView(bool handleScrollWheel = true);

  using WindowFunction = std::function<void(int id)>;
  // A window: its background and title, then `func` drawing its inside as
  // a group (GUILayout works there too). Windows are drawn over the rest of
  // the GUI. Returns the rectangle.
  static Rect Window(int id, const Rect& clientRect, const WindowFunction& func, const GUIContent& title,
                     const GUIStyle& style);
  static Rect Window(int id, const Rect& clientRect, const WindowFunction& func, const std::string& title);

  // The controls below take their id from the caller (GUILayout uses them).
  static bool DoButton(const Rect& position, int id, const GUIContent& content, const GUIStyle& style, bool repeat);
  static std::string DoTextField(const Rect& position, int id, const std::string& text, int maxLength,
                                 const GUIStyle& style, bool multiline);
  static float DoSlider(const Rect& position, int id, float value, float size, float start, float end,
                        const GUIStyle& slider, const GUIStyle& thumb, bool horizontal, const char* kind);
  // Starts the state of an OnGUI call (tints, enabled, skin).
  static void ResetState();
};

}  // namespace moon::engine
