/*
 * Builds the default look of the GUI controls in code, and copies and searches skins. The
 * constructor paints a few small panel textures and shares them among the styles it creates. Slots
 * lists the built-in styles in one fixed order, on which both Clone and FindStyle rely. GetStyle
 * adds a warning and a fallback to FindStyle. Builtin hands out one shared skin, so code that
 * wants its own variation should start from a Clone.
 */
#include "engine/gui/GUISkin.h"

#include <cctype>
#include <mutex>

#include "engine/log/Debug.h"
#include "engine/render/Texture2D.h"

namespace moon::engine {

MOON_DEFINE_TYPE(GUISkin, "UnityEngine", EngineObject, Sealed)

namespace {

// An 8 x 8 panel: a one-pixel edge around a fill, nine-sliced by a border of 2.
std::shared_ptr<Texture2D> Panel(Color fill, Color edge) {
  auto t = std::make_shared<Texture2D>(8, 8, TextureFormat::RGBA32, false);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) t->SetPixel(x, y, x == 0 || y == 0 || x == 7 || y == 7 ? edge : fill);
  // Point filtering keeps the one-pixel edge sharp when the panel is stretched.
  t->SetFilterMode(FilterMode::Point);
  t->SetWrapMode(TextureWrapMode::Clamp);
  t->Apply(false);
  return t;
}

// The common base of the built-in styles; the four numbers are the padding. With margins of 4 at
// the sides and 2 above and below, two such controls end up 4 apart in a row and 2 apart in a
// column, because the layout collapses margins. The border of 2 fits the panels from Panel. No
// background is set here.
std::shared_ptr<GUIStyle> Style(const char* name, int l, int r, int t, int b) {
  auto s = std::make_shared<GUIStyle>();
  s->name = name;
  *s->padding = RectOffset(l, r, t, b);
  *s->margin = RectOffset(4, 4, 2, 2);
  *s->border = RectOffset(2, 2, 2, 2);
  s->normal->textColor = Color(0.9f, 0.9f, 0.9f, 1);
  s->hover->textColor = Color::white();
  s->active->textColor = Color::white();
  s->focused->textColor = Color::white();
  s->onNormal->textColor = Color::white();
  s->onHover->textColor = Color::white();
  s->onActive->textColor = Color::white();
  s->onFocused->textColor = Color::white();
  return s;
}

// Fills all eight states from three or four textures. Focus looks like hover, and without `on` the
// switched-on states look pressed.
void Backgrounds(GUIStyle& s, const std::shared_ptr<Texture2D>& normal, const std::shared_ptr<Texture2D>& hover,
                 const std::shared_ptr<Texture2D>& active, const std::shared_ptr<Texture2D>& on = nullptr) {
  s.normal->background = normal;
  s.hover->background = hover;
  s.active->background = active;
  s.focused->background = hover;
  s.onNormal->background = on ? on : active;
  s.onHover->background = on ? on : active;
  s.onActive->background = active;
  s.onFocused->background = on ? on : active;
}

}  // namespace

