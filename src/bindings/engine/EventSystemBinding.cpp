// The UI event system as scripts see it: the events' listener lists, the
// event data handed to handlers, the raycast results and the enums, as the
// engine's numbers.
#include <span>
#include <utility>
#include <vector>

#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "bindings/engine/EnumTable.h"
#include "bindings/engine/LuaUnityEvent.h"
#include "lua/interop/LuaGuard.h"
#include "lua/interop/LuaStack.h"
#include "engine/eventsystems/BaseRaycaster.h"
#include "engine/eventsystems/EventData.h"
#include "engine/eventsystems/EventSystem.h"
#include "engine/eventsystems/StandaloneInputModule.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/GraphicRaycaster.h"

namespace moon::bindings {

// Gives LuaUnityEvent a StaticType for one argument type, so that each kind of event has its own
// named type. The local static creates the type on the first call, and later calls return the same
// object. These specialisations must stand before the first use that would instantiate StaticType
// for the same arguments, so they come ahead of the BindEvent code.
#define MOON_LUA_EVENT_TYPE(Args, name)                                                                             \
  template <>                                                                                                       \
  const core::TypeInfo& LuaUnityEvent<Args>::StaticType() {                                                         \
    static const auto type =                                                                                        \
        core::TypeInfo::CreateClass(name, "UnityEngine.Events", &core::TypeOf<core::Object>()); \
    return *type;                                                                                                   \
  }
// Written out by hand for the empty argument list. Scripts see the bare name UnityEvent, while the
// typed events carry a suffix such as UnityEvent_int.
template <>
const core::TypeInfo& LuaUnityEvent<>::StaticType() {
  static const auto type =
      core::TypeInfo::CreateClass("UnityEvent", "UnityEngine.Events", &core::TypeOf<core::Object>());
  return *type;
}
MOON_LUA_EVENT_TYPE(bool, "UnityEvent_bool")
MOON_LUA_EVENT_TYPE(int, "UnityEvent_int")
MOON_LUA_EVENT_TYPE(float, "UnityEvent_float")
MOON_LUA_EVENT_TYPE(std::string, "UnityEvent_string")
MOON_LUA_EVENT_TYPE(engine::Vector2, "UnityEvent_Vector2")
#undef MOON_LUA_EVENT_TYPE

namespace {

using namespace engine;
using Function = std::shared_ptr<lua::LuaFunctionRef>;

// A raycast result as scripts hold it: a copy, like the engine's struct.
class LuaRaycastResult final : public core::Object {
  MOON_OBJECT(LuaRaycastResult)

