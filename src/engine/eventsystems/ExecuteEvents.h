// ExecuteEvents: sends an event to the handlers of one object, or of the
// nearest object up the parent chain that has one. Only active, enabled
// components receive events; an exception from a handler is logged and the
// others still run.
#pragma once

#include <memory>
#include <vector>

#include "engine/eventsystems/EventData.h"
#include "engine/eventsystems/EventInterfaces.h"
#include "engine/scene/Behaviour.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Transform.h"

namespace moon::engine {

template <typename T>
struct EventFunction {
  void (*call)(T& handler, BaseEventData& data);
};

class ExecuteEvents {
 public:
  ExecuteEvents() = delete;

  // The handlers of type T on `target`, in component order; none for a
  // missing or destroyed object.
  template <typename T>
  static std::vector<std::shared_ptr<Component>> Handlers(const std::shared_ptr<GameObject>& target) {
    std::vector<std::shared_ptr<Component>> out;
    if (!Alive(target) || !target->activeInHierarchy()) return out;
    for (auto& c : target->GetComponents<Component>()) {
      if (!dynamic_cast<T*>(c.get())) continue;
      if (auto* b = dynamic_cast<Behaviour*>(c.get()); b && !b->isActiveAndEnabled()) continue;
      out.push_back(std::move(c));
    }
    return out;
  }

  // Whether any handler ran.
  template <typename T>
  static bool Execute(const std::shared_ptr<GameObject>& target, BaseEventData& data, EventFunction<T> f) {
    auto handlers = Handlers<T>(target);
    for (auto& h : handlers) {
      if (h->IsDestroyed()) continue;
      Guarded([&] { f.call(*dynamic_cast<T*>(h.get()), data); });
    }
    return !handlers.empty();
  }

  template <typename T>
  static bool CanHandleEvent(const std::shared_ptr<GameObject>& go) {
    return !Handlers<T>(go).empty();
  }

  // The object itself or its nearest ancestor with a handler of type T.
  template <typename T>
  static std::shared_ptr<GameObject> GetEventHandler(const std::shared_ptr<GameObject>& root) {
    if (!Alive(root)) return nullptr;
    for (auto t = root->transform(); t; t = t->parent()) {
      auto go = t->gameObject();
      if (CanHandleEvent<T>(go)) return go;
    }
    return nullptr;
  }

  // Sends to the first object up from `root` that handles T; returns it.
  template <typename T>
  static std::shared_ptr<GameObject> ExecuteHierarchy(const std::shared_ptr<GameObject>& root, BaseEventData& data,
                                                      EventFunction<T> f) {
    if (!Alive(root)) return nullptr;
    for (auto t = root->transform(); t; t = t->parent()) {
      auto go = t->gameObject();
      if (Execute(go, data, f)) return go;
      if (data.used()) break;
    }
    return nullptr;
  }

  static bool Alive(const std::shared_ptr<GameObject>& go) { return go && !go->IsDestroyed(); }

  static const EventFunction<IPointerEnterHandler> pointerEnterHandler;
  static const EventFunction<IPointerExitHandler> pointerExitHandler;
  static const EventFunction<IPointerDownHandler> pointerDownHandler;
  static const EventFunction<IPointerUpHandler> pointerUpHandler;
  static const EventFunction<IPointerClickHandler> pointerClickHandler;
  static const EventFunction<IInitializePotentialDragHandler> initializePotentialDrag;
  static const EventFunction<IBeginDragHandler> beginDragHandler;
  static const EventFunction<IDragHandler> dragHandler;
  static const EventFunction<IEndDragHandler> endDragHandler;
  static const EventFunction<IDropHandler> dropHandler;
  static const EventFunction<IScrollHandler> scrollHandler;
  static const EventFunction<IUpdateSelectedHandler> updateSelectedHandler;
  static const EventFunction<ISelectHandler> selectHandler;
  static const EventFunction<IDeselectHandler> deselectHandler;
  static const EventFunction<IMoveHandler> moveHandler;
  static const EventFunction<ISubmitHandler> submitHandler;
  static const EventFunction<ICancelHandler> cancelHandler;

 private:
  template <typename F>
  static void Guarded(F&& f) {
    try {
      f();
    } catch (const std::exception& e) {
      LogHandlerError(e.what());
    }
  }
  static void LogHandlerError(const char* what);
};

}  // namespace moon::engine