GUISkin::GUISkin() : EngineObject("GUISkin") {
  auto panel = Panel({0.12f, 0.12f, 0.12f, 0.86f}, {0.35f, 0.35f, 0.35f, 1});
  auto raised = Panel({0.30f, 0.30f, 0.30f, 1}, {0.50f, 0.50f, 0.50f, 1});
  auto lit = Panel({0.40f, 0.40f, 0.40f, 1}, {0.62f, 0.62f, 0.62f, 1});
  auto pressed = Panel({0.20f, 0.32f, 0.50f, 1}, {0.45f, 0.60f, 0.85f, 1});
  auto field = Panel({0.05f, 0.05f, 0.05f, 1}, {0.40f, 0.40f, 0.40f, 1});
  auto fieldFocus = Panel({0.05f, 0.05f, 0.05f, 1}, {0.45f, 0.60f, 0.85f, 1});
  auto checked = Panel({0.45f, 0.60f, 0.85f, 1}, {0.70f, 0.80f, 1.00f, 1});

  // Only the normal state gets a background, as a box does not react to the mouse.
  box = Style("box", 4, 4, 4, 4);
  box->normal->background = panel;
  box->alignment = TextAnchor::UpperCenter;
  button = Style("button", 6, 6, 3, 3);
  Backgrounds(*button, raised, lit, pressed);
  button->alignment = TextAnchor::MiddleCenter;
  toggle = Style("toggle", 18, 2, 2, 2);
  // The fourth texture makes a ticked toggle differ from one that is being pressed.
  Backgrounds(*toggle, field, fieldFocus, pressed, checked);
  label = Style("label", 2, 2, 2, 2);
  // Makes the layout give labels a range of widths and derive their height from the width they
  // get.
  label->wordWrap = true;
  textField = Style("textfield", 3, 3, 3, 3);
  Backgrounds(*textField, field, field, field);
  // Has to follow Backgrounds, which has just set the focused state to the plain field.
  textField->focused->background = fieldFocus;
  textField->clipping = TextClipping::Clip;
  // Copied only after textField is complete, so the backgrounds and clipping carry over.
  textArea = std::make_shared<GUIStyle>(*textField);
  textArea->name = "textarea";
  textArea->wordWrap = true;
  window = Style("window", 8, 8, 22, 8);
  window->normal->background = panel;
  window->onNormal->background = panel;
  *window->border = RectOffset(2, 2, 2, 2);
  window->alignment = TextAnchor::UpperCenter;
  window->contentOffset = {0, -19};  // the title sits in the top padding
  window->stretchHeight = true;

  horizontalSlider = Style("horizontalslider", 0, 0, 0, 0);
  horizontalSlider->normal->background = field;
  // Kept by the scroll bar copied from this style below, where BeginScrollGroup can read it as the
  // bar's thickness.
  horizontalSlider->fixedHeight = 12;
  horizontalSliderThumb = Style("horizontalsliderthumb", 0, 0, 0, 0);
  Backgrounds(*horizontalSliderThumb, raised, lit, pressed);
  horizontalSliderThumb->fixedWidth = 10;
  horizontalSliderThumb->fixedHeight = 12;
  verticalSlider = Style("verticalslider", 0, 0, 0, 0);
  verticalSlider->normal->background = field;
  verticalSlider->fixedWidth = 12;
  verticalSlider->stretchWidth = false;
  // Lets the slider take spare height in a layout, while its width stays at 12.
  verticalSlider->stretchHeight = true;
  verticalSliderThumb = Style("verticalsliderthumb", 0, 0, 0, 0);
  Backgrounds(*verticalSliderThumb, raised, lit, pressed);
  verticalSliderThumb->fixedWidth = 12;
  verticalSliderThumb->fixedHeight = 10;

  // Scroll bars look like the sliders; their thumbs size with the view.
  auto copy = [](const std::shared_ptr<GUIStyle>& from, const char* name) {
    auto s = std::make_shared<GUIStyle>(*from);
    s->name = name;
    return s;
  };
  horizontalScrollbar = copy(horizontalSlider, "horizontalscrollbar");
  horizontalScrollbarThumb = copy(horizontalSliderThumb, "horizontalscrollbarthumb");
  // Zero means no fixed width, so the thumb's length is left open. The height of 12 from the
  // slider's thumb remains.
  horizontalScrollbarThumb->fixedWidth = 0;
  horizontalScrollbarLeftButton = Style("horizontalscrollbarleftbutton", 0, 0, 0, 0);
  horizontalScrollbarRightButton = Style("horizontalscrollbarrightbutton", 0, 0, 0, 0);
  verticalScrollbar = copy(verticalSlider, "verticalscrollbar");
  verticalScrollbarThumb = copy(verticalSliderThumb, "verticalscrollbarthumb");
  verticalScrollbarThumb->fixedHeight = 0;
  verticalScrollbarUpButton = Style("verticalscrollbarupbutton", 0, 0, 0, 0);
  verticalScrollbarDownButton = Style("verticalscrollbardownbutton", 0, 0, 0, 0);
  scrollView = Style("scrollview", 0, 0, 0, 0);
  *scrollView->margin = RectOffset();
}

