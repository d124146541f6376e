/*
 * Turns a stream of device events into input state that stays steady for a whole frame. InputFeed
 * checks and queues events, and nothing changes until BeginFrame applies the batch in arrival
 * order, forwards keys, mouse and text to the GUI's event queue, and then moves the smoothed axes.
 * The getters only read the one shared State. Presses and releases are stamped with Time's frame
 * number, so Time must have advanced to the new frame before BeginFrame runs. Mouse buttons are
 * ordinary key codes and share the key table.
 */
#include "engine/input/Input.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "core/Exception.h"
#include "engine/gui/Event.h"
#include "engine/input/InputFeed.h"
#include "engine/log/Debug.h"
#include "engine/math/Mathf.h"
#include "engine/runtime/Screen.h"
#include "engine/time/Time.h"

namespace moon::engine {

namespace {

constexpr int kMouseButtons = 7;
constexpr int kJoystickAxes = 8;
// A second tap within this long of the last one on the same finger counts on.
constexpr float kMultiTapSeconds = 0.5f;

enum class AxisKind { Keys, MouseX, MouseY, Scroll, Joystick };

// For key axes, sensitivity and gravity are speeds per second towards the pressed direction and
// back to zero; for the other kinds sensitivity is a plain factor and gravity is not used.
// joystickAxis indexes State::stick and must stay below kJoystickAxes.
struct AxisEntry {
  std::string_view name;
  AxisKind kind;
  KeyCode negative, positive, altNegative, altPositive;
  float gravity, dead, sensitivity;
  bool snap;
  int joystickAxis;
};

constexpr KeyCode kNone = KeyCode::None;

// The engine's default axes; a name may have several entries, the one with
// the largest magnitude wins.
constexpr AxisEntry kAxes[] = {
    {"Horizontal", AxisKind::Keys, KeyCode::LeftArrow, KeyCode::RightArrow, KeyCode::A, KeyCode::D, 3, 0.001f, 3,
     true, 0},
    {"Vertical", AxisKind::Keys, KeyCode::DownArrow, KeyCode::UpArrow, KeyCode::S, KeyCode::W, 3, 0.001f, 3, true,
     0},
    {"Fire1", AxisKind::Keys, kNone, KeyCode::LeftControl, kNone, KeyCode::Mouse0, 1000, 0.001f, 1000, false, 0},
    {"Fire2", AxisKind::Keys, kNone, KeyCode::LeftAlt, kNone, KeyCode::Mouse1, 1000, 0.001f, 1000, false, 0},
    {"Fire3", AxisKind::Keys, kNone, KeyCode::LeftShift, kNone, KeyCode::Mouse2, 1000, 0.001f, 1000, false, 0},
    {"Jump", AxisKind::Keys, kNone, KeyCode::Space, kNone, kNone, 1000, 0.001f, 1000, false, 0},
    {"Mouse X", AxisKind::MouseX, kNone, kNone, kNone, kNone, 0, 0, 0.1f, false, 0},
    {"Mouse Y", AxisKind::MouseY, kNone, kNone, kNone, kNone, 0, 0, 0.1f, false, 0},
    {"Mouse ScrollWheel", AxisKind::Scroll, kNone, kNone, kNone, kNone, 0, 0, 0.1f, false, 0},
    {"Horizontal", AxisKind::Joystick, kNone, kNone, kNone, kNone, 0, 0.19f, 1, false, 0},
    {"Vertical", AxisKind::Joystick, kNone, kNone, kNone, kNone, 0, 0.19f, 1, false, 1},
    {"Fire1", AxisKind::Keys, kNone, KeyCode::JoystickButton0, kNone, kNone, 1000, 0.001f, 1000, false, 0},
    {"Fire2", AxisKind::Keys, kNone, static_cast<KeyCode>(331), kNone, kNone, 1000, 0.001f, 1000, false, 0},
    {"Fire3", AxisKind::Keys, kNone, static_cast<KeyCode>(332), kNone, kNone, 1000, 0.001f, 1000, false, 0},
    {"Jump", AxisKind::Keys, kNone, static_cast<KeyCode>(333), kNone, kNone, 1000, 0.001f, 1000, false, 0},
    {"Submit", AxisKind::Keys, kNone, KeyCode::Return, kNone, KeyCode::KeypadEnter, 1000, 0.001f, 1000, false, 0},
    {"Submit", AxisKind::Keys, kNone, KeyCode::Space, kNone, KeyCode::JoystickButton0, 1000, 0.001f, 1000, false,
     0},
    {"Cancel", AxisKind::Keys, kNone, KeyCode::Escape, kNone, static_cast<KeyCode>(331), 1000, 0.001f, 1000, false,
     0},
};
constexpr std::size_t kAxisCount = std::size(kAxes);

struct KeyState {
  bool held = false;
  bool releaseNextFrame = false;  // pressed and released in one batch
  // Edges are kept as frame numbers and compared with the current frame, so they expire without
  // being cleared; -1 means not yet.
  int downFrame = -1;
  int upFrame = -1;
};

struct TouchState {
  Touch touch;
  bool endNextFrame = false;
  TouchPhase pendingEnd = TouchPhase::Ended;
  float lastChange = 0;
};

// Kept after the touch itself is gone, so the finger's next touch can continue the count.
struct LastTap {
  int fingerId;
  float time;
  int count;
};

struct KeyEvent {
  KeyCode key;
  bool down;
};
struct MoveEvent {
  Vector2 position;
};
struct ScrollEvent {
  Vector2 delta;
};
struct TouchEvent {
  int fingerId;
  Vector2 position;
  int what;  // 0 begin, 1 move, 2 end, 3 cancel
};
struct AccelEvent {
  Vector3 g;
};
struct StickEvent {
  int axis;
  float value;
};
struct TextEvent {
  std::string utf8;
};
using QueuedEvent = std::variant<KeyEvent, MoveEvent, ScrollEvent, TouchEvent, AccelEvent, StickEvent, TextEvent>;

struct State {
  std::array<KeyState, kKeyCodeCount> keys{};
  std::array<float, kAxisCount> smoothed{};
  std::array<float, kJoystickAxes> stick{};
  Vector2 mouse, previousMouse, scroll;
  Vector3 accel;
  std::vector<TouchState> touches;
  std::vector<LastTap> taps;
  std::vector<QueuedEvent> queued;
  std::string typed;
  int anyDownFrame = -1;
  // Must change together with KeyState::held, in Press, Release and the postponed releases of
  // BeginFrame, because anyKey looks only at this count.
  int heldCount = 0;
};

State& S() {
  static State state;
  return state;
}

int CurrentFrame() { return Time::frameCount(); }

KeyState& Key(KeyCode key) {
  const int code = static_cast<int>(key);
  if (code < 0 || code >= kKeyCodeCount) throw core::ArgumentError("no key has the code " + std::to_string(code));
  return S().keys[static_cast<std::size_t>(code)];
}

KeyCode MouseKey(int button) {
  if (button < 0 || button >= kMouseButtons)
    throw core::ArgumentError("mouse button " + std::to_string(button) + " is not one of 0 to 6");
  return static_cast<KeyCode>(static_cast<int>(KeyCode::Mouse0) + button);
}

// None marks an unused slot of the axis table and never counts as held. The index is not
// range-checked, so callers must pass valid codes.
bool Held(KeyCode key) { return key != kNone && S().keys[static_cast<std::size_t>(key)].held; }
bool DownNow(KeyCode key) { return key != kNone && S().keys[static_cast<std::size_t>(key)].downFrame == CurrentFrame(); }
bool UpNow(KeyCode key) { return key != kNone && S().keys[static_cast<std::size_t>(key)].upFrame == CurrentFrame(); }

void Press(KeyState& k, int frame) {
  State& s = S();
  // Pressing a held key gives no new down edge, but it cancels a postponed release: down, up, down
  // within one batch leaves the key held.
  if (k.held) {
    k.releaseNextFrame = false;
    return;
  }
  k.held = true;
  k.downFrame = frame;
  s.anyDownFrame = frame;
  ++s.heldCount;
}

void Release(KeyState& k, int frame) {
  if (!k.held) return;
  // A key pressed and released in the same frame stays held until the next BeginFrame, so the tap
  // is not lost. With both events in frame 5, GetKeyDown is true in frame 5 and GetKeyUp in frame
  // 6.
  if (k.downFrame == frame) {
    k.releaseNextFrame = true;
    return;
  }
  k.held = false;
  k.upFrame = frame;
  --S().heldCount;
}

TouchState* FindTouch(int fingerId) {
  for (TouchState& t : S().touches)
    if (t.touch.fingerId == fingerId) return &t;
  return nullptr;
}

int TapCount(int fingerId, float now) {
  State& s = S();
  // Time runs from one touch's beginning to the next on the same finger. Beginnings at 1.0, 1.4
  // and 1.8 seconds count 1, 2, 3; another at 2.5 is 0.7 later and starts again at 1.
  for (LastTap& tap : s.taps) {
    if (tap.fingerId != fingerId) continue;
    tap.count = now - tap.time <= kMultiTapSeconds ? tap.count + 1 : 1;
    tap.time = now;
    return tap.count;
  }
  s.taps.push_back({fingerId, now, 1});
  return 1;
}

void ApplyTouch(const TouchEvent& e, float now) {
  State& s = S();
  TouchState* t = FindTouch(e.fingerId);
  if (e.what == 0 && !t) {
    TouchState fresh;
    fresh.touch.fingerId = e.fingerId;
    fresh.touch.position = fresh.touch.rawPosition = e.position;
    fresh.touch.phase = TouchPhase::Began;
    fresh.touch.tapCount = TapCount(e.fingerId, now);
    fresh.lastChange = now;
    s.touches.push_back(fresh);
    return;
  }
  if (!t) {
    Debug::LogWarning("Input: no touch with finger id " + std::to_string(e.fingerId) + " to move or end");
    return;
  }
  if (e.what <= 1) {  // a move, or a second begin of a held finger
    // Several moves in one frame add up: from x 10 to 14 to 20 gives a delta of 10. StepTouches
    // zeroes it each frame.
    t->touch.deltaPosition = t->touch.deltaPosition + (e.position - t->touch.position);
    t->touch.position = t->touch.rawPosition = e.position;
    t->touch.deltaTime = now - t->lastChange;
    t->lastChange = now;
    // A touch that begins and moves within one frame still reports Began for that frame.
    if (t->touch.phase != TouchPhase::Began) t->touch.phase = TouchPhase::Moved;
    return;
  }
  const TouchPhase end = e.what == 2 ? TouchPhase::Ended : TouchPhase::Canceled;
  if (t->touch.phase == TouchPhase::Began) {
    t->endNextFrame = true;  // the frame that saw it begin keeps Began
    t->pendingEnd = end;
  } else {
    t->touch.phase = end;
  }
}

void StepTouches(float now) {
  State& s = S();
  // Removal comes before the postponed ends are applied below. The other way round, a touch that
  // had just become Ended would vanish before a reader could see that phase.
  std::erase_if(s.touches, [](const TouchState& t) {
    return t.touch.phase == TouchPhase::Ended || t.touch.phase == TouchPhase::Canceled;
  });
  for (TouchState& t : s.touches) {
    t.touch.deltaPosition = {};
    if (t.endNextFrame) {
      t.endNextFrame = false;
      t.touch.phase = t.pendingEnd;
      t.touch.deltaTime = now - t.lastChange;
    } else {
      t.touch.phase = TouchPhase::Stationary;
    }
  }
}

// Opposite directions held together cancel to 0, and two keys for the same direction count once.
float KeyTarget(const AxisEntry& a) {
  float target = 0;
  if (Held(a.positive) || Held(a.altPositive)) target += 1;
  if (Held(a.negative) || Held(a.altNegative)) target -= 1;
  return target;
}

float RawValue(const AxisEntry& a) {
  const State& s = S();
  switch (a.kind) {
    case AxisKind::Keys:
      return KeyTarget(a);
    case AxisKind::MouseX:
      // Movement since the last frame in pixels times the factor: 20 pixels at 0.1 give 2, so
      // mouse axes are not limited to [-1, 1].
      return (s.mouse.x - s.previousMouse.x) * a.sensitivity;
    case AxisKind::MouseY:
      return (s.mouse.y - s.previousMouse.y) * a.sensitivity;
    case AxisKind::Scroll:
      return s.scroll.y * a.sensitivity;
    case AxisKind::Joystick: {
      const float v = s.stick[static_cast<std::size_t>(a.joystickAxis)];
      // Values inside the dead zone become 0, while those outside are not rescaled: 0.2 stays 0.2
      // with a dead zone of 0.19.
      return std::fabs(v) < a.dead ? 0.0f : v * a.sensitivity;
    }
  }
  return 0;
}

// Key axes ramp over time. With sensitivity 3 and steps of 0.1 seconds, a held key gives 0.3, 0.6,
// 0.9 and then 1. A speed of 1000 covers the full range within a millisecond, so buttons respond
// at once. The other kinds copy their raw value.
void StepSmoothing(float dt) {
  State& s = S();
  for (std::size_t i = 0; i < kAxisCount; ++i) {
    const AxisEntry& a = kAxes[i];
    float& v = s.smoothed[i];
    if (a.kind != AxisKind::Keys) {
      v = RawValue(a);
      continue;
    }
    const float target = KeyTarget(a);
    if (target != 0) {
      // Reversing a snapping axis restarts from 0: at 0.6 with the opposite key held, a step of
      // 0.3 gives -0.3 and not 0.3.
      if (a.snap && v != 0 && Mathf::Sign(v) != Mathf::Sign(target)) v = 0;
      v = Mathf::MoveTowards(v, target, a.sensitivity * dt);
    } else {
      v = Mathf::MoveTowards(v, 0, a.gravity * dt);
    }
    // The dead zone applies only while returning to rest. If it also applied with a key held, a
    // very short frame's first step, such as 3 * 0.0002 = 0.0006, would be reset each time and the
    // axis could stick at 0.
    if (std::fabs(v) < a.dead) v = target == 0 ? 0.0f : v;
  }
}

// The entry of the largest magnitude among those named; ArgumentError when none is.
template <typename Read>
float AxisValue(std::string_view name, Read read) {
  bool found = false;
  float best = 0;
  for (std::size_t i = 0; i < kAxisCount; ++i) {
    if (kAxes[i].name != name) continue;
    found = true;
    const float v = read(i);
    // Compares magnitudes but keeps the sign: 0.5 from the keys and -0.8 from the stick give -0.8.
    // On a tie the earlier entry stays.
    if (std::fabs(v) > std::fabs(best)) best = v;
  }
  if (!found) throw core::ArgumentError("Input Axis " + std::string(name) + " is not setup.");
  return best;
}

template <typename Test>
bool ButtonValue(std::string_view name, Test test) {
  bool found = false, any = false;
  for (const AxisEntry& a : kAxes) {
    if (a.name != name) continue;
    found = true;
    // Only the positive keys act as buttons. One matching key is enough, so with GetButtonDown a
    // second key of the same button counts as a new press even while the first is held. Mouse and
    // stick axes have no keys and give false.
    any = any || test(a.positive) || test(a.altPositive);
  }
  if (!found) throw core::ArgumentError("Input Button " + std::string(name) + " is not setup.");
  return any;
}

void Queue(QueuedEvent e) { S().queued.push_back(std::move(e)); }

// The GUI reads the same input, in GUI points (y down from the top left).
Vector2 GuiPoint(Vector2 pixels) { return {pixels.x, static_cast<float>(Screen::height()) - pixels.y}; }

int GuiModifiers() {
  int m = 0;
  if (Held(KeyCode::LeftShift) || Held(KeyCode::RightShift)) m |= static_cast<int>(EventModifiers::Shift);
  if (Held(KeyCode::LeftControl) || Held(KeyCode::RightControl)) m |= static_cast<int>(EventModifiers::Control);
  if (Held(KeyCode::LeftAlt) || Held(KeyCode::RightAlt)) m |= static_cast<int>(EventModifiers::Alt);
  if (Held(KeyCode::LeftCommand) || Held(KeyCode::RightCommand)) m |= static_cast<int>(EventModifiers::Command);
  return m;
}

// Only a change of state reaches the GUI: a second press of a held key is no event.
void ForwardKey(KeyCode key, bool down) {
  const int code = static_cast<int>(key);
  const int mouse0 = static_cast<int>(KeyCode::Mouse0);
  if (code >= mouse0 && code < mouse0 + kMouseButtons) {
    // Uses the position as of this event, since moves that came earlier in the batch have already
    // been applied.
    const Vector2 at = GuiPoint(S().mouse);
    if (down)
      GUIEventQueue::MouseDown(at, code - mouse0);
    else
      GUIEventQueue::MouseUp(at, code - mouse0);
    return;
  }
  if (down) {
    GUIEventQueue::KeyDown(code, 0, GuiModifiers());
    return;
  }
  Event e;
  e.type = EventType::KeyUp;
  e.keyCode = code;
  e.modifiers = GuiModifiers();
  e.mousePosition = GUIEventQueue::mousePosition();
  GUIEventQueue::Push(e);
}

}  // namespace

float Input::GetAxis(std::string_view axisName) {
  return AxisValue(axisName, [](std::size_t i) { return S().smoothed[i]; });
}
float Input::GetAxisRaw(std::string_view axisName) {
  return AxisValue(axisName, [](std::size_t i) { return RawValue(kAxes[i]); });
}
bool Input::GetButton(std::string_view n) { return ButtonValue(n, Held); }
bool Input::GetButtonDown(std::string_view n) { return ButtonValue(n, DownNow); }
bool Input::GetButtonUp(std::string_view n) { return ButtonValue(n, UpNow); }

bool Input::GetKey(KeyCode key) { return Key(key).held; }
bool Input::GetKeyDown(KeyCode key) { return Key(key).downFrame == CurrentFrame(); }
bool Input::GetKeyUp(KeyCode key) { return Key(key).upFrame == CurrentFrame(); }
bool Input::GetMouseButton(int button) { return GetKey(MouseKey(button)); }
bool Input::GetMouseButtonDown(int button) { return GetKeyDown(MouseKey(button)); }
bool Input::GetMouseButtonUp(int button) { return GetKeyUp(MouseKey(button)); }
// Includes mouse buttons, which live in the same key table.
bool Input::anyKey() { return S().heldCount > 0; }
bool Input::anyKeyDown() { return S().anyDownFrame == CurrentFrame(); }

Vector3 Input::mousePosition() { return S().mouse; }
Vector2 Input::mouseScrollDelta() { return S().scroll; }
int Input::touchCount() { return static_cast<int>(S().touches.size()); }
// The index is a place in the current list, not a finger id, and places can shift when BeginFrame
// removes ended touches.
Touch Input::GetTouch(int index) {
  const auto& touches = S().touches;
  if (index < 0 || index >= static_cast<int>(touches.size()))
    throw core::ArgumentError("Index out of bounds: no touch " + std::to_string(index) + " of " +
                              std::to_string(touches.size()));
  return touches[static_cast<std::size_t>(index)].touch;
}
Vector3 Input::acceleration() { return S().accel; }
const std::string& Input::inputString() { return S().typed; }

// Order matters: postponed releases are finished and the per-frame values reset before new events
// are applied, so those events are not wiped, and smoothing runs last so that it sees the keys
// pressed in this frame.
void Input::BeginFrame() {
  State& s = S();
  const int frame = CurrentFrame();
  const float now = Time::unscaledTime();
  for (KeyState& k : s.keys) {
    if (!k.releaseNextFrame) continue;
    k.releaseNextFrame = false;
    k.held = false;
    k.upFrame = frame;
    --s.heldCount;
  }
  // Saved before the moves are applied, so the mouse axes cover the frame's whole movement.
  s.previousMouse = s.mouse;
  s.scroll = {};
  s.typed.clear();
  StepTouches(now);
  std::vector<QueuedEvent> events;
  // Taking the batch out first means that an event queued while this one is handled waits for the
  // next frame.
  events.swap(s.queued);
  for (const QueuedEvent& e : events) {
    if (const auto* k = std::get_if<KeyEvent>(&e)) {
      KeyState& state = s.keys[static_cast<std::size_t>(k->key)];
      // A key with a postponed release counts as up here, so the GUI gets every change of a down,
      // up, down batch as three events, while Input shows the key as held throughout the frame.
      const bool wasHeld = state.held && !state.releaseNextFrame;
      if (k->down)
        Press(state, frame);
      else
        Release(state, frame);
      if (wasHeld != k->down) ForwardKey(k->key, k->down);
    } else if (const auto* m = std::get_if<MoveEvent>(&e)) {
      s.mouse = m->position;
      GUIEventQueue::MouseMove(GuiPoint(m->position));
    } else if (const auto* w = std::get_if<ScrollEvent>(&e)) {
      s.scroll = s.scroll + w->delta;
      // The GUI's wheel steps grow downwards; the mouse's scroll grows upwards.
      GUIEventQueue::ScrollWheel(GuiPoint(s.mouse), {w->delta.x, -w->delta.y});
    } else if (const auto* c = std::get_if<TextEvent>(&e)) {
      s.typed += c->utf8;
      GUIEventQueue::Type(c->utf8);
    } else if (const auto* t = std::get_if<TouchEvent>(&e)) {
      ApplyTouch(*t, now);
    } else if (const auto* a = std::get_if<AccelEvent>(&e)) {
      s.accel = a->g;
    } else if (const auto* j = std::get_if<StickEvent>(&e)) {
      s.stick[static_cast<std::size_t>(j->axis)] = j->value;
    }
  }
  StepSmoothing(Time::unscaledDeltaTime());
}

// Also drops queued events and the tap history, so nothing fed earlier shows up later.
void Input::Reset() { S() = State{}; }

void InputFeed::KeyDown(KeyCode key) {
  if (key == KeyCode::None) throw core::ArgumentError("KeyCode.None is no key to press");
  // Called only for its range check: a bad code throws here, at the feeder, and BeginFrame can
  // index the table without checking.
  Key(key);
  Queue(KeyEvent{key, true});
}
void InputFeed::KeyUp(KeyCode key) {
  // None passes this check, but it can never be held, so Release ignores it.
  Key(key);
  Queue(KeyEvent{key, false});
}
void InputFeed::MouseButtonDown(int button) { KeyDown(MouseKey(button)); }
void InputFeed::MouseButtonUp(int button) { KeyUp(MouseKey(button)); }
void InputFeed::MouseMove(Vector2 position) { Queue(MoveEvent{position}); }
void InputFeed::Scroll(Vector2 delta) { Queue(ScrollEvent{delta}); }
void InputFeed::TouchBegin(int fingerId, Vector2 position) { Queue(TouchEvent{fingerId, position, 0}); }
void InputFeed::TouchMove(int fingerId, Vector2 position) { Queue(TouchEvent{fingerId, position, 1}); }
void InputFeed::TouchEnd(int fingerId) { Queue(TouchEvent{fingerId, {}, 2}); }
void InputFeed::TouchCancel(int fingerId) { Queue(TouchEvent{fingerId, {}, 3}); }
void InputFeed::Text(std::string_view utf8) {
  if (!utf8.empty()) Queue(TextEvent{std::string(utf8)});
}
void InputFeed::Acceleration(Vector3 g) { Queue(AccelEvent{g}); }
void InputFeed::JoystickAxis(int axis, float value) {
  if (axis < 0 || axis >= kJoystickAxes)
    throw core::ArgumentError("joystick axis " + std::to_string(axis) + " is not one of 0 to 7");
  // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
  if (!(value >= -1.0f && value <= 1.0f)) throw core::ArgumentError("a joystick axis value lies in [-1, 1]");
  Queue(StickEvent{axis, value});
}

}  // namespace moon::engine