 public:
  // Copies the whole result, so its plain values stay readable after the hit list or event data it
  // came from has changed or gone. The raycaster pointer inside is copied too, but not kept alive;
  // see ResultModule.
  explicit LuaRaycastResult(const RaycastResult& r) : value(r) {}
  RaycastResult value;
};

}  // namespace

// Scripts see the type as RaycastResult, not under its C++ name.
MOON_DEFINE_NAMED_TYPE(LuaRaycastResult, "RaycastResult", "UnityEngine.EventSystems", core::Object)

namespace {

// ---- Events ---------------------------------------------------------------------------------

template <class... Args>
void AddListener(LuaUnityEvent<Args...>& e, Function fn) {
  // The event is reached through its owner on each call, so the owner is fetched first and stays
  // held in this local until the listener has been added.
  auto owner = e.Owner();
  AddScriptListener(e.EventIn(*owner), std::move(fn));
}

template <class... Args>
void RemoveListener(LuaUnityEvent<Args...>& e, Function fn) {
  auto owner = e.Owner();
  // IsNull takes the raw pointer, so an empty shared_ptr is covered as well. Without this return
  // the next line would dereference it. Removing nil is thus a quiet no-op.
  if (lua::LuaRef::IsNull(fn.get())) return;
  // A script listener is found by its VM and its function's reference number, not by the address
  // of the C++ wrapper. Both parts are needed, because a reference number has a meaning only
  // within one VM.
  e.EventIn(*owner).RemoveListener(typename UnityEvent<Args...>::ListenerKey{fn->GetVm(), fn->GetReference()});
}

template <class... Args>
void RemoveAllListeners(LuaUnityEvent<Args...>& e) {
  auto owner = e.Owner();
  e.EventIn(*owner).RemoveAllListeners();
}

// Fires the event from a script. The pack Args sets both the receiver and the arguments: for
// LuaUnityEvent<int> this is a function of the event and one int, and for LuaUnityEvent<> it takes
// the event alone.
template <class... Args>
void Invoke(LuaUnityEvent<Args...>& e, Args... args) {
  // Held for the call: a listener may destroy the owner.
  auto owner = e.Owner();
  e.EventIn(*owner).Invoke(args...);
}

// Registers the same four script methods for one argument list. A new event type needs a BindEvent
// call in BindEventSystem and a matching MOON_LUA_EVENT_TYPE line above.
template <class... Args>
void BindEvent(lua::Registrar& registrar) {
  using E = LuaUnityEvent<Args...>;
  // The word template after each dot is required because ClassBinder<E> depends on Args; without
  // it the compiler would read the following < as a comparison.
  ClassBinder<E>(registrar)
      .template Method<&AddListener<Args...>>("AddListener")
      .template Method<&RemoveListener<Args...>>("RemoveListener")
      .template Method<&RemoveAllListeners<Args...>>("RemoveAllListeners")
      .template Method<&Invoke<Args...>>("Invoke");
}

// ---- Event data -----------------------------------------------------------------------------

template <auto P, class D>
auto Field(const D& d) {
  // The auto return type drops references, so the caller gets a copy of the field. Changing a
  // vector read this way does not touch the event data until it is assigned back through the
  // property.
  return d.*P;
}
template <auto P, class D, class V>
void SetField(D& d, V value) {
  d.*P = std::move(value);
}
// Works out the setter's parameter type from the field itself. The expression on the field yields
// a reference, and remove_cvref_t strips it, so for clickCount v is a plain value of that field's
// type. SetField alone leaves V open and so has no single address that could be given to the
// binder.
template <auto P>
void SetPointerField(PointerEventData& d, std::remove_cvref_t<decltype(std::declval<PointerEventData&>().*P)> v) {
  SetField<P>(d, std::move(v));
}

// The constructor takes a raw pointer, so nil arrives as null, and this call gives the event data
// no share in the event system's lifetime.
std::shared_ptr<PointerEventData> NewPointerEventData(std::shared_ptr<EventSystem> system) {
  return std::make_shared<PointerEventData>(system.get());
}

// Builds a new result object on each read, so two reads of the property give a script two separate
// copies. The same goes for PressRaycast.
std::shared_ptr<LuaRaycastResult> CurrentRaycast(const PointerEventData& d) {
  return std::make_shared<LuaRaycastResult>(d.pointerCurrentRaycast);
}
std::shared_ptr<LuaRaycastResult> PressRaycast(const PointerEventData& d) {
  return std::make_shared<LuaRaycastResult>(d.pointerPressRaycast);
}

// This and the accessors after it read the stored copy, not the scene. A distance or depth is the
// one recorded with the hit, even if the object has moved since.
std::shared_ptr<GameObject> ResultObject(const LuaRaycastResult& r) { return r.value.gameObject; }
float ResultDistance(const LuaRaycastResult& r) { return r.value.distance; }
int ResultDepth(const LuaRaycastResult& r) { return r.value.depth; }
int ResultSortingLayer(const LuaRaycastResult& r) { return r.value.sortingLayer; }
int ResultSortingOrder(const LuaRaycastResult& r) { return r.value.sortingOrder; }
Vector3 ResultWorldPosition(const LuaRaycastResult& r) { return r.value.worldPosition; }
Vector3 ResultWorldNormal(const LuaRaycastResult& r) { return r.value.worldNormal; }
Vector2 ResultScreenPosition(const LuaRaycastResult& r) { return r.value.screenPosition; }
// Bound as a property, so scripts write result.isValid without a call.
bool ResultIsValid(const LuaRaycastResult& r) { return r.value.isValid(); }
// The raycaster while it is still enabled; the result keeps no hold on it.
std::shared_ptr<BaseRaycaster> ResultModule(const LuaRaycastResult& r) {
  // Only the pointer that Live returns is dereferenced, not the stored one, which may outlast its
  // raycaster.
  BaseRaycaster* live = BaseRaycaster::Live(r.value.module);
  // shared_from_this joins the ownership that already exists. Building a new shared_ptr from the
  // raw pointer would start a second count and delete the object twice. The cast is needed to get
  // back from the base type to BaseRaycaster.
  return live ? std::static_pointer_cast<BaseRaycaster>(live->shared_from_this()) : nullptr;
}

// ---- The event system -----------------------------------------------------------------------

std::shared_ptr<EventSystem> Current() {
  // Having no current event system is an ordinary case: the null is passed on, not dereferenced.
  EventSystem* system = EventSystem::current();
  return system ? std::static_pointer_cast<EventSystem>(system->shared_from_this()) : nullptr;
}
// Assigning nil hands the engine a null pointer. The engine gets a raw pointer here, so the call
// itself passes on no ownership.
void SetCurrent(std::shared_ptr<EventSystem> system) { EventSystem::SetCurrent(system.get()); }
void Select(EventSystem& s, std::shared_ptr<GameObject> go) { s.SetSelectedGameObject(go); }
// The data is a reference and so must be a real event object. A script that has none uses the
// shorter form, bound under the same name.
void SelectWithData(EventSystem& s, std::shared_ptr<GameObject> go, BaseEventData& data) {
  s.SetSelectedGameObject(go, data);
}
// Passes no pointer id and leaves the choice to the engine's own short form; OverPointer asks
// about one given pointer.
bool OverMouse(const EventSystem& s) { return s.IsPointerOverGameObject(); }
bool OverPointer(const EventSystem& s, int pointerId) { return s.IsPointerOverGameObject(pointerId); }
// Into a new table, nearest first.
int RaycastAll(lua_State* L) {
  // A raw Lua function, because it builds a table on the stack itself. The lambda returns how many
  // values it leaves there as results.
  return lua::LuaGuard::Run(L, [L] {
    // The receiver counts as the first argument, so system:RaycastAll(data) arrives with two.
    lua::LuaStack::CheckArgsCount(L, 2);
    const EventSystem* system = CheckSelf<EventSystem>(L);
    auto data = RequiredObjectArg<PointerEventData>::Check(L, 2);
    std::vector<RaycastResult> hits;
    system->RaycastAll(*data, hits);
    ::lua_createtable(L, static_cast<int>(hits.size()), 0);
    // Push leaves the new result on top with the table below it at -2, and rawseti stores and pops
    // that result, so the table is on top again for the next round. Lua arrays start at 1: hits[0]
    // goes to slot 1 and hits[2] to slot 3.
    for (std::size_t i = 0; i < hits.size(); ++i) {
      LuaConvert<std::shared_ptr<LuaRaycastResult>>::Push(L, std::make_shared<LuaRaycastResult>(hits[i]));
      ::lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    // With no hits the script still gets a table, an empty one, so it can loop over the answer
    // without a nil check.
    return 1;
  });
}
std::shared_ptr<BaseInputModule> CurrentModule(const EventSystem& s) {
  // Follows the same pattern as Current: null stays null, and a live module is returned with a
  // share in its existing ownership.
  BaseInputModule* m = s.currentInputModule();
  return m ? std::static_pointer_cast<BaseInputModule>(m->shared_from_this()) : nullptr;
}

// The numbers in these tables are typed in by hand, so a change to an engine enum has to be
// repeated here or scripts will compare against old values.
constexpr EnumEntry kEventTriggerTypes[] = {
    {"PointerEnter", 0}, {"PointerExit", 1},  {"PointerDown", 2},  {"PointerUp", 3},
    {"PointerClick", 4}, {"Drag", 5},         {"Drop", 6},         {"Scroll", 7},
    {"UpdateSelected", 8}, {"Select", 9},     {"Deselect", 10},    {"Move", 11},
    {"InitializePotentialDrag", 12}, {"BeginDrag", 13}, {"EndDrag", 14}, {"Submit", 15},
    {"Cancel", 16}};
// All equals TwoD and ThreeD combined: 1 | 2 = 3.
constexpr EnumEntry kBlockingObjects[] = {{"None", 0}, {"TwoD", 1}, {"ThreeD", 2}, {"All", 3}};
// None comes last, as 4, so a direction of zero means Left and not the absence of movement.
constexpr EnumEntry kMoveDirections[] = {{"Left", 0}, {"Up", 1}, {"Right", 2}, {"Down", 3}, {"None", 4}};
// The same word can have another number in another table: Right is 1 as a button but 2 as a move
// direction.
constexpr EnumEntry kInputButtons[] = {{"Left", 0}, {"Right", 1}, {"Middle", 2}};
constexpr EnumEntry kFramePressStates[] = {
    {"Pressed", 0}, {"Released", 1}, {"PressedAndReleased", 2}, {"NotChanged", 3}};

}  // namespace

// Registration works on whatever scope is open in the registrar. A class or table lands in the
// module or class opened last, so the order of the Begin and End calls decides where scripts find
// it.
void BindEventSystem(lua::Registrar& registrar) {
  registrar.BeginModule("Events");
  BindEvent<>(registrar);
  BindEvent<bool>(registrar);
  BindEvent<int>(registrar);
  BindEvent<float>(registrar);
  BindEvent<std::string>(registrar);
  BindEvent<Vector2>(registrar);
  registrar.EndModule();

  registrar.BeginModule("EventSystems");
  ClassBinder<BaseEventData>(registrar)
      .Property<&BaseEventData::used>("used")
      .Method<&BaseEventData::Use>("Use")
      .Method<&BaseEventData::Reset>("Reset")
      .Property<&BaseEventData::selectedObject, &BaseEventData::SetSelectedObject>("selectedObject");
  // Both properties are given a getter only, so scripts can read the move but not change it.
  ClassBinder<AxisEventData>(registrar)
      .Property<&Field<&AxisEventData::moveVector, AxisEventData>>("moveVector")
      .Property<&Field<&AxisEventData::moveDir, AxisEventData>>("moveDir");
  {
    // The named binder keeps the class open until the end of this block, so the two enum tables
    // below land inside PointerEventData. The block then ends before the next class is bound.
    ClassBinder<PointerEventData> pointer(registrar);
    // The getter and the setter are separate instantiations, so a writable field is named in both.
    // lastPress and the two raycast properties have no setter and are read-only for scripts.
    pointer.Constructor<&NewPointerEventData>()
        .Property<&Field<&PointerEventData::position, PointerEventData>, &SetPointerField<&PointerEventData::position>>("position")
        .Property<&Field<&PointerEventData::delta, PointerEventData>, &SetPointerField<&PointerEventData::delta>>("delta")
        .Property<&Field<&PointerEventData::pressPosition, PointerEventData>, &SetPointerField<&PointerEventData::pressPosition>>("pressPosition")
        .Property<&Field<&PointerEventData::button, PointerEventData>, &SetPointerField<&PointerEventData::button>>("button")
        .Property<&Field<&PointerEventData::clickCount, PointerEventData>, &SetPointerField<&PointerEventData::clickCount>>("clickCount")
        .Property<&Field<&PointerEventData::clickTime, PointerEventData>, &SetPointerField<&PointerEventData::clickTime>>("clickTime")
        .Property<&Field<&PointerEventData::pointerId, PointerEventData>, &SetPointerField<&PointerEventData::pointerId>>("pointerId")
        .Property<&Field<&PointerEventData::pointerEnter, PointerEventData>, &SetPointerField<&PointerEventData::pointerEnter>>("pointerEnter")
        .Property<&Field<&PointerEventData::pointerPress, PointerEventData>, &SetPointerField<&PointerEventData::pointerPress>>("pointerPress")
        .Property<&Field<&PointerEventData::pointerDrag, PointerEventData>, &SetPointerField<&PointerEventData::pointerDrag>>("pointerDrag")
        .Property<&Field<&PointerEventData::rawPointerPress, PointerEventData>, &SetPointerField<&PointerEventData::rawPointerPress>>("rawPointerPress")
        .Property<&Field<&PointerEventData::lastPress, PointerEventData>>("lastPress")
        .Property<&Field<&PointerEventData::dragging, PointerEventData>, &SetPointerField<&PointerEventData::dragging>>("dragging")
        .Property<&Field<&PointerEventData::eligibleForClick, PointerEventData>, &SetPointerField<&PointerEventData::eligibleForClick>>("eligibleForClick")
        .Property<&Field<&PointerEventData::useDragThreshold, PointerEventData>, &SetPointerField<&PointerEventData::useDragThreshold>>("useDragThreshold")
        .Property<&Field<&PointerEventData::scrollDelta, PointerEventData>, &SetPointerField<&PointerEventData::scrollDelta>>("scrollDelta")
        .Property<&CurrentRaycast>("pointerCurrentRaycast")
        .Property<&PressRaycast>("pointerPressRaycast")
        .Method<&PointerEventData::IsPointerMoving>("IsPointerMoving")
        .Method<&PointerEventData::IsScrolling>("IsScrolling");
    BindEnumTable(registrar, "InputButton", kInputButtons);
    BindEnumTable(registrar, "FramePressState", kFramePressStates);
  }
  // No property here has a setter: a script holds a copy, and writing to it would not reach the
  // event data it was read from.
  ClassBinder<LuaRaycastResult>(registrar)
      .Property<&ResultObject>("gameObject")
      .Property<&ResultModule>("module")
      .Property<&ResultDistance>("distance")
      .Property<&ResultDepth>("depth")
      .Property<&ResultSortingLayer>("sortingLayer")
      .Property<&ResultSortingOrder>("sortingOrder")
      .Property<&ResultWorldPosition>("worldPosition")
      .Property<&ResultWorldNormal>("worldNormal")
      .Property<&ResultScreenPosition>("screenPosition")
      .Property<&ResultIsValid>("isValid");
  // Kept in a variable so that the class is still open when RaycastAll is added through the
  // registrar.
  ClassBinder<EventSystem> system(registrar);
  system.StaticProperty<&Current, &SetCurrent>("current")
      .Property<&EventSystem::currentSelectedGameObject>("currentSelectedGameObject")
      .Property<&EventSystem::firstSelectedGameObject, &EventSystem::SetFirstSelectedGameObject>(
          "firstSelectedGameObject")
      .Property<&EventSystem::pixelDragThreshold, &EventSystem::SetPixelDragThreshold>("pixelDragThreshold")
      .Property<&EventSystem::sendNavigationEvents, &EventSystem::SetSendNavigationEvents>("sendNavigationEvents")
      .Property<&EventSystem::alreadySelecting>("alreadySelecting")
      .Property<&CurrentModule>("currentInputModule")
      .Method<&Select, &SelectWithData>("SetSelectedGameObject")
      .Method<&OverMouse, &OverPointer>("IsPointerOverGameObject");
  // Goes through the registrar and not the binder because it is a raw stack function. It must stay
  // ahead of End to become part of EventSystem.
  registrar.RegFunction<&RaycastAll>("RaycastAll");
  // There is no block around this binder, so the class is closed by hand. Otherwise the input
  // module and the tables below would end up inside EventSystem.
  system.End();
  ClassBinder<StandaloneInputModule>(registrar)
      .Property<&StandaloneInputModule::forceModuleActive, &StandaloneInputModule::SetForceModuleActive>(
          "forceModuleActive")
      .Property<&StandaloneInputModule::horizontalAxis, &StandaloneInputModule::SetHorizontalAxis>("horizontalAxis")
      .Property<&StandaloneInputModule::verticalAxis, &StandaloneInputModule::SetVerticalAxis>("verticalAxis")
      .Property<&StandaloneInputModule::submitButton, &StandaloneInputModule::SetSubmitButton>("submitButton")
      .Property<&StandaloneInputModule::cancelButton, &StandaloneInputModule::SetCancelButton>("cancelButton")
      .Property<&StandaloneInputModule::inputActionsPerSecond, &StandaloneInputModule::SetInputActionsPerSecond>(
          "inputActionsPerSecond")
      .Property<&StandaloneInputModule::repeatDelay, &StandaloneInputModule::SetRepeatDelay>("repeatDelay");
  // The classes above are closed by now, so these two tables sit directly in the EventSystems
  // module, unlike InputButton, which sits in its class.
  BindEnumTable(registrar, "EventTriggerType", kEventTriggerTypes);
  BindEnumTable(registrar, "MoveDirection", kMoveDirections);
  registrar.EndModule();

  registrar.BeginModule("UI");
  ClassBinder<GraphicRaycaster> raycaster(registrar);
  raycaster
      .Property<&GraphicRaycaster::ignoreReversedGraphics, &GraphicRaycaster::SetIgnoreReversedGraphics>(
          "ignoreReversedGraphics")
      .Property<&GraphicRaycaster::blockingObjects, &GraphicRaycaster::SetBlockingObjects>("blockingObjects");
  // Added before End so that scripts find it inside GraphicRaycaster.
  BindEnumTable(registrar, "BlockingObjects", kBlockingObjects);
  raycaster.End();
  registrar.EndModule();
}

}  // namespace moon::bindings
