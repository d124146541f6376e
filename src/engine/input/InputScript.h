// InputScript: input for a headless run, as text. One event per line:
//
//   <frame> <event> <arguments>
//
// where <frame> is the frame (1 for the first) at whose start the event
// takes effect, and <event> is one of
//
//   key down <key>            key up <key>         <key>: a KeyCode name
//                                                  ("Space", "A", "LeftShift")
//                                                  or its number
//   mouse down <button>       mouse up <button>    <button>: 0 to 6
//   mouse move <x> <y>        scroll <dx> <dy>     pixels from the bottom left
//   touch begin <id> <x> <y>  touch move <id> <x> <y>
//   touch end <id>            touch cancel <id>
//   accel <x> <y> <z>         in g
//   axis <n> <value>          joystick axis n (0-7), value in [-1, 1]
//   type <text>               characters typed: the rest of the line
//
// Blank lines and lines starting with '#' are skipped. Events of one frame
// apply in the order written; frames may come in any order. A line that
// does not parse is an InputScriptError naming its line.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace moon::engine {

class InputScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class InputScript {
 public:
  // Parses the text; `source` names it in errors ("input.txt").
  static InputScript Parse(std::string_view text, const std::string& source);
  // Reads and parses a file; an unreadable file is an InputScriptError.
  static InputScript Load(const std::string& path);

  // Feeds every event of `frame` to InputFeed, in order.
  void FeedFrame(int frame) const;

 private:
  struct Event {
    int frame;
    std::function<void()> feed;
  };
  std::vector<Event> events_;  // sorted by frame, stable
};

}  // namespace moon::engine
