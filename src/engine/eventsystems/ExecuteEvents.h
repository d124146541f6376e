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
    AppendHandlers<T>(target, out);
    return out;
  }

  // Whether any handler ran.
  template <typename T>
  static bool Execute(const std::shared_ptr<GameObject>& target, BaseEventData& data, EventFunction<T> f) {
    // The handlers are listed first (a handler may add or remove
    // components), in a buffer kept for the next send at this depth.
    HandlerBuffer buffer;
    AppendHandlers<T>(target, buffer.list);
    for (auto& h : buffer.list) {
      if (h->IsDestroyed()) continue;
      Guarded([&] { f.call(*dynamic_cast<T*>(h.get()), data); });
    }
    return !buffer.list.empty();
  }

  template <typename T>
  static bool CanHandleEvent(const std::shared_ptr<GameObject>& go) {
    if (!Alive(go) || !go->activeInHierarchy()) return false;
    for (const auto& c : go->components())
      if (IsHandler<T>(c.get())) return true;
    return false;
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
  template <typename T>
  static bool IsHandler(Component* c) {
    if (!dynamic_cast<T*>(c)) return false;
    auto* b = dynamic_cast<Behaviour*>(c);
    return !b || b->isActiveAndEnabled();
  }
  template <typename T>
  static void AppendHandlers(const std::shared_ptr<GameObject>& target, std::vector<std::shared_ptr<Component>>& out) {
    if (!Alive(target) || !target->activeInHierarchy()) return;
    for (const auto& c : target->components())
      if (IsHandler<T>(c.get())) out.push_back(c);
  }
  // One list per nesting depth of Execute, reused from send to send.
  struct HandlerBuffer {
    HandlerBuffer();
    ~HandlerBuffer();
    HandlerBuffer(const HandlerBuffer&) = delete;
    HandlerBuffer& operator=(const HandlerBuffer&) = delete;
    std::vector<std::shared_ptr<Component>>& list;
  };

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
