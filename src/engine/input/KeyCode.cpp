/*
 * Translates a key's name into its KeyCode. Keyboard and mouse names come from a fixed table,
 * while joystick button names are taken apart and their codes computed from JoystickButton0.
 * KeyCodeFromName tries the table first, then the two joystick forms, using Index to read the
 * digits. An unrecognised name gives nullopt, not an error, which leaves the caller free to try
 * another reading, as InputScript does with plain numbers.
 */
#include "engine/input/KeyCode.h"

#include <charconv>
#include <utility>

namespace moon::engine {

namespace {

// The name views a string literal, so it stays valid for the whole run.
struct Named {
  std::string_view name;
  KeyCode code;
};

// Searched from the top, so order carries no meaning beyond the first match winning. Joystick
// buttons are left out because KeyCodeFromName works them out by arithmetic; a new key of any
// other kind needs a row here to be found by name.
constexpr Named kNames[] = {
    {"None", KeyCode::None},
    {"Backspace", KeyCode::Backspace},
    {"Tab", KeyCode::Tab},
    {"Clear", KeyCode::Clear},
    {"Return", KeyCode::Return},
    {"Pause", KeyCode::Pause},
    {"Escape", KeyCode::Escape},
    {"Space", KeyCode::Space},
    {"Exclaim", KeyCode::Exclaim},
    {"DoubleQuote", KeyCode::DoubleQuote},
    {"Hash", KeyCode::Hash},
    {"Dollar", KeyCode::Dollar},
    {"Percent", KeyCode::Percent},
    {"Ampersand", KeyCode::Ampersand},
    {"Quote", KeyCode::Quote},
    {"LeftParen", KeyCode::LeftParen},
    {"RightParen", KeyCode::RightParen},
    {"Asterisk", KeyCode::Asterisk},
    {"Plus", KeyCode::Plus},
    {"Comma", KeyCode::Comma},
    {"Minus", KeyCode::Minus},
    {"Period", KeyCode::Period},
    {"Slash", KeyCode::Slash},
    {"Alpha0", KeyCode::Alpha0},
    {"Alpha1", KeyCode::Alpha1},
    {"Alpha2", KeyCode::Alpha2},
    {"Alpha3", KeyCode::Alpha3},
    {"Alpha4", KeyCode::Alpha4},
    {"Alpha5", KeyCode::Alpha5},
    {"Alpha6", KeyCode::Alpha6},
    {"Alpha7", KeyCode::Alpha7},
    {"Alpha8", KeyCode::Alpha8},
    {"Alpha9", KeyCode::Alpha9},
    {"Colon", KeyCode::Colon},
    {"Semicolon", KeyCode::Semicolon},
    {"Less", KeyCode::Less},
    {"Equals", KeyCode::Equals},
    {"Greater", KeyCode::Greater},
    {"Question", KeyCode::Question},
    {"At", KeyCode::At},
    {"LeftBracket", KeyCode::LeftBracket},
    {"Backslash", KeyCode::Backslash},
    {"RightBracket", KeyCode::RightBracket},
    {"Caret", KeyCode::Caret},
    {"Underscore", KeyCode::Underscore},
    {"BackQuote", KeyCode::BackQuote},
    {"A", KeyCode::A},
    {"B", KeyCode::B},
    {"C", KeyCode::C},
    {"D", KeyCode::D},
    {"E", KeyCode::E},
    {"F", KeyCode::F},
    {"G", KeyCode::G},
    {"H", KeyCode::H},
    {"I", KeyCode::I},
    {"J", KeyCode::J},
    {"K", KeyCode::K},
    {"L", KeyCode::L},
    {"M", KeyCode::M},
    {"N", KeyCode::N},
    {"O", KeyCode::O},
    {"P", KeyCode::P},
    {"Q", KeyCode::Q},
    {"R", KeyCode::R},
    {"S", KeyCode::S},
    {"T", KeyCode::T},
    {"U", KeyCode::U},
    {"V", KeyCode::V},
    {"W", KeyCode::W},
    {"X", KeyCode::X},
    {"Y", KeyCode::Y},
    {"Z", KeyCode::Z},
    {"LeftCurlyBracket", KeyCode::LeftCurlyBracket},
    {"Pipe", KeyCode::Pipe},
    {"RightCurlyBracket", KeyCode::RightCurlyBracket},
    {"Tilde", KeyCode::Tilde},
    {"Delete", KeyCode::Delete},
    {"Keypad0", KeyCode::Keypad0},
    {"Keypad1", KeyCode::Keypad1},
    {"Keypad2", KeyCode::Keypad2},
    {"Keypad3", KeyCode::Keypad3},
    {"Keypad4", KeyCode::Keypad4},
    {"Keypad5", KeyCode::Keypad5},
    {"Keypad6", KeyCode::Keypad6},
    {"Keypad7", KeyCode::Keypad7},
    {"Keypad8", KeyCode::Keypad8},
    {"Keypad9", KeyCode::Keypad9},
    {"KeypadPeriod", KeyCode::KeypadPeriod},
    {"KeypadDivide", KeyCode::KeypadDivide},
    {"KeypadMultiply", KeyCode::KeypadMultiply},
    {"KeypadMinus", KeyCode::KeypadMinus},
    {"KeypadPlus", KeyCode::KeypadPlus},
    {"KeypadEnter", KeyCode::KeypadEnter},
    {"KeypadEquals", KeyCode::KeypadEquals},
    {"UpArrow", KeyCode::UpArrow},
    {"DownArrow", KeyCode::DownArrow},
    {"RightArrow", KeyCode::RightArrow},
    {"LeftArrow", KeyCode::LeftArrow},
    {"Insert", KeyCode::Insert},
    {"Home", KeyCode::Home},
    {"End", KeyCode::End},
    {"PageUp", KeyCode::PageUp},
    {"PageDown", KeyCode::PageDown},
    {"F1", KeyCode::F1},
    {"F2", KeyCode::F2},
    {"F3", KeyCode::F3},
    {"F4", KeyCode::F4},
    {"F5", KeyCode::F5},
    {"F6", KeyCode::F6},
    {"F7", KeyCode::F7},
    {"F8", KeyCode::F8},
    {"F9", KeyCode::F9},
    {"F10", KeyCode::F10},
    {"F11", KeyCode::F11},
    {"F12", KeyCode::F12},
    {"F13", KeyCode::F13},
    {"F14", KeyCode::F14},
    {"F15", KeyCode::F15},
    {"Numlock", KeyCode::Numlock},
    {"CapsLock", KeyCode::CapsLock},
    {"ScrollLock", KeyCode::ScrollLock},
    {"RightShift", KeyCode::RightShift},
    {"LeftShift", KeyCode::LeftShift},
    {"RightControl", KeyCode::RightControl},
    {"LeftControl", KeyCode::LeftControl},
    {"RightAlt", KeyCode::RightAlt},
    {"LeftAlt", KeyCode::LeftAlt},
    {"RightCommand", KeyCode::RightCommand},
    {"LeftCommand", KeyCode::LeftCommand},
    {"LeftWindows", KeyCode::LeftWindows},
    {"RightWindows", KeyCode::RightWindows},
    {"AltGr", KeyCode::AltGr},
    {"Help", KeyCode::Help},
    {"Print", KeyCode::Print},
    {"SysReq", KeyCode::SysReq},
    {"Break", KeyCode::Break},
    {"Menu", KeyCode::Menu},
    {"Mouse0", KeyCode::Mouse0},
    {"Mouse1", KeyCode::Mouse1},
    {"Mouse2", KeyCode::Mouse2},
    {"Mouse3", KeyCode::Mouse3},
    {"Mouse4", KeyCode::Mouse4},
    {"Mouse5", KeyCode::Mouse5},
    {"Mouse6", KeyCode::Mouse6},
};

// "<digits>" wholly, within [0, limit).
std::optional<int> Index(std::string_view text, int limit) {
  int value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The `end` test rejects trailing characters, as in "5x", and the range test rejects "-1", which
  // from_chars reads happily. With a limit of 20, "19" passes and "20" does not.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0 || value >= limit)
    return std::nullopt;
  return value;
}

}  // namespace

// "None" is a table entry, so it returns a filled optional holding KeyCode::None; a caller that
// wants a real key must test for that as well as for nullopt.
std::optional<KeyCode> KeyCodeFromName(std::string_view name) {
  // The comparison is exact and case-sensitive: "Space" matches, "space" does not.
  for (const Named& n : kNames)
    if (n.name == name) return n.code;
  // Buttons per joystick: both the limit on a button number and the distance between one stick's
  // codes and the next. It has to agree with the layout of the enumeration.
  constexpr int kButtons = 20;
  constexpr std::string_view kAny = "JoystickButton";
  if (name.starts_with(kAny)) {
    // "JoystickButton7" becomes JoystickButton0 + 7. These first 20 codes carry no stick number.
    if (auto b = Index(name.substr(kAny.size()), kButtons))
      return static_cast<KeyCode>(static_cast<int>(KeyCode::JoystickButton0) + *b);
    // A bad or absent number, as in "JoystickButton20", ends the search here.
    return std::nullopt;
  }
  // "Joystick<1-8>Button<0-19>"
  constexpr std::string_view kStick = "Joystick";
  // The size test must come first: substr throws when its start lies past the end, which a bare
  // "Joystick" would cause. Exactly one character may stand between "Joystick" and "Button", so
  // "Joystick12Button3" fails.
  if (name.size() > kStick.size() + 1 && name.starts_with(kStick) && name.substr(kStick.size() + 1).starts_with("Button")) {
    // Limit 9 admits 0 to 8; the test for at least 1 below drops 0.
    auto stick = Index(name.substr(kStick.size(), 1), 9);
    // The 7 skips the stick digit and the six letters of "Button". If nothing follows, Index gets
    // an empty view and returns nullopt.
    auto b = Index(name.substr(kStick.size() + 7), kButtons);
    // Each stick's block of 20 follows the one before, with stick 1 starting right after the
    // stickless codes at offset 20. "Joystick2Button5" is 2 * 20 + 5 = 45 past JoystickButton0,
    // and the highest, "Joystick8Button19", is 179 past it.
    if (stick && *stick >= 1 && b)
      return static_cast<KeyCode>(static_cast<int>(KeyCode::JoystickButton0) + *stick * kButtons + *b);
  }
  return std::nullopt;
}

}  // namespace moon::engine
