// Event: the immediate-mode GUI's event. Each frame the GUI runs every
// OnGUI once per event: a Layout pass before each, then the queued input
// events in order, then Repaint. Mouse positions are GUI points (y grows
// downwards from the top-left of the screen), made local to the current
// group while one is open.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "core/Object.h"
#include "core/TypeInfo.h"
#include "engine/math/Vector2.h"

namespace moon::engine {

// The engine's numbering.
enum class EventType {
  MouseDown = 0,
  MouseUp = 1,
  MouseMove = 2,
  MouseDrag = 3,
  KeyDown = 4,
  KeyUp = 5,
  ScrollWheel = 6,
  Repaint = 7,
  Layout = 8,
  Used = 12,
  Ignore = 11,
};

enum class EventModifiers { None = 0, Shift = 1, Control = 2, Alt = 4, Command = 8 };

// The key codes text editing reacts to (the engine's values).
namespace keys {
constexpr int Backspace = 8;
constexpr int Tab = 9;
constexpr int Return = 13;
constexpr int Escape = 27;
constexpr int Delete = 127;
constexpr int UpArrow = 273;
constexpr int DownArrow = 274;
constexpr int RightArrow = 275;
constexpr int LeftArrow = 276;
constexpr int Home = 278;
constexpr int End = 279;
}  // namespace keys

class Event final : public core::Object {
  MOON_OBJECT(Event)

 public:
  Event() = default;
  Event(const Event&) = default;
  Event& operator=(const Event&) = default;

  EventType type = EventType::Ignore;
  Vector2 mousePosition;
  Vector2 delta;  // drag movement, or wheel steps for ScrollWheel
  int button = 0;
  int clickCount = 0;
  int keyCode = 0;
  char32_t character = 0;
  int modifiers = 0;

  // The event being handled; none outside the GUI's passes.
  static Event* current() { return current_.get(); }
  static const std::shared_ptr<Event>& currentShared() { return current_; }
  // Marks the event handled: later controls see EventType::Used.
  void Use() { type = EventType::Used; }
  bool isMouse() const {
    return type == EventType::MouseDown || type == EventType::MouseUp || type == EventType::MouseMove ||
           type == EventType::MouseDrag;
  }
  bool isKey() const { return type == EventType::KeyDown || type == EventType::KeyUp; }
  bool shift() const { return (modifiers & static_cast<int>(EventModifiers::Shift)) != 0; }
  // Set by the GUI frame around each pass.
  static void SetCurrent(std::shared_ptr<Event> e) { current_ = std::move(e); }

  // For scripts.
  EventType GetEventType() const { return type; }
  Vector2 GetMousePosition() const { return mousePosition; }
  Vector2 GetDelta() const { return delta; }
  int GetButton() const { return button; }
  int GetClickCount() const { return clickCount; }
  int GetKeyCode() const { return keyCode; }
  int GetCharacter() const { return static_cast<int>(character); }
  int GetModifiers() const { return modifiers; }

 private:
  static std::shared_ptr<Event> current_;
};

// Input for the GUI, in GUI points: tests queue events here directly; the
// engine's input forwards what it reads. The next frame's GUI drains it.
class GUIEventQueue {
 public:
  GUIEventQueue() = delete;

  static void Push(const Event& e);
  static void MouseDown(Vector2 position, int button = 0);
  static void MouseUp(Vector2 position, int button = 0);
  // A drag while a button is held, a move otherwise.
  static void MouseMove(Vector2 position);
  static void ScrollWheel(Vector2 position, Vector2 delta);
  // A key press, with the character it types (0 for none).
  static void KeyDown(int keyCode, char32_t character = 0, int modifiers = 0);
  // Each character of UTF-8 text as its own key press.
  static void Type(const std::string& text);
  // A press and release at one point.
  static void Click(Vector2 position, int button = 0);

  static Vector2 mousePosition();
  static std::deque<Event> Drain();
  static void Clear();
};

}  // namespace moon::engine
