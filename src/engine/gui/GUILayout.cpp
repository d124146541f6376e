/*
 * Lets controls be used without giving rectangles. Each call settles on a style, gets a rectangle
 * from GUILayoutUtility for the content and options, and passes both to the matching GUI control,
 * which does the drawing and input. Groups, areas and scroll views are opened and closed by paired
 * calls that must nest properly, since the rectangles handed out in between belong to the
 * innermost one.
 */
#include "engine/gui/GUILayout.h"

#include <algorithm>

#include "engine/gui/Event.h"
#include "engine/gui/GUISkin.h"
#include "engine/gui/GUIUtility.h"

namespace moon::engine {

namespace {

// Returns a reference into the skin when no style is given, so the skin must have that style set
// and must stay alive while the reference is used.
const GUIStyle& Or(const GUIStyle* style, const std::shared_ptr<GUIStyle>& fallback) {
  return style != nullptr ? *style : *fallback;
}

// Looked up on every call, so a skin set halfway through OnGUI applies to the controls after it.
const GUISkin& Skin() { return *GUI::skin(); }

}  // namespace

// The same style measures and draws, so the rectangle fits what is shown in it. The other controls
// here follow this pattern.
void GUILayout::Label(const GUIContent& content, const GUIStyle* style, const GUILayoutOptions& options) {
  const GUIStyle& s = Or(style, Skin().label);
  GUI::Label(GUILayoutUtility::GetRect(content, s, options), content, s);
}

void GUILayout::Box(const GUIContent& content, const GUIStyle* style, const GUILayoutOptions& options) {
  const GUIStyle& s = Or(style, Skin().box);
  GUI::Box(GUILayoutUtility::GetRect(content, s, options), content, s);
}

bool GUILayout::Button(const GUIContent& content, const GUIStyle* style, const GUILayoutOptions& options) {
  const GUIStyle& s = Or(style, Skin().button);
  return GUI::Button(GUILayoutUtility::GetRect(content, s, options), content, s);
}

bool GUILayout::RepeatButton(const GUIContent& content, const GUIStyle* style, const GUILayoutOptions& options) {
  const GUIStyle& s = Or(style, Skin().button);
  return GUI::RepeatButton(GUILayoutUtility::GetRect(content, s, options), content, s);
}

bool GUILayout::Toggle(bool value, const GUIContent& content, const GUIStyle* style, const GUILayoutOptions& options) {
  const GUIStyle& s = Or(style, Skin().toggle);
  return GUI::Toggle(GUILayoutUtility::GetRect(content, s, options), value, content, s);
}

std::string GUILayout::TextField(const std::string& text, int maxLength, const GUIStyle* style,
                                 const GUILayoutOptions& options) {
  const GUIStyle& s = Or(style, Skin().textField);
  // Taken in a statement of its own because C++ does not fix the order in which arguments are
  // evaluated; the id is thus always requested before the rectangle.
  int id = GUIUtility::GetControlID(FocusType::Keyboard);
  // The current text is what gets measured, so the size asked for can change as the user types.
  return GUI::DoTextField(GUILayoutUtility::GetRect(GUIContent(text), s, options), id, text, maxLength, s, false);
}

std::string GUILayout::TextArea(const std::string& text, int maxLength, const GUIStyle* style,
                                const GUILayoutOptions& options) {
  const GUIStyle& s = Or(style, Skin().textArea);
  int id = GUIUtility::GetControlID(FocusType::Keyboard);
  // Differs from TextField in the skin style and in the final `true`, which allows several lines.
  return GUI::DoTextField(GUILayoutUtility::GetRect(GUIContent(text), s, options), id, text, maxLength, s, true);
}

float GUILayout::HorizontalSlider(float value, float l, float r, const GUIStyle* slider, const GUIStyle* thumb,
                                  const GUILayoutOptions& options) {
  const GUIStyle& s = Or(slider, Skin().horizontalSlider);
  const GUIStyle& t = Or(thumb, Skin().horizontalSliderThumb);
  // Empty content is measured, so the size comes from the slider style and the options; neither
  // the value nor the thumb affects it.
  Rect rect = GUILayoutUtility::GetRect(GUIContent::none(), s, options);
  return GUI::HorizontalSlider(rect, value, l, r, s, t);
}

float GUILayout::VerticalSlider(float value, float top, float bottom, const GUIStyle* slider, const GUIStyle* thumb,
                                const GUILayoutOptions& options) {
  const GUIStyle& s = Or(slider, Skin().verticalSlider);
  const GUIStyle& t = Or(thumb, Skin().verticalSliderThumb);
  Rect rect = GUILayoutUtility::GetRect(GUIContent::none(), s, options);
  return GUI::VerticalSlider(rect, value, top, bottom, s, t);
}

// A row of toggles of which at most one is on. Returns the index of a newly chosen button, or
// `selected` if nothing changed. An index outside the list, such as -1, shows none as on.
int GUILayout::Toolbar(int selected, const std::vector<std::string>& texts, const GUIStyle* style,
                       const GUILayoutOptions& options) {
  const GUIStyle& s = Or(style, Skin().button);
  // As wide as the widest text times the count; each button an equal part.
  Vector2 widest;
  for (const auto& t : texts) {
    Vector2 size = s.CalcSize(GUIContent(t));
    widest = {std::max(widest.x, size.x), std::max(widest.y, size.y)};
  }
  int n = static_cast<int>(texts.size());
  // Texts 40, 60 and 50 wide ask for 3 * 60 = 180. If the layout grants 300, each button gets 100.
  Rect all = GUILayoutUtility::GetRect(widest.x * static_cast<float>(std::max(n, 1)), widest.y, s, options);
  int result = selected;
  for (int i = 0; i < n; ++i) {
    float w = all.width / static_cast<float>(n);
    Rect r{all.x + w * static_cast<float>(i), all.y, w, all.height};
    // Toggle comes first in the condition so that every button is drawn and handled. Clicking the
    // selected one turns its toggle off, but `result` stays, so a choice cannot be undone by a
    // second click.
    if (GUI::Toggle(r, i == selected, GUIContent(texts[static_cast<size_t>(i)]), s) && i != selected) result = i;
  }
  return result;
}

void GUILayout::Space(float pixels) { GUILayoutUtility::AddSpace(pixels); }
void GUILayout::FlexibleSpace() { GUILayoutUtility::AddFlexibleSpace(); }

// Without a style a group gets the empty one, not one from the skin, unlike the controls above.
void GUILayout::BeginHorizontal(const GUIStyle* style, const GUILayoutOptions& options) {
  GUILayoutUtility::BeginGroup(false, style ? *style : GUIStyle::none(), options);
}
// The flag repeats the one given at the start: false for horizontal, true for vertical.
void GUILayout::EndHorizontal() { GUILayoutUtility::EndGroup(false); }
void GUILayout::BeginVertical(const GUIStyle* style, const GUILayoutOptions& options) {
  GUILayoutUtility::BeginGroup(true, style ? *style : GUIStyle::none(), options);
}
void GUILayout::EndVertical() { GUILayoutUtility::EndGroup(true); }

void GUILayout::BeginArea(const Rect& rect, const GUIStyle* style) {
  GUILayoutUtility::BeginArea(rect, style ? *style : GUIStyle::none());
}
void GUILayout::EndArea() { GUILayoutUtility::EndArea(); }

Vector2 GUILayout::BeginScrollView(Vector2 scroll, bool alwaysH, bool alwaysV, const GUIStyle* hBar,
                                   const GUIStyle* vBar, const GUIStyle* background, const GUILayoutOptions& options) {
  const GUIStyle& h = Or(hBar, Skin().horizontalScrollbar);
  const GUIStyle& v = Or(vBar, Skin().verticalScrollbar);
  const GUIStyle& b = Or(background, Skin().scrollView);
  // Filled in by BeginScrollGroup with the rectangle of the whole content, which may be larger
  // than the visible `rect`.
  Rect view;
  Rect rect = GUILayoutUtility::BeginScrollGroup(h, v, b, options, view);
  return GUI::BeginScrollView(rect, scroll, view, alwaysH, alwaysV, h, v, b);
}

// Closes in the reverse order of BeginScrollView, which opened the layout group first and the GUI
// view inside it.
void GUILayout::EndScrollView() {
  GUI::EndScrollView();
  GUILayoutUtility::EndScrollGroup();
}

}  // namespace moon::engine
