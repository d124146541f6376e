#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "bindings/engine/LuaUnityEvent.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Scrollbar.h"

namespace moon::bindings {

void BindScroll(lua::Registrar& registrar) {
  using engine::ScrollRect;
  using engine::Scrollbar;
  registrar.BeginModule("UI");
  ClassBinder<Scrollbar>(registrar)
      .Property<&Scrollbar::handleRect, &Scrollbar::SetHandleRect>("handleRect")
      .Property<&Scrollbar::direction, &Scrollbar::SetDirection>("direction")
      .Property<&Scrollbar::value, &Scrollbar::SetValue>("value")
      .Property<&Scrollbar::size, &Scrollbar::SetSize>("size")
      .Property<&Scrollbar::numberOfSteps, &Scrollbar::SetNumberOfSteps>("numberOfSteps")
      .Property<&EventOf<&Scrollbar::onValueChanged>>("onValueChanged")
      .Method<&Scrollbar::SetValueWithoutNotify>("SetValueWithoutNotify");
  ClassBinder<ScrollRect>(registrar)
      .Property<&ScrollRect::content, &ScrollRect::SetContent>("content")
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
  registrar.EndModule();
}

}  // namespace moon::bindings
