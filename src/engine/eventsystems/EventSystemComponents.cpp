/*
 * Builds the table from which the component factory can make the event system and UI components
 * and reach their serialized fields. Each entry joins a type, a creation function and a list of
 * fields, and a field is a serialized name with a getter and a setter. Controls derived from
 * Selectable start from a fresh copy of one shared list and append their own fields, while the
 * other components spell out their lists in full. The names are keys into saved data, so renaming
 * one cuts it off from the values stored under it.
 */
#include "engine/eventsystems/EventSystemComponents.h"

#include "engine/eventsystems/EventSystem.h"
#include "engine/eventsystems/StandaloneInputModule.h"
#include "engine/ui/Button.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Scrollbar.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"

namespace moon::engine {

// The accessors are bound to Selectable itself, so the same three entries serve Button, Toggle,
// Slider and Scrollbar through their base class, and a field added here reaches all four.
std::vector<SerializedField> SelectableFields() {
  return {
      Field<Selectable>("m_Interactable", &Selectable::interactable, &Selectable::SetInteractable),
      Field<Selectable>("m_Transition", &Selectable::transition, &Selectable::SetTransition),
      Field<Selectable>("m_TargetGraphic", &Selectable::targetGraphic, &Selectable::SetTargetGraphic),
  };
}

std::vector<ComponentDeclaration> EventSystemComponentDeclarations() {
  std::vector<ComponentDeclaration> out;
  // Only settings are declared. The current selection and the active module are run-time state and
  // have no entry. The lower-case s in m_sendNavigationEvents is part of the key.
  out.push_back({&core::TypeOf<EventSystem>(),
                 &ComponentFactory::Attached<EventSystem>,
                 {
                     Field<EventSystem>("m_FirstSelected", &EventSystem::firstSelectedGameObject,
                                        &EventSystem::SetFirstSelectedGameObject),
                     Field<EventSystem>("m_sendNavigationEvents", &EventSystem::sendNavigationEvents,
                                        &EventSystem::SetSendNavigationEvents),
                     Field<EventSystem>("m_DragThreshold", &EventSystem::pixelDragThreshold,
                                        &EventSystem::SetPixelDragThreshold),
                 }});
  using M = StandaloneInputModule;
  // The first four fields hold names that the module looks up through Input; the two timing fields
  // set how a held direction repeats.
  out.push_back({&core::TypeOf<M>(),
                 &ComponentFactory::Attached<M>,
                 {
                     Field<M>("m_HorizontalAxis", &M::horizontalAxis, &M::SetHorizontalAxis),
                     Field<M>("m_VerticalAxis", &M::verticalAxis, &M::SetVerticalAxis),
                     Field<M>("m_SubmitButton", &M::submitButton, &M::SetSubmitButton),
                     Field<M>("m_CancelButton", &M::cancelButton, &M::SetCancelButton),
                     Field<M>("m_InputActionsPerSecond", &M::inputActionsPerSecond, &M::SetInputActionsPerSecond),
                     Field<M>("m_RepeatDelay", &M::repeatDelay, &M::SetRepeatDelay),
                     Field<M>("m_ForceModuleActive", &M::forceModuleActive, &M::SetForceModuleActive),
                 }});
  out.push_back({&core::TypeOf<GraphicRaycaster>(),
                 &ComponentFactory::Attached<GraphicRaycaster>,
                 {Field<GraphicRaycaster>("m_IgnoreReversedGraphics", &GraphicRaycaster::ignoreReversedGraphics,
                                          &GraphicRaycaster::SetIgnoreReversedGraphics)}});
  // This is a pointer to the function, not a stored list: each call below returns a separate
  // vector, so fields appended for one control can't turn up in another.
  const auto selectableFields = &SelectableFields;
  out.push_back({&core::TypeOf<Button>(), &ComponentFactory::Attached<Button>, selectableFields()});
  auto toggleFields = selectableFields();
  // The getter is paired with the WithoutNotify setter, so that restoring a saved state is not
  // reported as a change; the values of Slider and Scrollbar are bound the same way.
  toggleFields.push_back(Field<Toggle>("m_IsOn", &Toggle::isOn, &Toggle::SetIsOnWithoutNotify));
  toggleFields.push_back(Field<Toggle>("graphic", &Toggle::graphic, &Toggle::SetGraphic));
  toggleFields.push_back(Field<Toggle>("m_Group", &Toggle::group, &Toggle::SetGroup));
  // The list is moved into the entry, so toggleFields must not be read after this line.
  out.push_back({&core::TypeOf<Toggle>(), &ComponentFactory::Attached<Toggle>, std::move(toggleFields)});
  auto sliderFields = selectableFields();
  sliderFields.push_back(Field<Slider>("m_FillRect", &Slider::fillRect, &Slider::SetFillRect));
  sliderFields.push_back(Field<Slider>("m_HandleRect", &Slider::handleRect, &Slider::SetHandleRect));
  sliderFields.push_back(Field<Slider>("m_Direction", &Slider::direction, &Slider::SetDirection));
  sliderFields.push_back(Field<Slider>("m_MinValue", &Slider::minValue, &Slider::SetMinValue));
  sliderFields.push_back(Field<Slider>("m_MaxValue", &Slider::maxValue, &Slider::SetMaxValue));
  sliderFields.push_back(Field<Slider>("m_WholeNumbers", &Slider::wholeNumbers, &Slider::SetWholeNumbers));
  // The value stands after the range and the whole-number switch, so code that applies the fields
  // in list order sets it with those limits in place. Moved up, it would meet the range the slider
  // had before.
  sliderFields.push_back(Field<Slider>("m_Value", &Slider::value, &Slider::SetValueWithoutNotify));
  out.push_back({&core::TypeOf<Slider>(), &ComponentFactory::Attached<Slider>, std::move(sliderFields)});
  auto scrollbarFields = selectableFields();
  scrollbarFields.push_back(Field<Scrollbar>("m_HandleRect", &Scrollbar::handleRect, &Scrollbar::SetHandleRect));
  scrollbarFields.push_back(Field<Scrollbar>("m_Direction", &Scrollbar::direction, &Scrollbar::SetDirection));
  scrollbarFields.push_back(Field<Scrollbar>("m_Value", &Scrollbar::value, &Scrollbar::SetValueWithoutNotify));
  scrollbarFields.push_back(Field<Scrollbar>("m_Size", &Scrollbar::size, &Scrollbar::SetSize));
  scrollbarFields.push_back(Field<Scrollbar>("m_NumberOfSteps", &Scrollbar::numberOfSteps, &Scrollbar::SetNumberOfSteps));
  out.push_back({&core::TypeOf<Scrollbar>(), &ComponentFactory::Attached<Scrollbar>, std::move(scrollbarFields)});
  using SR = ScrollRect;
  // ScrollRect's list does not start from the Selectable fields. Many entries are horizontal and
  // vertical twins, so a copied line needs its key and both member pointers changed.
  out.push_back({&core::TypeOf<SR>(),
                 &ComponentFactory::Attached<SR>,
                 {
                     Field<SR>("m_Content", &SR::content, &SR::SetContent),
                     Field<SR>("m_Horizontal", &SR::horizontal, &SR::SetHorizontal),
                     Field<SR>("m_Vertical", &SR::vertical, &SR::SetVertical),
                     Field<SR>("m_MovementType", &SR::movementType, &SR::SetMovementType),
                     Field<SR>("m_Elasticity", &SR::elasticity, &SR::SetElasticity),
                     Field<SR>("m_Inertia", &SR::inertia, &SR::SetInertia),
                     Field<SR>("m_DecelerationRate", &SR::decelerationRate, &SR::SetDecelerationRate),
                     Field<SR>("m_ScrollSensitivity", &SR::scrollSensitivity, &SR::SetScrollSensitivity),
                     Field<SR>("m_Viewport", &SR::viewport, &SR::SetViewport),
                     Field<SR>("m_HorizontalScrollbar", &SR::horizontalScrollbar, &SR::SetHorizontalScrollbar),
                     Field<SR>("m_VerticalScrollbar", &SR::verticalScrollbar, &SR::SetVerticalScrollbar),
                     Field<SR>("m_HorizontalScrollbarVisibility", &SR::horizontalScrollbarVisibility,
                               &SR::SetHorizontalScrollbarVisibility),
                     Field<SR>("m_VerticalScrollbarVisibility", &SR::verticalScrollbarVisibility,
                               &SR::SetVerticalScrollbarVisibility),
                     Field<SR>("m_HorizontalScrollbarSpacing", &SR::horizontalScrollbarSpacing,
                               &SR::SetHorizontalScrollbarSpacing),
                     Field<SR>("m_VerticalScrollbarSpacing", &SR::verticalScrollbarSpacing,
                               &SR::SetVerticalScrollbarSpacing),
                 }});
  out.push_back({&core::TypeOf<ToggleGroup>(),
                 &ComponentFactory::Attached<ToggleGroup>,
                 {Field<ToggleGroup>("m_AllowSwitchOff", &ToggleGroup::allowSwitchOff, &ToggleGroup::SetAllowSwitchOff)}});
  // The table is not cached: each call builds it again and the caller owns the result.
  return out;
}

}  // namespace moon::engine
