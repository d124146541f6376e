/*
 * Implements the immediate-mode controls: each call looks at the current event, draws on Repaint
 * or reacts to input, and returns the result for the caller to keep. GUIState carries the hot
 * control, keyboard focus, text cursor and colours from call to call, while GUIDrawList holds the
 * clip, the origin and what is drawn. Ids come from a counter in call order, so a control keeps
 * its press or focus only if it gets the same number again in later passes. Groups, scroll views
 * and windows shift the event's mouse position with the origin, so each must be closed, innermost
 * first.
 */
#include "engine/gui/GUI.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "GUIState.h"
#include "core/TextEncoding.h"
#include "engine/gui/Event.h"
#include "engine/gui/GUIDrawList.h"
#include "engine/gui/GUILayoutUtility.h"
#include "engine/gui/GUISkin.h"
#include "engine/gui/GUIUtility.h"
#include "engine/log/Debug.h"
#include "engine/render/Texture.h"
#include "engine/text/Font.h"

namespace moon::engine {

GUIState& GUIState::Get() {
  static GUIState state;
  return state;
}

namespace {

GUIState& S() { return GUIState::Get(); }

// The mouse is over a local rectangle when inside it and inside the clip.
bool Hit(const Rect& r, Vector2 mouse) {
  // Both the rectangle and the mouse are local to the open group, but the clip is not, so the
  // origin is added before testing against it. Without the clip test, a control scrolled out of
  // view could still be pressed.
  auto& list = GUIDrawList::Current();
  Vector2 o = list.origin();
  return r.Contains(mouse) && list.clip().Contains({mouse.x + o.x, mouse.y + o.y});
}

// Stores the rectangle with the origin added, so records from different groups share one space;
// the GUI matrix is not applied to it.
void Record(const char* kind, const Rect& r, const std::string& text, int id) {
  auto& list = GUIDrawList::Current();
  Vector2 o = list.origin();
  list.AddRecord({kind, {r.x + o.x, r.y + o.y, r.width, r.height}, text, GUI::enabled(), id});
}

// Opens a clip region whose corner becomes the origin; the event's mouse
// position follows.
void PushGroup(const Rect& clip, Vector2 scroll) {
  auto& list = GUIDrawList::Current();
  // The shift is measured from the origin before and after PushClip, so it covers the scroll as
  // well as the corner. It is saved because PopGroup must add back exactly what is subtracted
  // here.
  Vector2 before = list.origin();
  list.PushClip(clip, true, scroll);
  Vector2 shift = list.origin() - before;
  S().groupShifts.push_back(shift);
  if (Event* e = Event::current()) e->mousePosition = e->mousePosition - shift;
}

void PopGroup() {
  // A close with no open group does nothing, so the clip stack is not popped too far.
  if (S().groupShifts.empty()) return;
  Vector2 shift = S().groupShifts.back();
  S().groupShifts.pop_back();
  GUIDrawList::Current().PopClip();
  if (Event* e = Event::current()) e->mousePosition = e->mousePosition + shift;
}

// Start of the UTF-8 character before byte i: one byte back, then over continuation bytes
// (10xxxxxx). In "aé", bytes 61 C3 A9, index 3 goes to 1; index 0 stays 0.
size_t PrevBoundary(const std::string& s, size_t i) {
  if (i == 0) return 0;
  --i;
  while (i > 0 && (static_cast<uint8_t>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

// Start of the character after the one at byte i, or the size at the end. In "aé" index 1 goes to
// 3, past both bytes of the second character.
size_t NextBoundary(const std::string& s, size_t i) {
  if (i >= s.size()) return s.size();
  ++i;
  while (i < s.size() && (static_cast<uint8_t>(s[i]) & 0xC0) == 0x80) ++i;
  return i;
}

// Counts the bytes that are not continuation bytes, so "aé" is 3 bytes but 2 code points. Length
// limits use this count, while cursors are byte offsets.
size_t CodePoints(const std::string& s) {
  size_t n = 0;
  for (char c : s)
    if ((static_cast<uint8_t>(c) & 0xC0) != 0x80) ++n;
  return n;
}

const GUISkin& Skin() { return *GUI::skin(); }

}  // namespace

// --- state -----------------------------------------------------------------

Color GUI::color() { return S().color; }
void GUI::SetColor(const Color& c) { S().color = c; }
Color GUI::backgroundColor() { return S().backgroundColor; }
void GUI::SetBackgroundColor(const Color& c) { S().backgroundColor = c; }
Color GUI::contentColor() { return S().contentColor; }
void GUI::SetContentColor(const Color& c) { S().contentColor = c; }
bool GUI::enabled() { return S().enabled; }
void GUI::SetEnabled(bool enabled) { S().enabled = enabled; }
bool GUI::changed() { return S().changed; }
void GUI::SetChanged(bool changed) { S().changed = changed; }
int GUI::depth() { return S().depth; }
void GUI::SetDepth(int depth) { S().depth = depth; }

// Fills in the built-in skin on first use, so callers may dereference the result without a null
// check.
const std::shared_ptr<GUISkin>& GUI::skin() {
  if (!S().skin) S().skin = GUISkin::Builtin();
  return S().skin;
}

// Null brings back the built-in skin.
void GUI::SetSkin(std::shared_ptr<GUISkin> skin) { S().skin = skin ? std::move(skin) : GUISkin::Builtin(); }

const Matrix4x4& GUI::matrix() { return S().matrix; }

void GUI::SetMatrix(const Matrix4x4& m) {
  // An all-zero inverse is taken as the sign that the matrix cannot be inverted. The check comes
  // before any change, so a refused matrix leaves the mouse, the state and the draw list as they
  // were.
  const Matrix4x4 inverse = m.inverse();
  if (inverse == Matrix4x4::zero()) {
    Debug::LogError("GUI.matrix needs an invertible matrix; this one is ignored");
    return;
  }
  GUIState& s = S();
  auto& list = GUIDrawList::Current();
  // Keeps the mouse at the same place on the screen. With no group open, going from identity to a
  // scale of 2 turns a mouse at (100, 40) into (50, 20), which is where controls in the new space
  // are tested.
  if (Event* e = Event::current()) {
    // From local through the old matrix to the screen, and back through the new one.
    const Vector2 o = list.origin();
    const Vector2 local = e->mousePosition + o;
    const Vector3 screen = s.matrix.MultiplyPoint3x4({local.x, local.y, 0});
    e->mousePosition = Vector2(inverse.MultiplyPoint3x4(screen)) - o;
  }
  s.matrix = m;
  list.SetMatrix(m);
}

// Resets only the look and the flags a GUI script can change. The hot control, keyboard focus,
// cursor, scroll and id counter are left alone, since a press or an edit spans several events.
void GUI::ResetState() {
  GUIState& s = S();
  s.color = s.backgroundColor = s.contentColor = Color::white();
  s.enabled = true;
  s.changed = false;
  s.skin = GUISkin::Builtin();
  s.matrix = Matrix4x4::identity();
  GUIDrawList::Current().SetMatrix(s.matrix);
}

// The focus type plays no part; every call uses up one id, so a control that is skipped in one
// pass shifts the ids of those after it.
int GUIUtility::GetControlID(FocusType) { return S().nextControlId++; }
int GUIUtility::hotControl() { return S().hotControl; }
void GUIUtility::SetHotControl(int id) { S().hotControl = id; }
int GUIUtility::keyboardControl() { return S().keyboardControl; }
void GUIUtility::SetKeyboardControl(int id) { S().keyboardControl = id; }
Vector2 GUIUtility::GUIToScreenPoint(Vector2 p) {
  auto& list = GUIDrawList::Current();
  return list.ToScreen(p + list.origin());
}
Vector2 GUIUtility::ScreenToGUIPoint(Vector2 p) {
  // The reverse order of GUIToScreenPoint: the matrix is undone first, then the group's origin is
  // taken off.
  return Vector2(S().matrix.inverse().MultiplyPoint3x4({p.x, p.y, 0})) - GUIDrawList::Current().origin();
}

// --- plain controls --------------------------------------------------------

void GUI::Label(const Rect& r, const GUIContent& content, const GUIStyle& style) {
  Event* e = Event::current();
  // A label draws and never reacts, and it takes no control id, so showing or hiding one does not
  // renumber the controls after it.
  if (e == nullptr || e->type != EventType::Repaint) return;
  style.Draw(r, content, false, false, false, false);
  Record("Label", r, content.text, 0);
}
void GUI::Label(const Rect& r, const std::string& text) { Label(r, GUIContent(text), *Skin().label); }
void GUI::Label(const Rect& r, const GUIContent& content) { Label(r, content, *Skin().label); }

void GUI::DrawTexture(const Rect& r, const std::shared_ptr<Texture>& image) {
  Event* e = Event::current();
  if (e == nullptr || e->type != EventType::Repaint || !image) return;
  Color tint = color();
  // A disabled texture is drawn at half its alpha, so 0.8 becomes 0.4.
  if (!enabled()) tint.a *= 0.5f;
  GUIDrawList::Current().AddQuad(r, {0, 0, 1, 1}, Color32(tint), image);
  Record("Texture", r, "", 0);
}

void GUI::Box(const Rect& r, const GUIContent& content, const GUIStyle& style) {
  Event* e = Event::current();
  if (e == nullptr || e->type != EventType::Repaint) return;
  style.Draw(r, content, false, false, false, false);
  Record("Box", r, content.text, 0);
}
void GUI::Box(const Rect& r, const GUIContent& content) { Box(r, content, *Skin().box); }

namespace {

// What one event meant for a control: ReleasedInside is a completed click, Released a press let go
// elsewhere, which callers treat as cancelled.
enum class Press { None, Pressed, Released, ReleasedInside };

// Ends the press `id` holds, if it holds one.
bool Release(Event& e, int id) {
  // Only the control that took the press may end it, so the release passes by the others and stays
  // unused until its owner is called.
  if (S().hotControl != id) return false;
  S().hotControl = 0;
  e.Use();
  return true;
}

// The mouse side of clickable controls: a left press inside takes the hot
// control (unless disabled); drags go to it; the release ends it.
Press TrackPress(Event& e, int id, bool inside) {
  GUIState& s = S();
  switch (e.type) {
    case EventType::MouseDown:
      // Using the event changes its type, so where controls overlap the one called first gets the
      // press and later ones no longer see a MouseDown.
      if (inside && s.enabled && e.button == 0) {
        s.hotControl = id;
        e.Use();
        return Press::Pressed;
      }
      break;
    case EventType::MouseDrag:
      if (s.hotControl == id) e.Use();
      break;
    case EventType::MouseUp:
      // Only the position at release counts: the mouse may leave the control and come back, and it
      // is still a click.
      if (Release(e, id)) return inside ? Press::ReleasedInside : Press::Released;
      break;
    default: break;
  }
  return Press::None;
}

// While one control holds the press no other lights up, even with the mouse over it.
bool Hovered(int id, bool inside) {
  return inside && S().enabled && (S().hotControl == 0 || S().hotControl == id);
}

}  // namespace

// A plain button returns true once, on the release inside. A repeat button returns true on the
// press and then on every Repaint while it is held with the mouse inside, so its rate follows the
// repaints.
bool GUI::DoButton(const Rect& r, int id, const GUIContent& content, const GUIStyle& style, bool repeat) {
  Event* e = Event::current();
  if (e == nullptr) return false;
  bool inside = Hit(r, e->mousePosition);
  if (e->type == EventType::Repaint) {
    style.Draw(r, content, Hovered(id, inside), S().hotControl == id, false, false);
    Record(repeat ? "RepeatButton" : "Button", r, content.text, id);
    return repeat && S().hotControl == id && inside;
  }
  Press p = TrackPress(*e, id, inside);
  return repeat ? p == Press::Pressed : p == Press::ReleasedInside;
}

bool GUI::Button(const Rect& r, const GUIContent& c, const GUIStyle& style) {
  return DoButton(r, GUIUtility::GetControlID(FocusType::Passive), c, style, false);
}
bool GUI::Button(const Rect& r, const GUIContent& c) { return Button(r, c, *Skin().button); }
bool GUI::RepeatButton(const Rect& r, const GUIContent& c, const GUIStyle& style) {
  return DoButton(r, GUIUtility::GetControlID(FocusType::Passive), c, style, true);
}
bool GUI::RepeatButton(const Rect& r, const GUIContent& c) { return RepeatButton(r, c, *Skin().button); }

bool GUI::Toggle(const Rect& r, bool value, const GUIContent& content, const GUIStyle& style) {
  // The id is taken before any early return, so the counter moves on by one whatever the event is.
  int id = GUIUtility::GetControlID(FocusType::Passive);
  Event* e = Event::current();
  if (e == nullptr) return value;
  bool inside = Hit(r, e->mousePosition);
  if (e->type == EventType::Repaint) {
    bool hover = Hovered(id, inside), active = S().hotControl == id;
    // The box sits at the left in the padding; the text follows it.
    float side = std::min(r.height, std::max(static_cast<float>(style.padding->left) - 4.0f, 8.0f));
    // The box is centred vertically. With a left padding of 20 and a height of 18, the side is
    // min(18, max(16, 8)) = 16 and the box sits 1 point down.
    style.DrawBackground({r.x, r.y + (r.height - side) * 0.5f, side, side}, hover, active, value, false);
    style.DrawContent(r, content, hover, active, value, false);
    Record("Toggle", r, content.text, id);
    return value;
  }
  // The toggle stores nothing: a click returns the opposite value, and the caller must pass that
  // in next time or the toggle falls back.
  if (TrackPress(*e, id, inside) != Press::ReleasedInside) return value;
  S().changed = true;
  return !value;
}
bool GUI::Toggle(const Rect& r, bool value, const GUIContent& c) { return Toggle(r, value, c, *Skin().toggle); }

// --- text editing ----------------------------------------------------------

namespace {

// The text's shift (from where the style puts it) that shows the cursor:
// the last one when the cursor is still in view, else the least move that
// brings it to the nearer edge; never more than the text needs to fill the
// box, so a text that fits is not moved.
Vector2 CaretScroll(const GUIStyle& style, const Rect& r, const GUIContent& content, size_t cursor, Vector2 scroll) {
  const Rect inner = style.padding->Remove(r);
  const Vector2 caret = style.GetCursorPixelPosition(r, content, cursor);
  const Vector2 start = style.GetCursorPixelPosition(r, content, 0);
  const float line = style.lineHeight();
  // The text's own size, without the padding, because the caret positions and the inner box it is
  // compared with leave the padding out.
  const Vector2 extent{style.CalcSize(content).x - static_cast<float>(style.padding->horizontal()),
                       style.CalcHeight(content, r.width) - static_cast<float>(style.padding->vertical())};
  // Per axis: the cursor's span, the text's start and end, the box.
  const float caretLo[2] = {caret.x, caret.y}, caretHi[2] = {caret.x + 1, caret.y + line};
  // The extra point leaves room for the one-point cursor after the last character.
  const float textLo[2] = {start.x, start.y}, textHi[2] = {start.x + extent.x + 1, start.y + std::max(extent.y, line)};
  const float boxLo[2] = {inner.x, inner.y}, boxHi[2] = {inner.xMax(), inner.yMax()};
  float out[2] = {scroll.x, scroll.y};
  for (int a = 0; a < 2; ++a) {
    // Example for a box from 0 to 100: a caret at 120 ends at 121, so the shift becomes 21. Moving
    // the caret back to 10 puts it at -11 in view, so the shift drops to 10. The near edge is
    // checked last and wins if the box is smaller than the caret.
    if (caretHi[a] - out[a] > boxHi[a]) out[a] = caretHi[a] - boxHi[a];
    if (caretLo[a] - out[a] < boxLo[a]) out[a] = caretLo[a] - boxLo[a];
    // Limits the shift to the part that overflows. Text from 0 to 131 in a box of 100 allows 0 to
    // 31, and after deletions an old larger shift is pulled back.
    out[a] = std::clamp(out[a], std::min(0.0f, textLo[a] - boxLo[a]), std::max(0.0f, textHi[a] - boxHi[a]));
  }
  return {out[0], out[1]};
}

}  // namespace

std::string GUI::DoTextField(const Rect& r, int id, const std::string& text, int maxLength, const GUIStyle& style,
                             bool multiline) {
  // The caller owns the text; the state has one cursor and one scroll, shared by all fields and
  // belonging to the field in editControl. An event that edits returns the new text, which must be
  // passed in again on the next call.
  Event* e = Event::current();
  if (e == nullptr) return text;
  GUIState& s = S();
  std::string value = text;
  // Too long a text is cut on a character boundary, so no UTF-8 sequence is split. A negative
  // maxLength means no limit, and this cut does not set the changed flag.
  if (maxLength >= 0 && CodePoints(value) > static_cast<size_t>(maxLength)) {
    size_t cut = 0;
    for (int k = 0; k < maxLength; ++k) cut = NextBoundary(value, cut);
    value.resize(cut);
  }
  bool focused = s.keyboardControl == id;
  // Focus can also come from SetKeyboardControl, without a click to place the cursor; it then
  // starts at the end of the text.
  if (focused && s.editControl != id) {
    s.editControl = id;
    s.cursor = value.size();
    s.editScroll = {};
  }
  if (s.cursor > value.size()) s.cursor = value.size();
  while (s.cursor > 0 && s.cursor < value.size() && (static_cast<uint8_t>(value[s.cursor]) & 0xC0) == 0x80) --s.cursor;
  bool inside = Hit(r, e->mousePosition);
  GUIContent content(value);
  switch (e->type) {
    case EventType::MouseDown:
      if (inside && s.enabled && e->button == 0) {
        // The scroll of the previously edited field must go before the next lines use it to find
        // the clicked character.
        if (s.editControl != id) s.editScroll = {};
        s.keyboardControl = id;
        s.hotControl = id;
        s.editControl = id;
        // Text is drawn moved back by the scroll, so the scroll is added to the mouse to look up
        // the unmoved text: with a scroll of 21, a click at 30 looks up 51.
        s.cursor = style.GetCursorStringIndex(r, content, e->mousePosition + s.editScroll);
        e->Use();
      } else if (focused && !inside) {
        // The event is not used here, so the control under the mouse can still take the press.
        s.keyboardControl = 0;  // a press elsewhere takes the focus away
      }
      break;
    case EventType::MouseDrag:
      if (s.hotControl == id) e->Use();
      break;
    case EventType::MouseUp:
      Release(*e, id);
      break;
    case EventType::KeyDown: {
      // An unfocused or disabled field leaves the key unused for other controls.
      if (!focused || !s.enabled) break;
      bool edited = false;
      switch (e->keyCode) {
        case keys::Backspace:
          if (s.cursor > 0) {
            // Removes the whole character, not one byte: in "aé" with the cursor at 3, bytes 1 and
            // 2 go and the cursor lands on 1.
            size_t p = PrevBoundary(value, s.cursor);
            value.erase(p, s.cursor - p);
            s.cursor = p;
            edited = true;
          }
          break;
        case keys::Delete:
          if (s.cursor < value.size()) {
            value.erase(s.cursor, NextBoundary(value, s.cursor) - s.cursor);
            edited = true;
          }
          break;
        // Cursor moves leave edited false, so they do not report a change to the caller.
        case keys::LeftArrow: s.cursor = PrevBoundary(value, s.cursor); break;
        case keys::RightArrow: s.cursor = NextBoundary(value, s.cursor); break;
        case keys::Home: s.cursor = 0; break;
        case keys::End: s.cursor = value.size(); break;
        default: {
          char32_t c = e->character;
          // A line break may arrive as a character or as the Return key alone; each becomes one
          // '\n' in a text area. In a single-line field it inserts nothing.
          if (c == '\n' || c == '\r' || e->keyCode == keys::Return) {
            if (!multiline) break;
            c = '\n';
          } else if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            // Control characters, Tab among them, lone surrogates and values past 0x10FFFF are
            // refused before they reach the UTF-8 encoder.
            break;
          }
          if (maxLength >= 0 && CodePoints(value) >= static_cast<size_t>(maxLength)) break;
          std::string bytes;
          core::AppendUtf8(bytes, c);
          value.insert(s.cursor, bytes);
          // Moves on by bytes, not by one, so the cursor stays on a character boundary.
          s.cursor += bytes.size();
          edited = true;
        }
      }
      // A focused field uses up every key, even one that did nothing, so controls called later do
      // not act on it too.
      e->Use();
      if (edited) s.changed = true;
      break;
    }
    case EventType::Repaint: {
      bool hover = inside && s.enabled && (s.hotControl == 0 || s.hotControl == id);
      auto& list = GUIDrawList::Current();
      if (!focused) {
        style.Draw(r, content, hover, s.hotControl == id, false, focused);
      } else {
        // The scroll is settled only on Repaint, so a click is matched against the text as it was
        // last drawn.
        s.editScroll = CaretScroll(style, r, content, s.cursor, s.editScroll);
        // Drawn in two steps, unlike the unfocused case, because the background must cover the
        // whole box while the text is clipped to the part inside the padding.
        style.DrawBackground(r, hover, s.hotControl == id, false, focused);
        // The moved text and the cursor stay inside the box.
        list.PushClip(style.padding->Remove(r), false);
        style.DrawContent(r, content, hover, s.hotControl == id, false, focused, s.editScroll);
        const Rect inner = style.padding->Remove(r);
        // The cursor is moved by the same scroll as the text, or the two would drift apart.
        Vector2 p = style.GetCursorPixelPosition(r, content, s.cursor) - s.editScroll;
        // On whole points, and never rounded out of the box.
        p.x = std::clamp(std::round(p.x), inner.x, std::max(inner.x, inner.xMax() - 1.0f));
        Color c = skin()->cursorColor;
        c.a *= color().a;
        list.AddQuad({p.x, p.y, 1.0f, style.lineHeight()}, {0, 0, 1, 1}, Color32(c), nullptr);
        list.PopClip();
      }
      Record(multiline ? "TextArea" : "TextField", r, value, id);
      break;
    }
    default: break;
  }
  return value;
}

std::string GUI::TextField(const Rect& r, const std::string& text, int maxLength, const GUIStyle& style) {
  return DoTextField(r, GUIUtility::GetControlID(FocusType::Keyboard), text, maxLength, style, false);
}
std::string GUI::TextField(const Rect& r, const std::string& text, int maxLength) {
  return TextField(r, text, maxLength, *Skin().textField);
}
std::string GUI::TextArea(const Rect& r, const std::string& text, int maxLength, const GUIStyle& style) {
  return DoTextField(r, GUIUtility::GetControlID(FocusType::Keyboard), text, maxLength, style, true);
}
std::string GUI::TextArea(const Rect& r, const std::string& text, int maxLength) {
  return TextArea(r, text, maxLength, *Skin().textArea);
}

// --- sliders and scroll bars -------------------------------------------------

float GUI::DoSlider(const Rect& r, int id, float value, float size, float start, float end, const GUIStyle& slider,
                    const GUIStyle& thumb, bool horizontal, const char* kind) {
  Event* e = Event::current();
  if (e == nullptr) return value;
  GUIState& s = S();
  // Values run from `start` at the left (top) to `end`; either may be larger.
  float lo = std::min(start, end), hi = std::max(start, end);
  // A size larger than the range would put hi - size below lo, which std::clamp does not allow.
  size = std::clamp(size, 0.0f, hi - lo);
  auto clampValue = [&](float v) { return std::clamp(v, lo, hi - size); };
  value = clampValue(value);
  float length = horizontal ? r.width : r.height;
  float thumbLength;
  if (size > 0) {
    // The thumb takes the share of the track that is visible: a track of 200 with size 20 in a
    // range of 100 gives 40. It is at least 8 points long so that it can be grabbed.
    thumbLength = std::max(length * size / std::max(hi - lo, 1e-6f), 8.0f);
  } else {
    // Without a size, as for plain sliders, the thumb has its style's fixed length, or else is as
    // long as the track is thick.
    float fixed = horizontal ? thumb.fixedWidth : thumb.fixedHeight;
    thumbLength = fixed > 0 ? fixed : (horizontal ? r.height : r.width);
  }
  thumbLength = std::min(thumbLength, length);
  float travel = length - thumbLength;
  // The value marks the start of the visible part, so 0 to 100 with size 20 leaves a range of 80.
  // The sign follows the direction: 100 down to 0 without a size gives -100, and 75 then sits a
  // quarter of the way along.
  float range = end - start - (end > start ? size : -size);
  // Where nothing can move, the range is about zero; the thumb then stays at the start instead of
  // dividing by it.
  auto fraction = [&](float v) { return std::abs(range) < 1e-9f ? 0.0f : (v - start) / range; };
  auto thumbRect = [&](float v) {
    float at = fraction(v) * travel;
    return horizontal ? Rect{r.x + at, r.y, thumbLength, r.height} : Rect{r.x, r.y + at, r.width, thumbLength};
  };
  // The inverse of thumbRect. With a travel of 160, a range of 0 to 80 and a grab 20 points into
  // the thumb, a mouse 100 points along gives 80 / 160 = 0.5, so the value is 40.
  auto valueAt = [&](Vector2 mouse) {
    float along = (horizontal ? mouse.x - r.x : mouse.y - r.y) - s.dragOffset;
    float t = travel > 0 ? std::clamp(along / travel, 0.0f, 1.0f) : 0.0f;
    return clampValue(start + t * range);
  };
  // Taken after the first clamp, so pulling a stray incoming value into range does not count as a
  // change by the user.
  float before = value;
  switch (e->type) {
    case EventType::MouseDown:
      if (Hit(r, e->mousePosition) && s.enabled && e->button == 0) {
        Rect t = thumbRect(value);
        s.hotControl = id;
        if (t.Contains(e->mousePosition)) {
          // Remembers where the thumb was grabbed, so it does not jump when the drag begins.
          s.dragOffset = horizontal ? e->mousePosition.x - t.x : e->mousePosition.y - t.y;
        } else {
          s.dragOffset = thumbLength * 0.5f;  // the thumb jumps under the mouse
          // The offset has to be set first, because valueAt reads it.
          value = valueAt(e->mousePosition);
        }
        e->Use();
      }
      break;
    case EventType::MouseDrag:
      // No hit test here: the drag goes on when the mouse leaves the track, and valueAt holds the
      // value at the ends.
      if (s.hotControl == id) {
        value = valueAt(e->mousePosition);
        e->Use();
      }
      break;
    case EventType::MouseUp:
      Release(*e, id);
      break;
    case EventType::Repaint: {
      bool hover = Hovered(id, Hit(r, e->mousePosition));
      slider.Draw(r, GUIContent::none(), hover, s.hotControl == id, false, false);
      Rect t = thumbRect(value);
      thumb.Draw(t, GUIContent::none(), hover && t.Contains(e->mousePosition), s.hotControl == id, false, false);
      Record(kind, r, "", id);
      break;
    }
    default: break;
  }
  if (value != before) s.changed = true;
  return value;
}

float GUI::HorizontalSlider(const Rect& r, float v, float l, float rt, const GUIStyle& slider, const GUIStyle& thumb) {
  return DoSlider(r, GUIUtility::GetControlID(FocusType::Passive), v, 0, l, rt, slider, thumb, true, "HorizontalSlider");
}
float GUI::HorizontalSlider(const Rect& r, float v, float l, float rt) {
  return HorizontalSlider(r, v, l, rt, *Skin().horizontalSlider, *Skin().horizontalSliderThumb);
}
float GUI::VerticalSlider(const Rect& r, float v, float t, float b, const GUIStyle& slider, const GUIStyle& thumb) {
  return DoSlider(r, GUIUtility::GetControlID(FocusType::Passive), v, 0, t, b, slider, thumb, false, "VerticalSlider");
}
float GUI::VerticalSlider(const Rect& r, float v, float t, float b) {
  return VerticalSlider(r, v, t, b, *Skin().verticalSlider, *Skin().verticalSliderThumb);
}

namespace {

// A style named after the bar with "thumb" added comes first, so a bar "mybar" is matched with
// "mybarthumb". Failing that, the skin's own thumb for the direction is used.
const GUIStyle& ThumbOf(const GUIStyle& bar, bool horizontal) {
  const GUISkin& skin = Skin();
  if (auto t = skin.FindStyle(bar.name + "thumb")) return *t;
  return &bar == skin.horizontalScrollbar.get() || horizontal ? *skin.horizontalScrollbarThumb
                                                              : *skin.verticalScrollbarThumb;
}

}  // namespace

float GUI::HorizontalScrollbar(const Rect& r, float value, float size, float l, float rt, const GUIStyle& style) {
  return DoSlider(r, GUIUtility::GetControlID(FocusType::Passive), value, size, l, rt, style, ThumbOf(style, true), true,
                  "HorizontalScrollbar");
}
float GUI::VerticalScrollbar(const Rect& r, float value, float size, float t, float b, const GUIStyle& style) {
  return DoSlider(r, GUIUtility::GetControlID(FocusType::Passive), value, size, t, b, style, ThumbOf(style, false), false,
                  "VerticalScrollbar");
}

// --- groups, scroll views, windows ------------------------------------------

void GUI::BeginGroup(const Rect& r, const GUIContent& content, const GUIStyle& style) {
  Event* e = Event::current();
  // The background is drawn before the group opens, while r still refers to the outer origin. The
  // empty style is recognised by its address, so a copy of it would be drawn.
  if (e && e->type == EventType::Repaint && &style != &GUIStyle::none()) style.Draw(r, content, false, false, false, false);
  PushGroup(r, {});
}

void GUI::EndGroup() { PopGroup(); }

Vector2 GUI::BeginScrollView(const Rect& position, Vector2 scroll, const Rect& view, bool alwaysH, bool alwaysV,
                             const GUIStyle& hStyle, const GUIStyle& vStyle, const GUIStyle& background) {
  Event* e = Event::current();
  // The group is opened here too, so that the matching EndScrollView has one to close.
  if (e && e->type == EventType::Layout) {
    // Sizes are not known yet: nothing to clamp against.
    PushGroup(position, scroll);
    return scroll;
  }
  float barH = hStyle.fixedHeight > 0 ? hStyle.fixedHeight : 12, barV = vStyle.fixedWidth > 0 ? vStyle.fixedWidth : 12;
  // The bars depend on each other. For a box of 100 by 100, bars of 12 and a view of 95 by 200,
  // the width fits at first, the height needs a bar, and 95 is then more than the 88 left, so both
  // are shown.
  bool needH = alwaysH || view.width > position.width;
  bool needV = alwaysV || view.height > position.height - (needH ? barH : 0);
  if (!needH && needV) needH = view.width > position.width - barV;  // the vertical bar took width
  Rect clip{position.x, position.y, position.width - (needV ? barV : 0), position.height - (needH ? barH : 0)};
  auto clampScroll = [&] {
    scroll.x = std::clamp(scroll.x, 0.0f, std::max(0.0f, view.width - clip.width));
    scroll.y = std::clamp(scroll.y, 0.0f, std::max(0.0f, view.height - clip.height));
  };
  clampScroll();
  // An event that moves nothing, as at the end of the content, stays unused for controls called
  // later, such as a scroll view nested inside this one.
  if (e && e->type == EventType::ScrollWheel && Hit(clip, e->mousePosition)) {
    Vector2 before = scroll;
    scroll = scroll + e->delta * 20.0f;  // wheel steps are lines of 20 points
    clampScroll();
    if (scroll != before) e->Use();
  }
  if (e && e->type == EventType::Repaint && &background != &GUIStyle::none())
    background.Draw(position, GUIContent::none(), false, false, false, false);
  // The bars come before the group opens, so they neither scroll nor get clipped with the content.
  // A clip of 100 over a view of 400 lets the bar run from 0 to 300, the same limit as
  // clampScroll.
  if (needH)
    scroll.x = GUI::HorizontalScrollbar({position.x, clip.yMax(), clip.width, barH}, scroll.x, std::min(clip.width, view.width),
                                        0, std::max(view.width, clip.width), hStyle);
  if (needV)
    scroll.y = GUI::VerticalScrollbar({clip.xMax(), position.y, barV, clip.height}, scroll.y,
                                      std::min(clip.height, view.height), 0, std::max(view.height, clip.height), vStyle);
  clampScroll();
  // Adding the view's corner puts content laid out from (view.x, view.y) at the clip's corner when
  // the scroll is zero.
  PushGroup(clip, {scroll.x + view.x, scroll.y + view.y});
  return scroll;
}

Vector2 GUI::BeginScrollView(const Rect& position, Vector2 scroll, const Rect& view, bool alwaysH, bool alwaysV) {
  const GUISkin& skin = Skin();
  return BeginScrollView(position, scroll, view, alwaysH, alwaysV, *skin.horizontalScrollbar, *skin.verticalScrollbar,
                         *skin.scrollView);
}

// Only the group is left to close; the wheel and the bars were dealt with in BeginScrollView.
void GUI::EndScrollView(bool) { PopGroup(); }

Rect GUI::Window(int id, const Rect& r, const WindowFunction& func, const GUIContent& title, const GUIStyle& style) {
  Event* e = Event::current();
  auto& list = GUIDrawList::Current();
  list.SetRaised(true);
  if (e && e->type == EventType::Repaint) {
    // The frame and title are drawn before the group opens, in the coordinates r is given in.
    style.Draw(r, title, false, false, false, false);
    Record("Window", r, title.text, id);
  }
  PushGroup(r, {});
  if (func) {
    // The layout area starts at (0, 0) because the group has already moved the origin to the
    // window's corner.
    GUILayoutUtility::BeginWindow(id, {0, 0, r.width, r.height}, style);
    try {
      func(id);
    } catch (...) {
      // An exception from the window's function passes on to the caller, but first everything
      // opened is closed in reverse order. Otherwise the shifted mouse, the clip and the raised
      // state would carry over to whatever is drawn next.
      GUILayoutUtility::EndWindow();
      PopGroup();
      list.SetRaised(false);
      throw;
    }
    GUILayoutUtility::EndWindow();
  }
  PopGroup();
  list.SetRaised(false);
  return r;
}

Rect GUI::Window(int id, const Rect& r, const WindowFunction& func, const std::string& title) {
  return Window(id, r, func, GUIContent(title), *Skin().window);
}

}  // namespace moon::engine
