// GUILayout: the controls of GUI placed by automatic layout (see
// GUILayoutUtility) instead of by rectangle, in horizontal and vertical
// groups, areas and scroll views.
#pragma once

#include <string>
#include <vector>

#include "engine/gui/GUI.h"
#include "engine/gui/GUILayoutUtility.h"

namespace moon::engine {

// Holds no state and cannot be instantiated. GUILayoutUtility records the entries while laying out
// and finds them again by position in later passes. A script must therefore make the same calls in
// the same order in every pass of a frame, and close each Begin with its matching End. A control
// added only in a later pass has no recorded place.
class GUILayout {
 public:
  GUILayout() = delete;

  // Sets the smallest and largest width together and turns stretching off. A later
  // ExpandWidth(true) turns it on again, yet the entry still cannot pass `w`, because the width
  // also counts as a cap.
  static GUILayoutOption Width(float w) { return {GUILayoutOption::Type::FixedWidth, w}; }
  static GUILayoutOption Height(float h) { return {GUILayoutOption::Type::FixedHeight, h}; }
  // Options take effect in list order, so the later of two conflicting ones wins: MinWidth(200)
  // followed by MaxWidth(100) ends at 100, the other way round at 200.
  static GUILayoutOption MinWidth(float w) { return {GUILayoutOption::Type::MinWidth, w}; }
  static GUILayoutOption MaxWidth(float w) { return {GUILayoutOption::Type::MaxWidth, w}; }
  static GUILayoutOption MinHeight(float h) { return {GUILayoutOption::Type::MinHeight, h}; }
  static GUILayoutOption MaxHeight(float h) { return {GUILayoutOption::Type::MaxHeight, h}; }
  // The flag travels as 1 or 0 in the option's float, and the layout reads nonzero as true.
  // Passing false is not the same as leaving the option out: it cancels stretching that the style
  // or the children asked for.
  static GUILayoutOption ExpandWidth(bool e) { return {GUILayoutOption::Type::StretchWidth, e ? 1.0f : 0.0f}; }
  static GUILayoutOption ExpandHeight(bool e) { return {GUILayoutOption::Type::StretchHeight, e ? 1.0f : 0.0f}; }

  // A null style means the skin's style for the control.
  static void Label(const GUIContent& content, const GUIStyle* style = nullptr, const GUILayoutOptions& options = {});
  static void Box(const GUIContent& content, const GUIStyle* style = nullptr, const GUILayoutOptions& options = {});
  static bool Button(const GUIContent& content, const GUIStyle* style = nullptr, const GUILayoutOptions& options = {});
  static bool RepeatButton(const GUIContent& content, const GUIStyle* style = nullptr,
                           const GUILayoutOptions& options = {});
  static bool Toggle(bool value, const GUIContent& content, const GUIStyle* style = nullptr,
                     const GUILayoutOptions& options = {});
  static std::string TextField(const std::string& text, int maxLength = -1, const GUIStyle* style = nullptr,
                               const GUILayoutOptions& options = {});
  static std::string TextArea(const std::string& text, int maxLength = -1, const GUIStyle* style = nullptr,
                              const GUILayoutOptions& options = {});
  static float HorizontalSlider(float value, float leftValue, float rightValue, const GUIStyle* slider = nullptr,
                                const GUIStyle* thumb = nullptr, const GUILayoutOptions& options = {});
  static float VerticalSlider(float value, float topValue, float bottomValue, const GUIStyle* slider = nullptr,
                              const GUIStyle* thumb = nullptr, const GUILayoutOptions& options = {});
  // One button per text in a row; returns the selected index.
  static int Toolbar(int selected, const std::vector<std::string>& texts, const GUIStyle* style = nullptr,
                     const GUILayoutOptions& options = {});

  static void Space(float pixels);
  static void FlexibleSpace();
  static void BeginHorizontal(const GUIStyle* style = nullptr, const GUILayoutOptions& options = {});
  static void EndHorizontal();
  static void BeginVertical(const GUIStyle* style = nullptr, const GUILayoutOptions& options = {});
  static void EndVertical();
  static void BeginArea(const Rect& rect, const GUIStyle* style = nullptr);
  static void EndArea();
  // The scroll position comes in as an argument and goes back as the result, so the caller has to
  // keep it between calls.
  static Vector2 BeginScrollView(Vector2 scrollPosition, bool alwaysShowHorizontal = false,
                                 bool alwaysShowVertical = false, const GUIStyle* horizontalScrollbar = nullptr,
                                 const GUIStyle* verticalScrollbar = nullptr, const GUIStyle* background = nullptr,
                                 const GUILayoutOptions& options = {});
  static void EndScrollView();
};

}  // namespace moon::engine
