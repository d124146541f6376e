// The retained UI's controls as scripts see them; their events are
// listener lists (LuaUnityEvent).
#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "bindings/engine/EnumTable.h"
#include "bindings/engine/LuaUnityEvent.h"
#include "engine/render/Texture.h"
#include "engine/ui/Button.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"

namespace moon::bindings {

namespace {

using namespace engine;

// A selectable's colours and navigation as scripts hold them: copies, read
// and written back whole, like the engine's structs.
class LuaColorBlock final : public core::Object {
  MOON_OBJECT(LuaColorBlock)

 public:
  // The default argument lets one constructor serve both uses: NewColorBlock gets a
  // value-initialized ColorBlock, and Colors passes in a selectable's current one.
  explicit LuaColorBlock(const ColorBlock& b = {}) : value(b) {}
  // Held by value, so edits stay in this object until SetColors writes the whole block back.
  ColorBlock value;
};

// The four targets are shared pointers, so a script that keeps a Navigation also keeps the
// selectables it names in memory.
class LuaNavigation final : public core::Object {
  MOON_OBJECT(LuaNavigation)

 public:
  // A Navigation created by a script starts in this mode with four null targets.
  Selectable::NavigationMode mode = Selectable::NavigationMode::Automatic;
  std::shared_ptr<Selectable> selectOnUp, selectOnDown, selectOnLeft, selectOnRight;
};

}  // namespace

// Gives the types the names scripts know, ColorBlock and Navigation, in place of the C++ class
// names. The anonymous namespace is closed around these lines and reopened after them.
MOON_DEFINE_NAMED_TYPE(LuaColorBlock, "ColorBlock", "UnityEngine.UI", core::Object)
MOON_DEFINE_NAMED_TYPE(LuaNavigation, "Navigation", "UnityEngine.UI", core::Object)

namespace {

// Gives the binder a function with no parameters beyond the group itself.
void SetAllTogglesOff(ToggleGroup& g) { g.SetAllTogglesOff(); }

std::shared_ptr<LuaColorBlock> NewColorBlock() { return std::make_shared<LuaColorBlock>(); }
// Each read builds a new copy. Setting normalColor on the result changes only that copy; the
// script has to assign it back to colors for the selectable to see it.
std::shared_ptr<LuaColorBlock> Colors(const Selectable& s) { return std::make_shared<LuaColorBlock>(s.colors()); }
void SetColors(Selectable& s, const LuaColorBlock& b) { s.SetColors(b.value); }

// P is a pointer to a ColorBlock member, so one template yields a getter for each field. The auto
// return type drops references, and the field is returned by value.
template <auto P>
auto BlockField(const LuaColorBlock& b) {
  return b.value.*P;
}
// The parameter type is worked out from the field: for a member of type T, the expression inside
// decltype has type T&, and remove_cvref_t reduces it to T.
template <auto P>
void SetBlockField(LuaColorBlock& b, std::remove_cvref_t<decltype(std::declval<ColorBlock&>().*P)> v) {
  b.value.*P = v;
}

std::shared_ptr<LuaNavigation> NewNavigation() { return std::make_shared<LuaNavigation>(); }
// Takes a snapshot of the mode and all four targets; later changes to the selectable do not show
// up in it.
std::shared_ptr<LuaNavigation> Navigation(const Selectable& s) {
  auto n = std::make_shared<LuaNavigation>();
  n->mode = s.navigationMode();
  n->selectOnUp = s.selectOnUp();
  n->selectOnDown = s.selectOnDown();
  n->selectOnLeft = s.selectOnLeft();
  n->selectOnRight = s.selectOnRight();
  return n;
}
// Writes all five parts, so a target left null in the Navigation replaces whatever the selectable
// had there. To change one direction, read navigation, edit it and assign it back.
void SetNavigation(Selectable& s, const LuaNavigation& n) {
  s.SetNavigationMode(n.mode);
  s.SetSelectOnUp(n.selectOnUp);
  s.SetSelectOnDown(n.selectOnDown);
  s.SetSelectOnLeft(n.selectOnLeft);
  s.SetSelectOnRight(n.selectOnRight);
}
// Guards the cast from a script's number: 4 is the last accepted mode, and 5 or -1 throws. The
// limit has to grow together with kNavigationModes.
Selectable::NavigationMode CheckMode(int mode) {
  if (mode < 0 || mode > 4) throw core::ArgumentOutOfRangeError("navigation mode must be 0 to 4");
  return static_cast<Selectable::NavigationMode>(mode);
}
int NavMode(const LuaNavigation& n) { return static_cast<int>(n.mode); }
// CheckMode throws before the assignment happens, so a bad number leaves the old mode in place.
void SetNavMode(LuaNavigation& n, int mode) { n.mode = CheckMode(mode); }
// Returns another shared owner of the target, or null when that direction is unset.
template <auto P>
std::shared_ptr<Selectable> NavTarget(const LuaNavigation& n) {
  return n.*P;
}
// The pointer arrives by value and is moved into the field, which avoids a second reference count
// change; passing null clears the direction.
template <auto P>
void SetNavTarget(LuaNavigation& n, std::shared_ptr<Selectable> s) {
  n.*P = std::move(s);
}

// Scripts assign these numbers to mode, where CheckMode accepts exactly the range 0 to 4 listed
// here.
constexpr EnumEntry kNavigationModes[] = {
    {"None", 0}, {"Horizontal", 1}, {"Vertical", 2}, {"Automatic", 3}, {"Explicit", 4}};
constexpr EnumEntry kTransitions[] = {{"None", 0}, {"ColorTint", 1}};
constexpr EnumEntry kSliderDirections[] = {{"LeftToRight", 0}, {"RightToLeft", 1}, {"BottomToTop", 2}, {"TopToBottom", 3}};

}  // namespace

// Navigation, Selectable and Slider use named binders because each has an enum table to register
// before its End(); the other classes are bound in a single statement.
void BindUiControls(lua::Registrar& registrar) {
  registrar.BeginModule("UI");
  // Each field names its member twice, once for the getter and once for the setter; a mismatch
  // between two fields of the same type would still compile.
  ClassBinder<LuaColorBlock>(registrar)
      .Constructor<&NewColorBlock>()
      .Property<&BlockField<&ColorBlock::normalColor>, &SetBlockField<&ColorBlock::normalColor>>("normalColor")
      .Property<&BlockField<&ColorBlock::highlightedColor>, &SetBlockField<&ColorBlock::highlightedColor>>(
          "highlightedColor")
      .Property<&BlockField<&ColorBlock::pressedColor>, &SetBlockField<&ColorBlock::pressedColor>>("pressedColor")
      .Property<&BlockField<&ColorBlock::selectedColor>, &SetBlockField<&ColorBlock::selectedColor>>("selectedColor")
      .Property<&BlockField<&ColorBlock::disabledColor>, &SetBlockField<&ColorBlock::disabledColor>>("disabledColor")
      .Property<&BlockField<&ColorBlock::colorMultiplier>, &SetBlockField<&ColorBlock::colorMultiplier>>(
          "colorMultiplier")
      .Property<&BlockField<&ColorBlock::fadeDuration>, &SetBlockField<&ColorBlock::fadeDuration>>("fadeDuration");
  ClassBinder<LuaNavigation> navigation(registrar);
  navigation.Constructor<&NewNavigation>()
      .Property<&NavMode, &SetNavMode>("mode")
      .Property<&NavTarget<&LuaNavigation::selectOnUp>, &SetNavTarget<&LuaNavigation::selectOnUp>>("selectOnUp")
      .Property<&NavTarget<&LuaNavigation::selectOnDown>, &SetNavTarget<&LuaNavigation::selectOnDown>>(
          "selectOnDown")
      .Property<&NavTarget<&LuaNavigation::selectOnLeft>, &SetNavTarget<&LuaNavigation::selectOnLeft>>(
          "selectOnLeft")
      .Property<&NavTarget<&LuaNavigation::selectOnRight>, &SetNavTarget<&LuaNavigation::selectOnRight>>(
          "selectOnRight");
  // Mode is registered before navigation.End(), which nests it under Navigation.
  BindEnumTable(registrar, "Mode", kNavigationModes);
  navigation.End();
  ClassBinder<Selectable> selectable(registrar);
  // colors and navigation go through the copying wrappers above, while the rest of the list binds
  // to Selectable's own methods.
  selectable.Property<&Colors, &SetColors>("colors")
      .Property<&Navigation, &SetNavigation>("navigation")
      .Property<&Selectable::interactable, &Selectable::SetInteractable>("interactable")
      .Property<&Selectable::transition, &Selectable::SetTransition>("transition")
      .Property<&Selectable::targetGraphic, &Selectable::SetTargetGraphic>("targetGraphic")
      .Method<&Selectable::IsInteractable>("IsInteractable")
      .Method<&Selectable::Select>("Select")
      .Method<&Selectable::FindSelectableOnLeft>("FindSelectableOnLeft")
      .Method<&Selectable::FindSelectableOnRight>("FindSelectableOnRight")
      .Method<&Selectable::FindSelectableOnUp>("FindSelectableOnUp")
      .Method<&Selectable::FindSelectableOnDown>("FindSelectableOnDown");
  BindEnumTable(registrar, "Transition", kTransitions);
  selectable.End();
  // The event has no setter, so a script can add to its listeners but cannot swap the event
  // object.
  ClassBinder<Button>(registrar).Property<&EventOf<&Button::onClick>>("onClick");
  ClassBinder<Toggle>(registrar)
      .Property<&Toggle::isOn, &Toggle::SetIsOn>("isOn")
      .Property<&Toggle::group, &Toggle::SetGroup>("group")
      .Property<&Toggle::graphic, &Toggle::SetGraphic>("graphic")
      .Property<&EventOf<&Toggle::onValueChanged>>("onValueChanged")
      .Method<&Toggle::SetIsOnWithoutNotify>("SetIsOnWithoutNotify");
  ClassBinder<ToggleGroup>(registrar)
      .Property<&ToggleGroup::allowSwitchOff, &ToggleGroup::SetAllowSwitchOff>("allowSwitchOff")
      .Method<&ToggleGroup::AnyTogglesOn>("AnyTogglesOn")
      .Method<&SetAllTogglesOff>("SetAllTogglesOff");
  ClassBinder<Slider> slider(registrar);
  slider.Property<&Slider::value, &Slider::SetValue>("value")
      .Property<&Slider::minValue, &Slider::SetMinValue>("minValue")
      .Property<&Slider::maxValue, &Slider::SetMaxValue>("maxValue")
      .Property<&Slider::wholeNumbers, &Slider::SetWholeNumbers>("wholeNumbers")
      .Property<&Slider::normalizedValue, &Slider::SetNormalizedValue>("normalizedValue")
      .Property<&Slider::direction, &Slider::SetDirection>("direction")
      .Property<&Slider::fillRect, &Slider::SetFillRect>("fillRect")
      .Property<&Slider::handleRect, &Slider::SetHandleRect>("handleRect")
      .Property<&EventOf<&Slider::onValueChanged>>("onValueChanged")
      .Method<&Slider::SetValueWithoutNotify>("SetValueWithoutNotify");
  // Scrollbar has a table called Direction as well; nesting this one under Slider keeps the two
  // names apart.
  BindEnumTable(registrar, "Direction", kSliderDirections);
  slider.End();
  registrar.EndModule();
}

}  // namespace moon::bindings
