/*
 * Keeps the input queue that feeds the immediate-mode GUI, in one state guarded by a mutex. The
 * helpers build an event and pass it to Push, which also records the last mouse position and a bit
 * mask of held buttons; MouseMove reads both to work out its delta and to tell a drag from a move.
 * Drain takes the whole queue at once.
 */
#include "engine/gui/Event.h"

#include <mutex>

#include "engine/text/Font.h"

namespace moon::engine {

MOON_DEFINE_TYPE(Event, "UnityEngine", core::Object, Sealed)

std::shared_ptr<Event> Event::current_;

namespace {

struct QueueState {
  std::mutex mutex;
  std::deque<Event> events;
  Vector2 mouse;
  int buttonsHeld = 0;
};

QueueState& Q() {
  static QueueState q;
  return q;
}

}  // namespace

void GUIEventQueue::Push(const Event& e) {
  QueueState& q = Q();
  std::lock_guard lock(q.mutex);
  if (e.isMouse() || e.type == EventType::ScrollWheel) q.mouse = e.mousePosition;
  if (e.type == EventType::MouseDown) q.buttonsHeld |= 1 << (e.button & 31);
  if (e.type == EventType::MouseUp) q.buttonsHeld &= ~(1 << (e.button & 31));
  q.events.push_back(e);
}

namespace {

void PushButton(EventType type, Vector2 position, int button) {
  Event e;
  e.type = type;
  e.mousePosition = position;
  e.button = button;
  e.clickCount = type == EventType::MouseDown ? 1 : 0;
  GUIEventQueue::Push(e);
}

}  // namespace

void GUIEventQueue::MouseDown(Vector2 position, int button) { PushButton(EventType::MouseDown, position, button); }
void GUIEventQueue::MouseUp(Vector2 position, int button) { PushButton(EventType::MouseUp, position, button); }

void GUIEventQueue::MouseMove(Vector2 position) {
  Event e;
  Vector2 last;
  int held;
  {
    // The lock ends with this block because Push takes the same non-recursive mutex; calling Push
    // inside it would deadlock.
    std::lock_guard lock(Q().mutex);
    last = Q().mouse;
    held = Q().buttonsHeld;
  }
  e.type = held != 0 ? EventType::MouseDrag : EventType::MouseMove;
  e.mousePosition = position;
  e.delta = position - last;
  // The lowest held button wins: with 1 and 2 held the drag reports 1.
  for (int b = 0; b < 3; ++b)
    if (held & (1 << b)) {
      e.button = b;
      break;
    }
  Push(e);
}

void GUIEventQueue::ScrollWheel(Vector2 position, Vector2 delta) {
  Event e;
  e.type = EventType::ScrollWheel;
  e.mousePosition = position;
  e.delta = delta;
  Push(e);
}

void GUIEventQueue::KeyDown(int keyCode, char32_t character, int modifiers) {
  Event e;
  e.type = EventType::KeyDown;
  e.keyCode = keyCode;
  e.character = character;
  e.modifiers = modifiers;
  e.mousePosition = mousePosition();
  Push(e);
}

void GUIEventQueue::Type(const std::string& text) {
  std::u16string u = Utf8ToUtf16(text);
  for (size_t i = 0; i < u.size(); ++i) {
    char32_t c = u[i];
    // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
    // 0x1F600.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < u.size()) c = 0x10000 + ((c - 0xD800) << 10) + (u[++i] - 0xDC00);
    KeyDown(c == '\n' ? keys::Return : 0, c);
  }
}

void GUIEventQueue::Click(Vector2 position, int button) {
  MouseDown(position, button);
  MouseUp(position, button);
}

Vector2 GUIEventQueue::mousePosition() {
  std::lock_guard lock(Q().mutex);
  return Q().mouse;
}

std::deque<Event> GUIEventQueue::Drain() {
  std::lock_guard lock(Q().mutex);
  std::deque<Event> out;
  // The held buttons and mouse position stay, so a drag can go on after the queue is emptied.
  out.swap(Q().events);
  return out;
}

void GUIEventQueue::Clear() {
  std::lock_guard lock(Q().mutex);
  Q().events.clear();
  Q().buttonsHeld = 0;
}

}  // namespace moon::engine
