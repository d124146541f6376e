// The immediate-mode GUI for scripts: GUI, GUILayout and GUILayoutUtility
// as static libraries, Event, GUIContent, GUIStyle (with its states and
// offsets), GUISkin and layout options as classes. Rectangles are plain
// tables {x =, y =, width =, height =}. GUILayout controls take up to three
// layout options after their style (or in its place).
#include <memory>
#include <string>

#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "engine/gui/Event.h"
#include "engine/gui/GUI.h"
#include "engine/gui/GUILayout.h"
#include "engine/gui/GUISkin.h"
#include "engine/log/Debug.h"
#include "lua/runtime/LuaFunctionRef.h"

namespace moon::bindings {

namespace {

using namespace engine;
using Opt = std::shared_ptr<GUILayoutOption>;
using StyleRef = std::shared_ptr<GUIStyle>;
using ContentRef = std::shared_ptr<GUIContent>;

// A missing style argument means the skin's own.
const GUIStyle& StyleOr(const StyleRef& s, const std::shared_ptr<GUIStyle>& fallback) { return s ? *s : *fallback; }
// Asks for the current skin on each call, so a script that assigns GUI.skin changes the fallback
// styles of the controls it draws next. A skin must be set, as the pointer is dereferenced
// unchecked. The reference lasts only while something else holds the skin.
const GUISkin& Skin() { return *GUI::skin(); }
// Turns nil into empty content, so the callers need no null check of their own. The result is a
// copy, and the script's object is not handed to the control.
GUIContent Content(const ContentRef& c) { return c ? *c : GUIContent(); }

// Collects the layout options in order and drops the nil ones: a width, nil and a height give a
// list of two. With no arguments the list is empty.
GUILayoutOptions Options(const Opt& a = nullptr, const Opt& b = nullptr, const Opt& c = nullptr) {
  GUILayoutOptions out;
  // The loop goes over addresses, which avoids copying the shared pointers. So *o is the shared
  // pointer being tested and **o is the option copied into the list.
  for (const Opt* o : {&a, &b, &c})
    if (*o) out.push_back(**o);
  return out;
}

// --- classes -------------------------------------------------------------------

std::shared_ptr<GUIContent> NewContent() { return std::make_shared<GUIContent>(); }
std::shared_ptr<GUIContent> NewContentText(const std::string& text) { return std::make_shared<GUIContent>(text); }
std::shared_ptr<GUIContent> NewContentTip(const std::string& text, const std::string& tooltip) {
  // The middle argument is passed as null because the script constructors offer only text and
  // tooltip.
  return std::make_shared<GUIContent>(text, nullptr, tooltip);
}
std::shared_ptr<GUIStyle> NewStyle() { return std::make_shared<GUIStyle>(); }
// Starts a new style from another one's values. Nil gives a default style, the same as NewStyle,
// and is not an error.
std::shared_ptr<GUIStyle> CopyStyle(const StyleRef& other) {
  return other ? std::make_shared<GUIStyle>(*other) : std::make_shared<GUIStyle>();
}
std::shared_ptr<RectOffset> NewOffset() { return std::make_shared<RectOffset>(); }
// The order is left, right, top, bottom, which differs from the clockwise order used in CSS.
std::shared_ptr<RectOffset> NewOffset4(int l, int r, int t, int b) { return std::make_shared<RectOffset>(l, r, t, b); }
// Nil content is measured as empty content, here and in CalcHeight.
Vector2 CalcSize(GUIStyle& s, const ContentRef& c) { return s.CalcSize(Content(c)); }
float CalcHeight(GUIStyle& s, const ContentRef& c, float width) { return s.CalcHeight(Content(c), width); }
// The quiet lookup: an unknown name gives null with no log line. SkinGetStyle makes the same
// lookup but warns, so scripts that only probe for a style should use this one.
StyleRef SkinFindStyle(GUISkin& skin, const std::string& name) { return skin.FindStyle(name); }
// An unknown name is logged; scripts get nil.
StyleRef SkinGetStyle(GUISkin& skin, const std::string& name) {
  auto s = skin.FindStyle(name);
  if (!s) Debug::LogWarning("Unable to find style '" + name + "' in skin '" + skin.name() + "'");
  return s;
}
void Use(Event& e) { e.Use(); }
// Asked for on each read of Event.current, so nothing is cached on the binding side.
std::shared_ptr<Event> CurrentEvent() { return Event::currentShared(); }

// --- GUI -----------------------------------------------------------------------

void Label(const Rect& r, const std::string& text) { GUI::Label(r, text); }
// Takes a content object where Label takes a string, so the type of the second argument decides
// between the two.
void LabelContent(const Rect& r, const ContentRef& c) { GUI::Label(r, Content(c)); }
// The text is wrapped in a GUIContent here, and a nil style falls back to the skin's label style.
// Skin().label is evaluated even when a style is given, because it is an ordinary function
// argument, so the styled forms need a current skin either way.
void LabelStyled(const Rect& r, const std::string& text, const StyleRef& s) {
  GUI::Label(r, GUIContent(text), StyleOr(s, Skin().label));
}
void Box(const Rect& r, const std::string& text) { GUI::Box(r, GUIContent(text)); }
void BoxStyled(const Rect& r, const std::string& text, const StyleRef& s) {
  GUI::Box(r, GUIContent(text), StyleOr(s, Skin().box));
}
// The result belongs to this one call; nothing is stored here, so a script has to act on it when
// it gets it.
bool Button(const Rect& r, const std::string& text) { return GUI::Button(r, GUIContent(text)); }
bool ButtonContent(const Rect& r, const ContentRef& c) { return GUI::Button(r, Content(c)); }
bool ButtonStyled(const Rect& r, const std::string& text, const StyleRef& s) {
  return GUI::Button(r, GUIContent(text), StyleOr(s, Skin().button));
}
bool RepeatButton(const Rect& r, const std::string& text) { return GUI::RepeatButton(r, GUIContent(text)); }
// Takes the present value and returns the new one. Toggles, text fields and sliders all work this
// way: the script must keep the result and pass it in again on the next pass, or the user's change
// is lost.
bool Toggle(const Rect& r, bool v, const std::string& text) { return GUI::Toggle(r, v, GUIContent(text)); }
std::string TextField(const Rect& r, const std::string& text) { return GUI::TextField(r, text); }
std::string TextFieldMax(const Rect& r, const std::string& text, int maxLength) { return GUI::TextField(r, text, maxLength); }
// The style comes fourth, so a script that wants one must give a maximum length too. A nil style
// means the skin's text field style.
std::string TextFieldStyled(const Rect& r, const std::string& text, int maxLength, const StyleRef& s) {
  return GUI::TextField(r, text, maxLength, StyleOr(s, Skin().textField));
}
std::string TextArea(const Rect& r, const std::string& text) { return GUI::TextArea(r, text); }
std::string TextAreaMax(const Rect& r, const std::string& text, int maxLength) { return GUI::TextArea(r, text, maxLength); }
float HSlider(const Rect& r, float v, float l, float rt) { return GUI::HorizontalSlider(r, v, l, rt); }
// The bar and the thumb fall back separately: nil for s with a style for t changes the thumb alone
// and keeps the skin's bar.
float HSliderStyled(const Rect& r, float v, float l, float rt, const StyleRef& s, const StyleRef& t) {
  return GUI::HorizontalSlider(r, v, l, rt, StyleOr(s, Skin().horizontalSlider), StyleOr(t, Skin().horizontalSliderThumb));
}
float VSlider(const Rect& r, float v, float t, float b) { return GUI::VerticalSlider(r, v, t, b); }
// Opens a group that the script has to close with EndGroup. The wrapper keeps no count of open
// groups.
void BeginGroup(const Rect& r) { GUI::BeginGroup(r); }
void EndGroup() { GUI::EndGroup(); }
// Returns the scroll position to use next, which the script stores and passes back in. Each call
// needs a matching EndScrollView.
Vector2 BeginScrollView(const Rect& r, Vector2 pos, const Rect& view) { return GUI::BeginScrollView(r, pos, view); }
// The two flags go straight to the engine's longer overload; the short form leaves them to the
// engine.
Vector2 BeginScrollViewAlways(const Rect& r, Vector2 pos, const Rect& view, bool h, bool v) {
  return GUI::BeginScrollView(r, pos, view, h, v);
}
void EndScrollView() { GUI::EndScrollView(); }

// The window function is called with the window's id; its Lua error
// becomes the pass's error.
Rect Window(int id, const Rect& r, const std::shared_ptr<lua::LuaFunctionRef>& fn, const std::string& title) {
  // The lambda captures the shared pointer by value, so the Lua function stays referenced for as
  // long as the engine keeps the callback, even after this call has returned. The returned
  // rectangle is the engine's, for the script to keep and pass in again.
  return GUI::Window(id, r,
                     [fn](int windowId) {
                       // A window without a function is allowed and simply has no contents from
                       // the script.
                       if (!fn) return;
                       // The order of these calls matters: BeginPCall starts the call, the
                       // argument is pushed after it, and PCall then runs the function with what
                       // was pushed.
                       fn->BeginPCall();
                       fn->PushInt(windowId);
                       fn->PCall();
                     },
                     title);
}

// The three colour getters return by value, so a script that alters a colour it has read must
// assign it back to GUI.color for the change to count.
Color GetColor() { return GUI::color(); }
Color GetBackgroundColor() { return GUI::backgroundColor(); }
Color GetContentColor() { return GUI::contentColor(); }
// Gives scripts the shared pointer, so they can hold on to the skin. Skin above returns a bare
// reference meant for use within a single call.
std::shared_ptr<GUISkin> GetSkin() { return GUI::skin(); }

// --- GUILayout ------------------------------------------------------------------

void LLabel(const std::string& t) { GUILayout::Label(GUIContent(t)); }
// The layout calls take the style as a pointer, and null is an accepted value there, as LLabelO
// shows. So a nil style is passed on as null and StyleOr is not needed.
void LLabelS(const std::string& t, const StyleRef& s) { GUILayout::Label(GUIContent(t), s.get()); }
// Null fills the style slot so that the option can directly follow the text. If a script passes
// nil as the second argument, this form and LLabelS come to the same thing: no style and no
// options.
void LLabelO(const std::string& t, const Opt& a) { GUILayout::Label(GUIContent(t), nullptr, Options(a)); }
void LLabelSO(const std::string& t, const StyleRef& s, const Opt& a) { GUILayout::Label(GUIContent(t), s.get(), Options(a)); }
void LLabelSOO(const std::string& t, const StyleRef& s, const Opt& a, const Opt& b) {
  GUILayout::Label(GUIContent(t), s.get(), Options(a, b));
}
// Three options is the limit set by Options; a form with a fourth would need that function
// extended as well.
void LLabelSOOO(const std::string& t, const StyleRef& s, const Opt& a, const Opt& b, const Opt& c) {
  GUILayout::Label(GUIContent(t), s.get(), Options(a, b, c));
}
void LBox(const std::string& t) { GUILayout::Box(GUIContent(t)); }
void LBoxS(const std::string& t, const StyleRef& s) { GUILayout::Box(GUIContent(t), s.get()); }
// A box takes an option only after a style. To give one without the other, a script passes nil for
// the style.
void LBoxSO(const std::string& t, const StyleRef& s, const Opt& a) { GUILayout::Box(GUIContent(t), s.get(), Options(a)); }
bool LButton(const std::string& t) { return GUILayout::Button(GUIContent(t)); }
bool LButtonS(const std::string& t, const StyleRef& s) { return GUILayout::Button(GUIContent(t), s.get()); }
bool LButtonO(const std::string& t, const Opt& a) { return GUILayout::Button(GUIContent(t), nullptr, Options(a)); }
// Has as many arguments as LButtonSO, so the type of the second one decides. When that one is nil
// both fit and agree: here Options drops the nil and keeps b, there the style is null and the one
// option is kept, so either way a single option reaches the button.
bool LButtonOO(const std::string& t, const Opt& a, const Opt& b) {
  return GUILayout::Button(GUIContent(t), nullptr, Options(a, b));
}
bool LButtonSO(const std::string& t, const StyleRef& s, const Opt& a) {
  return GUILayout::Button(GUIContent(t), s.get(), Options(a));
}
bool LButtonSOO(const std::string& t, const StyleRef& s, const Opt& a, const Opt& b) {
  return GUILayout::Button(GUIContent(t), s.get(), Options(a, b));
}
bool LToggle(bool v, const std::string& t) { return GUILayout::Toggle(v, GUIContent(t)); }
std::string LTextField(const std::string& t) { return GUILayout::TextField(t); }
std::string LTextFieldM(const std::string& t, int max) { return GUILayout::TextField(t, max); }
// The -1 fills the maximum length slot, which LTextFieldM takes from the script, and null fills
// the style slot, so that the option list lands in its own place.
std::string LTextFieldO(const std::string& t, const Opt& a) { return GUILayout::TextField(t, -1, nullptr, Options(a)); }
// Offers no maximum length to the script; -1 is passed in its place, as in LTextFieldO.
std::string LTextFieldSO(const std::string& t, const StyleRef& s, const Opt& a) {
  return GUILayout::TextField(t, -1, s.get(), Options(a));
}
std::string LTextArea(const std::string& t) { return GUILayout::TextArea(t); }
std::string LTextAreaO(const std::string& t, const Opt& a) { return GUILayout::TextArea(t, -1, nullptr, Options(a)); }
float LHSlider(float v, float l, float r) { return GUILayout::HorizontalSlider(v, l, r); }
// The two nulls fill the slots between the range and the options.
float LHSliderO(float v, float l, float r, const Opt& a) { return GUILayout::HorizontalSlider(v, l, r, nullptr, nullptr, Options(a)); }
float LVSlider(float v, float t, float b) { return GUILayout::VerticalSlider(v, t, b); }
// Each of the Begin functions from here on opens a scope that the script must close with the End
// function of the same kind, in reverse order of opening.
void LBeginH() { GUILayout::BeginHorizontal(); }
void LBeginHS(const StyleRef& s) { GUILayout::BeginHorizontal(s.get()); }
// The option applies to the group as a whole, and null takes the place of the style.
void LBeginHO(const Opt& a) { GUILayout::BeginHorizontal(nullptr, Options(a)); }
void LBeginV() { GUILayout::BeginVertical(); }
void LBeginVS(const StyleRef& s) { GUILayout::BeginVertical(s.get()); }
void LBeginVO(const Opt& a) { GUILayout::BeginVertical(nullptr, Options(a)); }
// An area is placed by an explicit rectangle, while the groups above take only a style or an
// option.
void LBeginArea(const Rect& r) { GUILayout::BeginArea(r); }
void LBeginAreaS(const Rect& r, const StyleRef& s) { GUILayout::BeginArea(r, s.get()); }
Vector2 LBeginScroll(Vector2 p) { return GUILayout::BeginScrollView(p); }
Vector2 LBeginScrollO(Vector2 p, const Opt& a) {
  // The options come last in the engine's call, so all the arguments before them have to be
  // spelled out: false for both flags and null for the three pointers. LBeginScrollOO does the
  // same with two options.
  return GUILayout::BeginScrollView(p, false, false, nullptr, nullptr, nullptr, Options(a));
}
Vector2 LBeginScrollOO(Vector2 p, const Opt& a, const Opt& b) {
  return GUILayout::BeginScrollView(p, false, false, nullptr, nullptr, nullptr, Options(a, b));
}
// The engine returns a plain option value; it is put in a shared object because scripts hold
// options as class instances. Options later copies the value out again, so a script may create an
// option once and use it in many calls. The seven functions after this one work the same way.
Opt LWidth(float v) { return std::make_shared<GUILayoutOption>(GUILayout::Width(v)); }
Opt LHeight(float v) { return std::make_shared<GUILayoutOption>(GUILayout::Height(v)); }
Opt LMinWidth(float v) { return std::make_shared<GUILayoutOption>(GUILayout::MinWidth(v)); }
Opt LMaxWidth(float v) { return std::make_shared<GUILayoutOption>(GUILayout::MaxWidth(v)); }
Opt LMinHeight(float v) { return std::make_shared<GUILayoutOption>(GUILayout::MinHeight(v)); }
Opt LMaxHeight(float v) { return std::make_shared<GUILayoutOption>(GUILayout::MaxHeight(v)); }
// Takes a flag, so a script can also switch expansion off with ExpandWidth(false).
Opt LExpandWidth(bool v) { return std::make_shared<GUILayoutOption>(GUILayout::ExpandWidth(v)); }
Opt LExpandHeight(bool v) { return std::make_shared<GUILayoutOption>(GUILayout::ExpandHeight(v)); }
// Takes only a width and a height, which gives the binder one plain signature to work with.
Rect UGetRect(float w, float h) { return GUILayoutUtility::GetRect(w, h); }

}  // namespace

// Registers the script classes first and the three static libraries after them. Nothing is nested
// here: each binder lasts for one statement or one block, so a class is finished before the next
// begins.
void BindGUI(lua::Registrar& registrar) {
  // The constructors differ in argument count: none, the text, or the text and a tooltip.
  ClassBinder<GUIContent>(registrar)
      .Constructor<&NewContent, &NewContentText, &NewContentTip>()
      .Property<&GUIContent::GetText, &GUIContent::SetText>("text")
      .Property<&GUIContent::GetTooltip, &GUIContent::SetTooltip>("tooltip");
  // The four sides can be written, but horizontal and vertical have a getter only.
  ClassBinder<RectOffset>(registrar)
      .Constructor<&NewOffset, &NewOffset4>()
      .Property<&RectOffset::GetLeft, &RectOffset::SetLeft>("left")
      .Property<&RectOffset::GetRight, &RectOffset::SetRight>("right")
      .Property<&RectOffset::GetTop, &RectOffset::SetTop>("top")
      .Property<&RectOffset::GetBottom, &RectOffset::SetBottom>("bottom")
      .Property<&RectOffset::horizontal>("horizontal")
      .Property<&RectOffset::vertical>("vertical");
  // Has no constructor, so scripts get states from a style, through properties such as normal and
  // hover.
  ClassBinder<GUIStyleState>(registrar).Property<&GUIStyleState::GetTextColor, &GUIStyleState::SetTextColor>("textColor");
  // CalcSize and CalcHeight are the wrappers above and not the members, so that nil content is
  // accepted. lineHeight has no setter.
  ClassBinder<GUIStyle>(registrar)
      .Constructor<&NewStyle, &CopyStyle>()
      .Property<&GUIStyle::GetName, &GUIStyle::SetName>("name")
      .Property<&GUIStyle::GetNormal, &GUIStyle::SetNormal>("normal")
      .Property<&GUIStyle::GetHover, &GUIStyle::SetHover>("hover")
      .Property<&GUIStyle::GetActive, &GUIStyle::SetActive>("active")
      .Property<&GUIStyle::GetFocused, &GUIStyle::SetFocused>("focused")
      .Property<&GUIStyle::GetOnNormal, &GUIStyle::SetOnNormal>("onNormal")
      .Property<&GUIStyle::GetBorder, &GUIStyle::SetBorder>("border")
      .Property<&GUIStyle::GetMargin, &GUIStyle::SetMargin>("margin")
      .Property<&GUIStyle::GetPadding, &GUIStyle::SetPadding>("padding")
      .Property<&GUIStyle::GetFontSize, &GUIStyle::SetFontSize>("fontSize")
      .Property<&GUIStyle::GetFontStyle, &GUIStyle::SetFontStyle>("fontStyle")
      .Property<&GUIStyle::GetAlignment, &GUIStyle::SetAlignment>("alignment")
      .Property<&GUIStyle::GetWordWrap, &GUIStyle::SetWordWrap>("wordWrap")
      .Property<&GUIStyle::GetRichText, &GUIStyle::SetRichText>("richText")
      .Property<&GUIStyle::GetClipping, &GUIStyle::SetClipping>("clipping")
      .Property<&GUIStyle::GetImagePosition, &GUIStyle::SetImagePosition>("imagePosition")
      .Property<&GUIStyle::GetContentOffset, &GUIStyle::SetContentOffset>("contentOffset")
      .Property<&GUIStyle::GetFixedWidth, &GUIStyle::SetFixedWidth>("fixedWidth")
      .Property<&GUIStyle::GetFixedHeight, &GUIStyle::SetFixedHeight>("fixedHeight")
      .Property<&GUIStyle::GetStretchWidth, &GUIStyle::SetStretchWidth>("stretchWidth")
      .Property<&GUIStyle::GetStretchHeight, &GUIStyle::SetStretchHeight>("stretchHeight")
      .Property<&GUIStyle::lineHeight>("lineHeight")
      .Method<&CalcSize>("CalcSize")
      .Method<&CalcHeight>("CalcHeight");
  // The style properties have getters only, so a script cannot put another style object in a
  // skin's slot through them. Styles without a property here are looked up by name with FindStyle
  // or GetStyle.
  ClassBinder<GUISkin>(registrar)
      .Property<&GUISkin::GetBox>("box")
      .Property<&GUISkin::GetButton>("button")
      .Property<&GUISkin::GetToggle>("toggle")
      .Property<&GUISkin::GetLabel>("label")
      .Property<&GUISkin::GetTextField>("textField")
      .Property<&GUISkin::GetTextArea>("textArea")
      .Property<&GUISkin::GetWindow>("window")
      .Property<&GUISkin::GetHorizontalSlider>("horizontalSlider")
      .Property<&GUISkin::GetHorizontalSliderThumb>("horizontalSliderThumb")
      .Property<&GUISkin::GetVerticalSlider>("verticalSlider")
      .Property<&GUISkin::GetVerticalSliderThumb>("verticalSliderThumb")
      .Method<&SkinFindStyle>("FindStyle")
      .Method<&SkinGetStyle>("GetStyle");
  { ClassBinder<GUILayoutOption> options(registrar); }  // made only by the GUILayout option functions
  // Scripts can read the event but not construct one or write its fields; Use is the one bound
  // call that acts on it.
  ClassBinder<Event>(registrar)
      .StaticProperty<&CurrentEvent>("current")
      .Property<&Event::GetEventType>("type")
      .Property<&Event::GetMousePosition>("mousePosition")
      .Property<&Event::GetDelta>("delta")
      .Property<&Event::GetButton>("button")
      .Property<&Event::GetClickCount>("clickCount")
      .Property<&Event::GetKeyCode>("keyCode")
      .Property<&Event::GetCharacter>("character")
      .Property<&Event::GetModifiers>("modifiers")
      .Method<&Use>("Use");

  // The properties run a getter or setter on each access, so GUI.enabled = false takes effect at
  // once for the controls after it. Overloads under one name differ in argument count or type:
  // GUI.TextField with a rectangle, a text and a number fits TextFieldMax, and a style added after
  // them fits TextFieldStyled.
  StaticLibBinder(registrar, "GUI")
      .Property<&GetColor, &GUI::SetColor>("color")
      .Property<&GetBackgroundColor, &GUI::SetBackgroundColor>("backgroundColor")
      .Property<&GetContentColor, &GUI::SetContentColor>("contentColor")
      .Property<&GUI::enabled, &GUI::SetEnabled>("enabled")
      .Property<&GUI::changed, &GUI::SetChanged>("changed")
      .Property<&GUI::depth, &GUI::SetDepth>("depth")
      .Property<&GetSkin, &GUI::SetSkin>("skin")
      .Function<&Label, &LabelContent, &LabelStyled>("Label")
      .Function<&Box, &BoxStyled>("Box")
      .Function<&Button, &ButtonContent, &ButtonStyled>("Button")
      .Function<&RepeatButton>("RepeatButton")
      .Function<&Toggle>("Toggle")
      .Function<&TextField, &TextFieldMax, &TextFieldStyled>("TextField")
      .Function<&TextArea, &TextAreaMax>("TextArea")
      .Function<&HSlider, &HSliderStyled>("HorizontalSlider")
      .Function<&VSlider>("VerticalSlider")
      .Function<&BeginGroup>("BeginGroup")
      .Function<&EndGroup>("EndGroup")
      .Function<&BeginScrollView, &BeginScrollViewAlways>("BeginScrollView")
      .Function<&EndScrollView>("EndScrollView")
      .Function<&Window>("Window");

  // Space, FlexibleSpace and the End functions are bound straight from the engine, as they need no
  // conversion of styles or options. The functions from Width to ExpandHeight draw nothing: they
  // make the option objects that the controls above take as their last arguments.
  StaticLibBinder(registrar, "GUILayout")
      .Function<&LLabel, &LLabelS, &LLabelO, &LLabelSO, &LLabelSOO, &LLabelSOOO>("Label")
      .Function<&LBox, &LBoxS, &LBoxSO>("Box")
      .Function<&LButton, &LButtonS, &LButtonO, &LButtonOO, &LButtonSO, &LButtonSOO>("Button")
      .Function<&LToggle>("Toggle")
      .Function<&LTextField, &LTextFieldM, &LTextFieldO, &LTextFieldSO>("TextField")
      .Function<&LTextArea, &LTextAreaO>("TextArea")
      .Function<&LHSlider, &LHSliderO>("HorizontalSlider")
      .Function<&LVSlider>("VerticalSlider")
      .Function<&GUILayout::Space>("Space")
      .Function<&GUILayout::FlexibleSpace>("FlexibleSpace")
      .Function<&LBeginH, &LBeginHS, &LBeginHO>("BeginHorizontal")
      .Function<&GUILayout::EndHorizontal>("EndHorizontal")
      .Function<&LBeginV, &LBeginVS, &LBeginVO>("BeginVertical")
      .Function<&GUILayout::EndVertical>("EndVertical")
      .Function<&LBeginArea, &LBeginAreaS>("BeginArea")
      .Function<&GUILayout::EndArea>("EndArea")
      .Function<&LBeginScroll, &LBeginScrollO, &LBeginScrollOO>("BeginScrollView")
      .Function<&GUILayout::EndScrollView>("EndScrollView")
      .Function<&LWidth>("Width")
      .Function<&LHeight>("Height")
      .Function<&LMinWidth>("MinWidth")
      .Function<&LMaxWidth>("MaxWidth")
      .Function<&LMinHeight>("MinHeight")
      .Function<&LMaxHeight>("MaxHeight")
      .Function<&LExpandWidth>("ExpandWidth")
      .Function<&LExpandHeight>("ExpandHeight");

  // GetLastRect is bound directly, while GetRect goes through UGetRect.
  StaticLibBinder(registrar, "GUILayoutUtility")
      .Function<&GUILayoutUtility::GetLastRect>("GetLastRect")
      .Function<&UGetRect>("GetRect");
}

}  // namespace moon::bindings