// Returns pointers to the members themselves, so callers can replace a style, and they are good
// only as long as the skin lives. A new built-in style must be added here, or Clone would leave it
// at its default and FindStyle would not find it.
std::vector<std::shared_ptr<GUIStyle>*> GUISkin::Slots() {
  return {&box, &button, &toggle, &label, &textField, &textArea, &window, &horizontalSlider, &horizontalSliderThumb,
          &verticalSlider, &verticalSliderThumb, &horizontalScrollbar, &horizontalScrollbarThumb,
          &horizontalScrollbarLeftButton, &horizontalScrollbarRightButton, &verticalScrollbar, &verticalScrollbarThumb,
          &verticalScrollbarUpButton, &verticalScrollbarDownButton, &scrollView};
}

std::shared_ptr<GUISkin> GUISkin::Clone() const {
  // The new skin starts with a full set of default styles, which the loop below replaces one by
  // one.
  auto copy = std::make_shared<GUISkin>();
  copy->SetName(name());
  copy->font = font;
  copy->cursorColor = cursorColor;
  // The cast is needed because Slots is not const; this skin is only read.
  auto from = const_cast<GUISkin*>(this)->Slots();
  auto to = copy->Slots();
  // The two lists pair up by index, since Slots gives the same order for each skin. An empty slot
  // becomes a plain style in the copy.
  for (size_t i = 0; i < from.size(); ++i)
    *to[i] = *from[i] ? std::make_shared<GUIStyle>(**from[i]) : std::make_shared<GUIStyle>();
  // Empty entries are kept as null, so custom styles keep their indices.
  for (const auto& s : customStyles) copy->customStyles.push_back(s ? std::make_shared<GUIStyle>(*s) : nullptr);
  return copy;
}

// Created on first use, exactly once even if several threads ask together. All callers share the
// same object, so a change to it shows everywhere.
const std::shared_ptr<GUISkin>& GUISkin::Builtin() {
  static std::once_flag once;
  static std::shared_ptr<GUISkin> skin;
  std::call_once(once, [] { skin = std::make_shared<GUISkin>(); });
  return skin;
}

// Ignores case and returns the first match, built-in styles before custom ones, so a custom style
// named "Button" is hidden by the built-in one. Returns null if nothing matches.
std::shared_ptr<GUIStyle> GUISkin::FindStyle(std::string_view name) const {
  auto lower = [](std::string_view s) {
    std::string out(s);
    // The cast to unsigned char is required: std::tolower is undefined for negative values other
    // than EOF, and char may be signed.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  std::string want = lower(name);
  for (auto* slot : const_cast<GUISkin*>(this)->Slots())
    if (*slot && lower((*slot)->name) == want) return *slot;
  for (const auto& s : customStyles)
    if (s && lower(s->name) == want) return s;
  return nullptr;
}

// Unlike FindStyle this does not return null, so the result can be used without a check.
std::shared_ptr<GUIStyle> GUISkin::GetStyle(std::string_view name) const {
  if (auto s = FindStyle(name)) return s;
  Debug::LogWarning("Unable to find style '" + std::string(name) + "' in skin '" + this->name() + "'");
  // Points at the shared empty style without owning it: the empty owner means that nothing is
  // deleted when the pointer goes. The address is that of GUIStyle::none(), so comparisons with it
  // still work.
  return std::shared_ptr<GUIStyle>(std::shared_ptr<GUIStyle>{}, &GUIStyle::none());
}

}  // namespace moon::engine
