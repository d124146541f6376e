// GUILayoutUtility: the automatic layout behind GUILayout. In the Layout
// pass every GUILayout call records an entry (its size range, margins and
// stretch) in the open horizontal or vertical group; when the pass ends the
// groups are solved: widths first (top-down), then the heights, which may
// depend on the widths (wrapped text). Every later pass of the frame walks
// the same entries in the same order and gets their rectangles back.
//
// Within a group, fixed entries get their size, stretching ones share what
// is left equally; adjacent margins collapse to the larger. Top-level
// controls take their natural size; the inside of an area or window fills it.
#pragma once

#include <memory>
#include <vector>

#include "core/Object.h"
#include "core/TypeInfo.h"
#include "engine/math/Rect.h"

namespace moon::engine {

class GUIContent;
class GUIStyle;

class GUILayoutOption final : public core::Object {
  MOON_OBJECT(GUILayoutOption)

 public:
  enum class Type { FixedWidth, FixedHeight, MinWidth, MaxWidth, MinHeight, MaxHeight, StretchWidth, StretchHeight };
  GUILayoutOption(Type t, float v) : type(t), value(v) {}
  GUILayoutOption(const GUILayoutOption&) = default;
  GUILayoutOption& operator=(const GUILayoutOption&) = default;

  Type type;
  float value;
};

using GUILayoutOptions = std::vector<GUILayoutOption>;

class GUILayoutUtility {
 public:
  GUILayoutUtility() = delete;

  // The rectangle of the next entry: sized for `content` in `style`.
  static Rect GetRect(const GUIContent& content, const GUIStyle& style, const GUILayoutOptions& options = {});
  // ... or of a fixed size (stretching as the options say).
  static Rect GetRect(float width, float height, const GUIStyle& style, const GUILayoutOptions& options = {});
  static Rect GetRect(float width, float height, const GUILayoutOptions& options = {});
  // The last entry's rectangle; (0, 0, 1, 1) in the Layout pass.
  static Rect GetLastRect();

  static void BeginGroup(bool vertical, const GUIStyle& style, const GUILayoutOptions& options);
  static void EndGroup(bool vertical);
  // A group placed at a fixed rectangle (local to the current GUI group),
  // filled by its children; padding from `style`.
  static void BeginArea(const Rect& rect, const GUIStyle& style);
  static void EndArea();
  // A scroll view's entry and its content group; returns the entry's
  // rectangle and, in `view`, the content's size (both zero while laying out).
  static Rect BeginScrollGroup(const GUIStyle& horizontalBar, const GUIStyle& verticalBar, const GUIStyle& background,
                               const GUILayoutOptions& options, Rect& view);
  static void EndScrollGroup();
  static void AddSpace(float pixels);
  static void AddFlexibleSpace();

  // The frame driver brackets each OnGUI pass; `key` tells the behaviours
  // apart, each keeping its own layout.
  static void BeginPass(int key, bool layout);
  static void EndPass();
  static void Forget(int key);
  // GUI.Window lays its inside out as an area.
  static void BeginWindow(int id, const Rect& inside, const GUIStyle& style);
  static void EndWindow();
};

}  // namespace moon::engine
