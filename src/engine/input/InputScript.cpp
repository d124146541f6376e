/*
 * Turns script text into a frame-sorted list of closures, which later run frame by frame to feed
 * InputFeed. Parse cuts the text into lines, Words cuts a line into views, LineParser checks and
 * converts those words, and ParseEvent wraps the values in a closure. Syntax and ranges are
 * checked during parsing, so a bad line throws before any event has been fed. InputFeed holds
 * events until the next frame starts, so FeedFrame(n) has to run before Input::BeginFrame of frame
 * n.
 */
#include "engine/input/InputScript.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include "engine/input/Input.h"
#include "engine/input/InputFeed.h"

namespace moon::engine {

namespace {

// The words are views into `line`, so they are valid only while its text lives. '\r' counts as a
// space, which lets files with CRLF line ends parse the same.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    // Trailing blanks leave `start` at the end of the line; without this test they would add an
    // empty word.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Word indexes count from the start of the line: 0 is the frame, 1 the event, and arguments begin
// at 2.
class LineParser {
 public:
  LineParser(const std::string& source, int number, std::vector<std::string_view> words)
      : source_(source), number_(number), words_(std::move(words)) {}

  // Being noreturn lets Key and ParseEvent end in a Fail call without a return value.
  [[noreturn]] void Fail(const std::string& why) const {
    throw InputScriptError(source_ + " line " + std::to_string(number_) + ": " + why);
  }

  std::string_view Word(std::size_t i, const char* what) const {
    if (i >= words_.size()) Fail("missing " + std::string(what));
    return words_[i];
  }
  // `count` includes the frame and event words, so "5 key down Space" is checked with End(4); the
  // first surplus word is the one reported.
  void End(std::size_t count) const {
    if (words_.size() > count) Fail("unexpected '" + std::string(words_[count]) + "'");
  }

  int Int(std::size_t i, const char* what) const {
    const std::string_view w = Word(i, what);
    int value = 0;
    const auto [end, error] = std::from_chars(w.data(), w.data() + w.size(), value);
    // Testing `end` refuses a number with a tail, such as "3x"; a value too large for int arrives
    // as an error code and gets the same message.
    if (error != std::errc() || end != w.data() + w.size()) Fail(std::string(what) + " '" + std::string(w) + "' is not a whole number");
    return value;
  }
  float Float(std::size_t i, const char* what) const {
    const std::string_view w = Word(i, what);
    float value = 0;
    const auto [end, error] = std::from_chars(w.data(), w.data() + w.size(), value);
    // from_chars also reads "inf" and "nan", hence the isfinite test.
    if (error != std::errc() || end != w.data() + w.size() || !std::isfinite(value))
      Fail(std::string(what) + " '" + std::string(w) + "' is not a number");
    return value;
  }
  KeyCode Key(std::size_t i) const {
    const std::string_view w = Word(i, "key");
    // Names go before numbers, and a bare "5" is no name, so it means code 5 and not Alpha5.
    // "None" is a known name but is turned away here, then fails as a number too, just as "0"
    // does.
    if (auto code = KeyCodeFromName(w); code && *code != KeyCode::None) return *code;
    int value = -1;
    const auto [end, error] = std::from_chars(w.data(), w.data() + w.size(), value);
    if (error == std::errc() && end == w.data() + w.size() && value > 0 && value < kKeyCodeCount)
      return static_cast<KeyCode>(value);
    Fail("unknown key '" + std::string(w) + "'");
  }
  // The words from `i` to the end of the line, with the spaces between them.
  std::string_view Rest(std::size_t i, const char* what) const {
    // Both words view the same line, so the distance between their pointers is the text in
    // between. "3 type  hi   there " gives "hi   there": inner spaces stay, outer ones go.
    const std::string_view first = Word(i, what), last = words_.back();
    return {first.data(), static_cast<std::size_t>(last.data() + last.size() - first.data())};
  }
  int Button(std::size_t i) const {
    const int b = Int(i, "mouse button");
    if (b < 0 || b > 6) Fail("mouse button " + std::to_string(b) + " is not one of 0 to 6");
    return b;
  }

