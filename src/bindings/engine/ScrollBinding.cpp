/*
 * Registers the engine's scrollbar and scroll view classes with the Lua registrar, inside the UI
 * module. BindScroll opens the module, binds Scrollbar and then ScrollRect, and closes the module
 * again. Getters and setters are passed as template arguments, so renaming an engine member breaks
 * the build here, while the quoted script names are independent of the C++ ones. Both binders are
 * named variables because their enum tables are registered before End() closes the class.
 */
#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "bindings/engine/EnumTable.h"
#include "bindings/engine/LuaUnityEvent.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Scrollbar.h"

namespace moon::bindings {

namespace {

// These numbers are written by hand, so renumbering the engine's enum means changing them here
// too; TopToBottom, for example, reaches scripts as 3.
constexpr EnumEntry kDirections[] = {{"LeftToRight", 0}, {"RightToLeft", 1}, {"BottomToTop", 2}, {"TopToBottom", 3}};
constexpr EnumEntry kMovementTypes[] = {{"Unrestricted", 0}, {"Elastic", 1}, {"Clamped", 2}};
// One table serves both horizontalScrollbarVisibility and verticalScrollbarVisibility.
constexpr EnumEntry kVisibilities[] = {{"Permanent", 0}, {"AutoHide", 1}, {"AutoHideAndExpandViewport", 2}};

}  // namespace

void BindScroll(lua::Registrar& registrar) {
  using engine::ScrollRect;
  using engine::Scrollbar;
  registrar.BeginModule("UI");
  ClassBinder<Scrollbar> bar(registrar);
  bar.Property<&Scrollbar::handleRect, &Scrollbar::SetHandleRect>("handleRect")
      .Property<&Scrollbar::direction, &Scrollbar::SetDirection>("direction")
      .Property<&Scrollbar::value, &Scrollbar::SetValue>("value")
      .Property<&Scrollbar::size, &Scrollbar::SetSize>("size")
      .Property<&Scrollbar::numberOfSteps, &Scrollbar::SetNumberOfSteps>("numberOfSteps")
      .Property<&EventOf<&Scrollbar::onValueChanged>>("onValueChanged")
      .Method<&Scrollbar::SetValueWithoutNotify>("SetValueWithoutNotify");
  // Registered while bar is still open, which nests the table under Scrollbar instead of leaving
  // it beside the class in UI.
  BindEnumTable(registrar, "Direction", kDirections);
  bar.End();
  // viewRect and onValueChanged are given a getter only, so scripts can read them but not assign
  // them; they work with the event through the object the getter hands back.
  ClassBinder<ScrollRect> scroll(registrar);
  scroll.Property<&ScrollRect::content, &ScrollRect::SetContent>("content")
      .Property<&ScrollRect::horizontal, &ScrollRect::SetHorizontal>("horizontal")
      .Property<&ScrollRect::vertical, &ScrollRect::SetVertical>("vertical")
      .Property<&ScrollRect::movementType, &ScrollRect::SetMovementType>("movementType")
      .Property<&ScrollRect::elasticity, &ScrollRect::SetElasticity>("elasticity")
      .Property<&ScrollRect::inertia, &ScrollRect::SetInertia>("inertia")
      .Property<&ScrollRect::decelerationRate, &ScrollRect::SetDecelerationRate>("decelerationRate")
      .Property<&ScrollRect::scrollSensitivity, &ScrollRect::SetScrollSensitivity>("scrollSensitivity")
      .Property<&ScrollRect::viewport, &ScrollRect::SetViewport>("viewport")
      .Property<&ScrollRect::horizontalScrollbar, &ScrollRect::SetHorizontalScrollbar>("horizontalScrollbar")
      .Property<&ScrollRect::verticalScrollbar, &ScrollRect::SetVerticalScrollbar>("verticalScrollbar")
      .Property<&ScrollRect::horizontalScrollbarVisibility, &ScrollRect::SetHorizontalScrollbarVisibility>(
          "horizontalScrollbarVisibility")
      .Property<&ScrollRect::verticalScrollbarVisibility, &ScrollRect::SetVerticalScrollbarVisibility>(
          "verticalScrollbarVisibility")
      .Property<&ScrollRect::horizontalScrollbarSpacing, &ScrollRect::SetHorizontalScrollbarSpacing>(
          "horizontalScrollbarSpacing")
      .Property<&ScrollRect::verticalScrollbarSpacing, &ScrollRect::SetVerticalScrollbarSpacing>(
          "verticalScrollbarSpacing")
      .Property<&ScrollRect::velocity, &ScrollRect::SetVelocity>("velocity")
      .Property<&ScrollRect::normalizedPosition, &ScrollRect::SetNormalizedPosition>("normalizedPosition")
      .Property<&ScrollRect::horizontalNormalizedPosition, &ScrollRect::SetHorizontalNormalizedPosition>(
          "horizontalNormalizedPosition")
      .Property<&ScrollRect::verticalNormalizedPosition, &ScrollRect::SetVerticalNormalizedPosition>(
          "verticalNormalizedPosition")
      .Property<&ScrollRect::viewRect>("viewRect")
      .Property<&EventOf<&ScrollRect::onValueChanged>>("onValueChanged")
      .Method<&ScrollRect::StopMovement>("StopMovement");
  // Both enum tables have to come before scroll.End() for the same nesting reason as Direction.
  BindEnumTable(registrar, "MovementType", kMovementTypes);
  BindEnumTable(registrar, "ScrollbarVisibility", kVisibilities);
  scroll.End();
  // Balances BeginModule, so that later bindings do not land in UI.
  registrar.EndModule();
}

}  // namespace moon::bindings
