#include "engine/eventsystems/EventSystemComponents.h"

#include "engine/eventsystems/EventSystem.h"
#include "engine/eventsystems/StandaloneInputModule.h"

namespace moon::engine {

std::vector<ComponentDeclaration> EventSystemComponentDeclarations() {
  std::vector<ComponentDeclaration> out;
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
  return out;
}

}  // namespace moon::engine