 private:
  // A reference, so the source string must outlive the parser; Parse keeps one parser per line and
  // drops it before returning.
  const std::string& source_;
  int number_;
  std::vector<std::string_view> words_;
};

// Closures capture converted values, never `p` or its views, because they run long after the
// line's text is gone.
std::function<void()> ParseEvent(const LineParser& p) {
  const std::string_view event = p.Word(1, "event");
  if (event == "key") {
    const std::string_view how = p.Word(2, "down or up");
    const KeyCode key = p.Key(3);
    // Arguments are checked before `how`, so "key press" without a key reports the missing key
    // first.
    p.End(4);
    if (how == "down") return [key] { InputFeed::KeyDown(key); };
    if (how == "up") return [key] { InputFeed::KeyUp(key); };
    p.Fail("key takes down or up, not '" + std::string(how) + "'");
  }
  if (event == "mouse") {
    const std::string_view how = p.Word(2, "down, up or move");
    if (how == "move") {
      // Braces evaluate left to right, so a missing x is reported before a missing y.
      const Vector2 at{p.Float(3, "x"), p.Float(4, "y")};
      p.End(5);
      return [at] { InputFeed::MouseMove(at); };
    }
    const int button = p.Button(3);
    p.End(4);
    if (how == "down") return [button] { InputFeed::MouseButtonDown(button); };
    if (how == "up") return [button] { InputFeed::MouseButtonUp(button); };
    p.Fail("mouse takes down, up or move, not '" + std::string(how) + "'");
  }
  if (event == "scroll") {
    const Vector2 delta{p.Float(2, "dx"), p.Float(3, "dy")};
    p.End(4);
    return [delta] { InputFeed::Scroll(delta); };
  }
  if (event == "touch") {
    const std::string_view how = p.Word(2, "begin, move, end or cancel");
    const int id = p.Int(3, "finger id");
    if (how == "begin" || how == "move") {
      const Vector2 at{p.Float(4, "x"), p.Float(5, "y")};
      p.End(6);
      if (how == "begin") return [id, at] { InputFeed::TouchBegin(id, at); };
      return [id, at] { InputFeed::TouchMove(id, at); };
    }
    p.End(4);
    if (how == "end") return [id] { InputFeed::TouchEnd(id); };
    if (how == "cancel") return [id] { InputFeed::TouchCancel(id); };
    p.Fail("touch takes begin, move, end or cancel, not '" + std::string(how) + "'");
  }
  if (event == "accel") {
    const Vector3 g{p.Float(2, "x"), p.Float(3, "y"), p.Float(4, "z")};
    p.End(5);
    return [g] { InputFeed::Acceleration(g); };
  }
  if (event == "type") {
    // Copied into a string since the closure outlives the script text; Rest takes the whole line,
    // so no End check follows.
    std::string text(p.Rest(2, "text"));
    return [text] { InputFeed::Text(text); };
  }
  if (event == "axis") {
    const int axis = p.Int(2, "joystick axis");
    const float value = p.Float(3, "axis value");
    p.End(4);
    if (axis < 0 || axis > 7) p.Fail("joystick axis " + std::to_string(axis) + " is not one of 0 to 7");
    if (value < -1.0f || value > 1.0f) p.Fail("axis value lies in [-1, 1]");
    return [axis, value] { InputFeed::JoystickAxis(axis, value); };
  }
  p.Fail("unknown event '" + std::string(event) + "'");
}

}  // namespace

InputScript InputScript::Parse(std::string_view text, const std::string& source) {
  InputScript script;
  int number = 0;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    // With no newline left, npos + 1 would wrap to 0 and the loop would read the same line
    // forever.
    text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
    // Counted before the skip below, so blank and comment lines keep error numbers in step with
    // the file.
    ++number;
    auto words = Words(line);
    if (words.empty() || words[0].starts_with('#')) continue;
    const LineParser p(source, number, std::move(words));
    const int frame = p.Int(0, "frame");
    if (frame < 1) p.Fail("frame " + std::to_string(frame) + " is before the first frame (1)");
    script.events_.push_back({frame, ParseEvent(p)});
  }
  // Stability keeps the written order within a frame, and FeedFrame's binary search depends on the
  // sorting.
  std::stable_sort(script.events_.begin(), script.events_.end(),
                   [](const Event& a, const Event& b) { return a.frame < b.frame; });
  return script;
}

InputScript InputScript::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputScriptError(path + ": cannot be read");
  std::ostringstream text;
  // An empty file leaves `text` empty and yields a script without events.
  text << in.rdbuf();
  return Parse(text.str(), path);
}

void InputScript::FeedFrame(int frame) const {
  // With events at frames 1, 3, 3, 5, FeedFrame(3) starts at the second, runs two and stops at 5.
  // Nothing is consumed, so a second call with the same frame feeds them again.
  auto it = std::lower_bound(events_.begin(), events_.end(), frame,
                             [](const Event& e, int f) { return e.frame < f; });
  for (; it != events_.end() && it->frame == frame; ++it) it->feed();
}

}  // namespace moon::engine
