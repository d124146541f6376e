/*
 * Edits a text held as code points in chars_, with text_ as its UTF-8 copy and caret_ and anchor_
 * as the two ends of the selection. Typed keys and set values pass validation and then Changed,
 * which notifies listeners and calls UpdateLabel. That picks the drawStart_ to drawEnd_ window,
 * gives it to the text component and lays it out again into layoutChars_ and layoutLines_, from
 * which clicks, vertical moves and the caret graphic get their positions. Focus is requested first
 * and granted in LateUpdate; DeactivateInputField ends it, restoring the earlier text after a
 * cancel.
 */
#include "engine/ui/InputField.h"

#include <algorithm>
#include <cmath>

#include "core/TextEncoding.h"
#include "engine/eventsystems/EventData.h"
#include "engine/eventsystems/EventSystem.h"
#include "engine/input/Input.h"
#include "engine/scene/GameObject.h"
#include "engine/time/Time.h"
#include "engine/ui/Layout.h"
#include "engine/ui/RectTransformUtility.h"
#include "engine/ui/Text.h"

namespace moon::engine {

MOON_DEFINE_TYPE(InputFieldCaret, "UnityEngine.UI", MaskableGraphic, Sealed)
MOON_DEFINE_TYPE(InputField, "UnityEngine.UI", Selectable, Sealed)

namespace {

// Invalid bytes become U+FFFD.
std::u32string Decode(std::string_view s) {
  // Sanitizing comes first, so the lead byte alone can tell the length of a sequence. For the
  // bytes E2 82 AC, n is 3, the lead gives 2, and two shifts by 6 bits give 0x82 and then 0x20AC.
  std::u32string out;
  const std::string clean = core::TextEncoding::SanitizeUtf8(s);
  for (size_t i = 0; i < clean.size();) {
    const auto b = static_cast<unsigned char>(clean[i]);
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < n && i + k < clean.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(clean[i + k]) & 0x3F);
    out.push_back(c);
    i += static_cast<size_t>(n);
  }
  return out;
}

std::string Encode(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) core::AppendUtf8(out, c);
  return out;
}

bool IsAsciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }
// Letters beyond ASCII are taken as they come: no case rules for them.
bool IsLetter(char32_t c) { return IsAsciiLetter(c) || c >= 0xC0; }
bool IsLower(char32_t c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char32_t c) { return c >= 'A' && c <= 'Z'; }

constexpr std::u32string_view kEmailSpecials = U"!#$%&'*+-/=?^_`{|}~";

// The generator's entries are UTF-16 units; these are code points.
template <typename F>
void ForEachCodePoint(const std::u32string& s, F&& f) {
  // For an "a", a character above U+FFFF and a "b", f gets (0, 0), (1, 1) and (2, 3), then (3, 4)
  // for the end. Callers rely on that last call for the caret position after the final character.
  int unit = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    f(static_cast<int>(i), unit);
    unit += s[i] > 0xFFFF ? 2 : 1;
  }
  f(static_cast<int>(s.size()), unit);
}

}  // namespace

// --- the caret graphic ---

void InputFieldCaret::OnPopulateMesh(VertexHelper& vh) {
  // Cleared even without an owner, so a caret that was let go leaves no old quad behind.
  vh.Clear();
  if (owner_) owner_->PopulateCaret(vh);
}

// --- settings ---

void InputField::SetTextComponent(const std::shared_ptr<Text>& t) {
  textComponent_ = t;
  if (t) {
    // Markup in the text has to stay visible as characters, or positions in the layout would no
    // longer match indexes into chars_.
    t->SetSupportRichText(false);
    UpdateWrap();
  }
  UpdateLabel();
}

void InputField::UpdateWrap() {
  if (auto text = textComponent_.lock())
    text->SetHorizontalOverflow(multiLine() ? HorizontalWrapMode::Wrap : HorizontalWrapMode::Overflow);
}

void InputField::SetPlaceholder(const std::shared_ptr<Graphic>& g) {
  placeholder_ = g;
  UpdateLabel();
}

void InputField::SetCharacterLimit(int limit) {
  // A negative limit becomes 0, which means no limit.
  characterLimit_ = std::max(0, limit);
  if (characterLimit_ > 0 && chars_.size() > static_cast<size_t>(characterLimit_)) {
    chars_.resize(static_cast<size_t>(characterLimit_));
    // Cutting the text counts as an edit, so listeners hear of it. Changed already refreshes the
    // label, hence the else.
    Changed(true);
  } else {
    UpdateLabel();
  }
}

void InputField::SetContentType(ContentType t) {
  // A preset for line type, input type and validation. Standard and Autocorrected keep the current
  // line type, and Custom keeps all three settings. Text already held is not validated again here.
  contentType_ = t;
  auto single = [this](InputType input, CharacterValidation v) {
    lineType_ = LineType::SingleLine;
    inputType_ = input;
    validation_ = v;
  };
  switch (t) {
    case ContentType::Standard:
      inputType_ = InputType::Standard;
      validation_ = CharacterValidation::None;
      break;
    case ContentType::Autocorrected:
      inputType_ = InputType::AutoCorrect;
      validation_ = CharacterValidation::None;
      break;
    case ContentType::IntegerNumber: single(InputType::Standard, CharacterValidation::Integer); break;
    case ContentType::DecimalNumber: single(InputType::Standard, CharacterValidation::Decimal); break;
    case ContentType::Alphanumeric: single(InputType::Standard, CharacterValidation::Alphanumeric); break;
    case ContentType::Name: single(InputType::Standard, CharacterValidation::Name); break;
    case ContentType::EmailAddress: single(InputType::Standard, CharacterValidation::EmailAddress); break;
    case ContentType::Password: single(InputType::Password, CharacterValidation::None); break;
    case ContentType::Pin: single(InputType::Password, CharacterValidation::Integer); break;
    case ContentType::Custom: break;
  }
  UpdateWrap();
  UpdateLabel();
}

void InputField::SetLineType(LineType t) {
  lineType_ = t;
  // Only the free-text types may span lines.
  if (contentType_ != ContentType::Standard && contentType_ != ContentType::Autocorrected)
    contentType_ = ContentType::Custom;
  // The wrap mode goes first because UpdateLabel lays out with settings read from the text
  // component.
  UpdateWrap();
  UpdateLabel();
}

void InputField::SetInputType(InputType t) {
  inputType_ = t;
  contentType_ = ContentType::Custom;
  UpdateLabel();
}

void InputField::SetCharacterValidation(CharacterValidation v) {
  // No label refresh is needed: validation affects characters that come later, not those shown.
  validation_ = v;
  contentType_ = ContentType::Custom;
}

void InputField::SetAsteriskChar(char32_t c) {
  asterisk_ = c;
  UpdateLabel();
}

// --- the text ---

void InputField::Set(const std::string& value, bool sendCallback) {
  // Cleans the value as a whole, then filters it as if it were typed from left to right. With
  // Integer validation "-1-2" becomes "-12", since the second minus is no longer at position 0.
  std::u32string in = Decode(value);
  std::erase(in, U'\0');
  if (!multiLine()) std::erase_if(in, [](char32_t c) { return c == U'\n' || c == U'\r' || c == U'\t'; });
  const size_t limit = characterLimit_ > 0 ? static_cast<size_t>(characterLimit_) : in.size();
  std::u32string out;
  if (validation_ != CharacterValidation::None) {
    for (char32_t c : in) {
      // The limit counts accepted characters, not incoming ones: with Integer validation and a
      // limit of 3, "a1b2c3" gives "123".
      if (out.size() >= limit) break;
      if (char32_t v = Validate(out, static_cast<int>(out.size()), c)) out.push_back(v);
    }
  } else {
    out = in.substr(0, limit);
  }
  // An unchanged result raises no event and leaves the caret and selection alone.
  if (out == chars_) return;
  chars_ = std::move(out);
  Changed(sendCallback);
}

void InputField::Changed(bool sendCallback) {
  // Shared end of edits to chars_. Text, caret and anchor agree before the listeners run, and the
  // label is refreshed after them, so it shows whatever chars_ holds if a listener changed the
  // text again.
  text_ = Encode(chars_);
  const int length = static_cast<int>(chars_.size());
  caret_ = std::clamp(caret_, 0, length);
  anchor_ = std::clamp(anchor_, 0, length);
  RestartBlink();
  if (sendCallback) onValueChanged_.Invoke(text_);
  UpdateLabel();
}

char32_t InputField::Validate(const std::u32string& t, int pos, char32_t c) const {
  // Here t is the text without c, and pos is the index c would take. The result is the character
  // to insert, which may differ from c in case, or 0 to refuse it. Positions outside t read as 0,
  // so checks on neighbours need no bounds test.
  const auto at = [&t](int i) -> char32_t {
    return i >= 0 && i < static_cast<int>(t.size()) ? t[static_cast<size_t>(i)] : 0;
  };
  switch (validation_) {
    case CharacterValidation::None: return c;
    case CharacterValidation::Integer:
    case CharacterValidation::Decimal: {
      // A minus sign leads, once, and nothing goes in front of it.
      const bool signed_ = at(0) == U'-';
      // With "-5" in the field, position 0 refuses digits too, while position 1 accepts them.
      if (signed_ && pos == 0) return 0;
      if (IsDigit(c)) return c;
      if (c == U'-' && pos == 0) return c;
      // The point needs no digit before it, so ".5" can be typed in order.
      if (c == U'.' && validation_ == CharacterValidation::Decimal && t.find(U'.') == std::u32string::npos) return c;
      return 0;
    }
    case CharacterValidation::Alphanumeric: return IsAsciiLetter(c) || IsDigit(c) ? c : 0;
    case CharacterValidation::Name: {
      // As c is not in t yet, at(pos) is the character that will follow it.
      const char32_t before = at(pos - 1), after = at(pos);
      if (IsLetter(c)) {
        // Words start upper case; the rest is lower case, except after an apostrophe.
        if (IsLower(c) && (pos == 0 || before == U' ')) return c - U'a' + U'A';
        // A capital right after an apostrophe is kept as typed: "o'NEIL" becomes "O'Neil", while
        // "o'neil" becomes "O'neil".
        if (IsUpper(c) && pos > 0 && before != U' ' && before != U'\'') return c - U'A' + U'a';
        return c;
      }
      // Gaps may not touch on either side: after "Ann " a second space is refused, and so is a
      // space inserted just before the existing one. One apostrophe is allowed in the whole text.
      const bool nextToGap = before == U' ' || before == U'\'' || after == U' ' || after == U'\'';
      if (c == U'\'' && t.find(U'\'') == std::u32string::npos && !nextToGap) return c;
      if (c == U' ' && !nextToGap) return c;
      return 0;
    }
    case CharacterValidation::EmailAddress: {
      if (IsAsciiLetter(c) || IsDigit(c)) return c;
      if (c == U'@') return t.find(U'@') == std::u32string::npos ? c : 0;
      if (kEmailSpecials.find(c) != std::u32string_view::npos) return c;
      // Looks both ways, so a dot inserted before an existing dot is refused as well as one after
      // it.
      if (c == U'.') return at(pos - 1) != U'.' && at(pos) != U'.' ? c : 0;
      return 0;
    }
  }
  return 0;
}

void InputField::Insert(char32_t c) {
  // Checked against what stays of the text, and refused whole: a refused
  // character leaves the selection in place.
  std::u32string rest = chars_;
  // The selection is the half-open range from..to, whichever way it was dragged. With "-12" fully
  // selected, a typed minus is accepted because rest is empty.
  const int from = std::min(caret_, anchor_), to = std::max(caret_, anchor_);
  rest.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
  const char32_t v = Validate(rest, from, c);
  if (!v) return;
  // Measured without the selection, so a full field still takes a replacement: at a limit of 5,
  // typing x over "ell" in "hello" gives "hxo".
  if (characterLimit_ > 0 && rest.size() >= static_cast<size_t>(characterLimit_)) return;
  // Inserts v rather than c, since validation may have changed the case.
  rest.insert(rest.begin() + from, v);
  chars_ = std::move(rest);
  caret_ = anchor_ = from + 1;
  Changed(true);
}

bool InputField::DeleteSelection() {
  // Returns whether there was a selection to remove. It does not call Changed itself, so the
  // caller must do that once its edit is complete.
  if (caret_ == anchor_) return false;
  const int from = std::min(caret_, anchor_), to = std::max(caret_, anchor_);
  chars_.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
  caret_ = anchor_ = from;
  return true;
}

void InputField::Backspace() {
  // A selection is removed on its own, without the character before it. At the start with nothing
  // selected, no event is raised.
  if (!DeleteSelection()) {
    if (caret_ == 0) return;
    chars_.erase(static_cast<size_t>(caret_ - 1), 1);
    caret_ = anchor_ = caret_ - 1;
  }
  Changed(true);
}

void InputField::ForwardSpace() {
  if (!DeleteSelection()) {
    if (caret_ >= static_cast<int>(chars_.size())) return;
    // The caret stays put, as the following text moves up to it.
    chars_.erase(static_cast<size_t>(caret_), 1);
  }
  Changed(true);
}

// --- the caret ---

void InputField::SetCaretPosition(int p) {
  caret_ = anchor_ = std::clamp(p, 0, static_cast<int>(chars_.size()));
  RestartBlink();
  UpdateLabel();
}

void InputField::SetSelectionAnchorPosition(int p) {
  // Moves the fixed end alone. It may lie on either side of caret_, since users of the range take
  // the minimum and maximum.
  anchor_ = std::clamp(p, 0, static_cast<int>(chars_.size()));
  UpdateLabel();
}

void InputField::SetSelectionFocusPosition(int p) {
  caret_ = std::clamp(p, 0, static_cast<int>(chars_.size()));
  RestartBlink();
  UpdateLabel();
}

void InputField::MoveTextStart(bool shift) {
  caret_ = 0;
  if (!shift) anchor_ = 0;
  RestartBlink();
  UpdateLabel();
}

void InputField::MoveTextEnd(bool shift) {
  caret_ = static_cast<int>(chars_.size());
  if (!shift) anchor_ = caret_;
  RestartBlink();
  UpdateLabel();
}

void InputField::MoveLeft(bool shift) {
  // Without shift, a selection collapses to its left edge instead of moving by one: with 1 to 4
  // selected, Left goes to 1 and MoveRight goes to 4.
  if (!shift && caret_ != anchor_)
    caret_ = anchor_ = std::min(caret_, anchor_);
  else {
    caret_ = std::max(0, caret_ - 1);
    if (!shift) anchor_ = caret_;
  }
  RestartBlink();
  UpdateLabel();
}

void InputField::MoveRight(bool shift) {
  if (!shift && caret_ != anchor_)
    caret_ = anchor_ = std::max(caret_, anchor_);
  else {
    caret_ = std::min(static_cast<int>(chars_.size()), caret_ + 1);
    if (!shift) anchor_ = caret_;
  }
  RestartBlink();
  UpdateLabel();
}

void InputField::MoveVertical(int lines, bool shift) {
  // Works on the layout of the last UpdateLabel, whose indexes count from drawStart_. Going above
  // the first line lands at the start of the text, and below the last line at its end.
  const int line = LineOf(caret_ - drawStart_) + lines;
  if (line < 0)
    caret_ = 0;
  else if (line >= static_cast<int>(layoutLines_.size()))
    caret_ = static_cast<int>(chars_.size());
  else {
    // Aims at the middle of the target line, at the caret's present x, and takes the nearest
    // position there. No column is remembered between moves, so passing through a short line can
    // shift the caret left for good.
    const UILineInfo& l = layoutLines_[static_cast<size_t>(line)];
    caret_ = drawStart_ + IndexAtLocal({CursorX(caret_ - drawStart_), l.topY - static_cast<float>(l.height) * 0.5f});
  }
  if (!shift) anchor_ = caret_;
  RestartBlink();
  UpdateLabel();
}

void InputField::RestartBlink() {
  // Unscaled time keeps the caret blinking while the game's time scale is 0. Starting a new period
  // keeps the caret visible just after it moves.
  blinkStart_ = Time::unscaledTime();
  blinkShown_ = true;
}

// --- focus ---

void InputField::ActivateInputField() {
  auto text = textComponent_.lock();
  if (!text || text->IsDestroyed() || !IsActive() || !IsInteractable()) return;
  // Only a request: input starts when LateUpdate calls ActivateNow. Asking again during an edit
  // does nothing, so the text kept for a cancel is not overwritten.
  if (!allowInput_) activateNextUpdate_ = true;
}

void InputField::ActivateNow() {
  activateNextUpdate_ = false;
  if (EventSystem* system = EventSystem::current(); system && system->currentSelectedGameObject() != gameObject())
    system->SetSelectedGameObject(gameObject());
  allowInput_ = true;
  // Kept so that Escape can bring back the text as it was when the edit began.
  originalText_ = text_;
  wasCanceled_ = false;
  if (focusSelectAll_) {
    anchor_ = 0;
    caret_ = static_cast<int>(chars_.size());
  }
  // The caret graphic must exist before UpdateLabel, which marks it for redrawing.
  MakeCaret();
  RestartBlink();
  UpdateLabel();
}

void InputField::DeactivateInputField() {
  // Also drops a request that LateUpdate has not yet granted, even when no edit is running.
  activateNextUpdate_ = false;
  if (!allowInput_) return;
  // Cleared before any listener runs, so a nested call returns at the check above and the end of
  // the edit is reported once.
  allowInput_ = false;
  // wasCanceled_ must be set before this method is called. The restored text goes through Set, so
  // listeners are told if it differs, and onEndEdit_ comes after it.
  if (wasCanceled_) Set(originalText_, true);
  caret_ = anchor_ = 0;
  DropCaret();
  UpdateLabel();
  onEndEdit_.Invoke(text_);
}

void InputField::OnEnable() {
  Selectable::OnEnable();
  UpdateLabel();
}

void InputField::OnDisable() {
  // Ends a running edit first, which removes the caret object and raises onEndEdit_.
  DeactivateInputField();
  Selectable::OnDisable();
}

void InputField::LateUpdate() {
  if (activateNextUpdate_) {
    ActivateNow();
    return;
  }
  if (!allowInput_ || blinkRate_ <= 0) return;
  // The caret shows for the first half of each period: a rate of 2 gives a period of 0.5 seconds,
  // with 0.25 seconds on and 0.25 off. A rate of 0 or less stops the toggling.
  const float period = 1.0f / blinkRate_;
  const bool shown = std::fmod(Time::unscaledTime() - blinkStart_, period) < period * 0.5f;
  // The mesh is rebuilt when the state flips, not every frame.
  if (shown == blinkShown_) return;
  blinkShown_ = shown;
  if (auto caret = caret_graphic_.lock()) caret->SetVerticesDirty();
}

void InputField::OnSelect(BaseEventData& eventData) {
  Selectable::OnSelect(eventData);
  ActivateInputField();
}

void InputField::OnDeselect(BaseEventData& eventData) {
  DeactivateInputField();
  Selectable::OnDeselect(eventData);
}

void InputField::OnSubmit(BaseEventData&) {
  if (!IsActive() || !IsInteractable()) return;
  // During an edit this does nothing; Return is then handled in OnUpdateSelected.
  if (!allowInput_) activateNextUpdate_ = true;
}

void InputField::OnPointerDown(PointerEventData& eventData) {
  auto text = textComponent_.lock();
  if (!IsActive() || !IsInteractable() || !text || eventData.button != PointerEventData::InputButton::Left) return;
  // Read before the base class handles the press, so the decision below rests on the focus held
  // before this click.
  const bool hadFocus = allowInput_;
  Selectable::OnPointerDown(eventData);
  // A first click focuses (and may select everything); later ones place the caret.
  if (hadFocus) {
    // Through the pressing camera, so camera and world canvases place it too.
    Vector2 local;
    if (RectTransformUtility::ScreenPointToLocalPointInRectangle(*text->rectTransformRaw(), eventData.position,
                                                                 eventData.pressEventCamera(), local)) {
      // The layout covers just the shown window, so drawStart_ turns its index into one for the
      // whole text.
      caret_ = anchor_ = drawStart_ + IndexAtLocal(local);
    }
    RestartBlink();
  }
  UpdateLabel();
  eventData.Use();
}

void InputField::OnPointerClick(PointerEventData& eventData) {
  if (eventData.button != PointerEventData::InputButton::Left) return;
  ActivateInputField();
}

void InputField::OnUpdateSelected(BaseEventData& eventData) {
  if (!allowInput_) return;
  const bool shift = Input::GetKey(KeyCode::LeftShift) || Input::GetKey(KeyCode::RightShift);
  const bool ctrl = Input::GetKey(KeyCode::LeftControl) || Input::GetKey(KeyCode::RightControl) ||
                    Input::GetKey(KeyCode::LeftCommand) || Input::GetKey(KeyCode::RightCommand);
  // This frame's typed characters first, then its editing keys.
  for (char32_t c : Decode(Input::inputString())) {
    if (c == U'\b')
      Backspace();
    else if (c == U'\r' || c == U'\n') {
      if (lineType_ == LineType::MultiLineNewline) Insert(U'\n');
    } else if ((c < 0x20 && !(c == U'\t' && multiLine())) || c == 0x7F)
      continue;
    else
      Insert(c);
  }
  const auto down = [](KeyCode k) { return Input::GetKeyDown(k); };
  if (down(KeyCode::Backspace)) Backspace();
  if (down(KeyCode::Delete)) ForwardSpace();
  if (down(KeyCode::LeftArrow)) MoveLeft(shift);
  if (down(KeyCode::RightArrow)) MoveRight(shift);
  // A single line has nowhere to go up or down, so Up jumps to the start and Down to the end.
  if (down(KeyCode::UpArrow)) multiLine() ? MoveVertical(-1, shift) : MoveTextStart(shift);
  if (down(KeyCode::DownArrow)) multiLine() ? MoveVertical(1, shift) : MoveTextEnd(shift);
  if (down(KeyCode::Home)) MoveTextStart(shift);
  if (down(KeyCode::End)) MoveTextEnd(shift);
  if (ctrl && down(KeyCode::A)) {
    anchor_ = 0;
    caret_ = static_cast<int>(chars_.size());
    UpdateLabel();
  }
  if (down(KeyCode::Return) || down(KeyCode::KeypadEnter)) {
    if (lineType_ == LineType::MultiLineNewline)
      Insert(U'\n');
    else
      DeactivateInputField();
  }
  // Return may have ended the edit just above, and a cancel must not be recorded after that. The
  // flag is set before the call because DeactivateInputField reads it.
  if (allowInput_ && down(KeyCode::Escape)) {
    wasCanceled_ = true;
    DeactivateInputField();
  }
  eventData.Use();
}

// --- what is shown ---

std::u32string InputField::Displayed() const {
  // One asterisk per code point keeps the length equal to chars_, so caret and window indexes hold
  // for both forms.
  if (inputType_ == InputType::Password) return std::u32string(chars_.size(), asterisk_);
  return chars_;
}

TextGenerationSettings InputField::LayoutSettings(const Text& text) const {
  TextGenerationSettings s = text.GetGenerationSettings(text.GetPixelAdjustedRect().size());
  s.richText = false;
  // Lines beyond the rect stay in the layout, so the caret and clicks can still be matched to
  // them.
  s.verticalOverflow = VerticalWrapMode::Overflow;
  if (!multiLine()) s.horizontalOverflow = HorizontalWrapMode::Overflow;
  return s;
}

void InputField::UpdateDrawRange(const Text& text, const std::u32string& shown) {
  const int n = static_cast<int>(shown.size());
  if (multiLine()) {
    drawStart_ = 0;
    drawEnd_ = n;
    return;
  }
  // Where each character starts on one unbroken line; a trailing space marks the end.
  TextGenerationSettings s = LayoutSettings(text);
  s.textAnchor = TextAnchor::UpperLeft;
  // The added space gives position n an x of its own. measureX_ therefore has n + 1 entries, and
  // width(from, n) is valid.
  measure_.Populate(Encode(shown + U' '), s);
  const auto& info = measure_.characters();
  measureX_.clear();
  ForEachCodePoint(shown, [&](int, int unit) {
    measureX_.push_back(unit < static_cast<int>(info.size()) ? info[static_cast<size_t>(unit)].cursorPos.x
                                                             : (measureX_.empty() ? 0.0f : measureX_.back()));
  });
  const auto width = [this](int from, int to) { return measureX_[static_cast<size_t>(to)] - measureX_[static_cast<size_t>(from)]; };
  const float room = text.GetPixelAdjustedRect().width;
  // The old start is kept so the view scrolls no more than needed. With 8 characters 10 wide, room
  // for 50 and the caret at 8, the start moves from 0 to 3 and the window is 3 to 8. Moving the
  // caret to 1 then gives 1 to 6.
  drawStart_ = std::clamp(drawStart_, 0, n);
  if (caret_ < drawStart_) drawStart_ = caret_;
  while (drawStart_ < caret_ && width(drawStart_, caret_) > room) ++drawStart_;
  // Room left at the end (text was removed) shows more from the front.
  while (drawStart_ > 0 && width(drawStart_ - 1, n) <= room) --drawStart_;
  drawEnd_ = drawStart_;
  while (drawEnd_ < n && width(drawStart_, drawEnd_ + 1) <= room) ++drawEnd_;
}

void InputField::LayOut(const Text& text, const std::u32string& visible) {
  layout_.Populate(Encode(visible + U' '), LayoutSettings(text));
  const auto& info = layout_.characters();
  // Ends up with one entry per visible character plus one for the end, so a caret after the last
  // character has a place. If the generator returns fewer entries, the previous one is repeated.
  layoutChars_.clear();
  std::vector<int> unitToIndex;
  ForEachCodePoint(visible, [&](int index, int unit) {
    if (unit < static_cast<int>(info.size()))
      layoutChars_.push_back(info[static_cast<size_t>(unit)]);
    else
      layoutChars_.push_back(layoutChars_.empty() ? UICharInfo{} : layoutChars_.back());
    // Fills the units skipped since the last call too. For an "a", a character above U+FFFF and a
    // "b", the map reads 0, 1, 2, 2, 3.
    unitToIndex.resize(static_cast<size_t>(unit) + 1, index);
  });
  // One more entry covers the unit after the added space.
  unitToIndex.resize(unitToIndex.size() + 1, static_cast<int>(visible.size()));
  layoutLines_ = layout_.lines();
  // Line starts arrive as UTF-16 units and are turned into indexes into layoutChars_, which the
  // caret code compares with caret_ - drawStart_.
  for (UILineInfo& l : layoutLines_)
    l.startCharIdx = unitToIndex[std::min(static_cast<size_t>(l.startCharIdx), unitToIndex.size() - 1)];
}

void InputField::UpdateLabel() {
  auto text = textComponent_.lock();
  if (!text || text->IsDestroyed()) return;
  const int n = static_cast<int>(chars_.size());
  // Brings both ends back into range before the window is chosen, since UpdateDrawRange indexes
  // its measurements with caret_.
  caret_ = std::clamp(caret_, 0, n);
  anchor_ = std::clamp(anchor_, 0, n);
  if (auto placeholder = placeholder_.lock(); placeholder && !placeholder->IsDestroyed())
    placeholder->SetEnabled(chars_.empty());
  const std::u32string shown = Displayed();
  UpdateDrawRange(*text, shown);
  const std::u32string visible = shown.substr(static_cast<size_t>(drawStart_), static_cast<size_t>(drawEnd_ - drawStart_));
  text->SetText(Encode(visible));
  // Laid out from the same window just given to the text component, so caret positions match the
  // drawn characters. The caret graphic is marked afterwards because it draws from this layout.
  LayOut(*text, visible);
  if (auto caret = caret_graphic_.lock()) caret->SetVerticesDirty();
}

float InputField::CursorX(int index) const {
  // The index counts from drawStart_, not from the start of the text, and is clamped to the
  // laid-out characters.
  if (layoutChars_.empty()) return 0;
  return layoutChars_[static_cast<size_t>(std::clamp(index, 0, static_cast<int>(layoutChars_.size()) - 1))].cursorPos.x;
}

int InputField::LineOf(int index) const {
  int line = 0;
  for (size_t l = 0; l < layoutLines_.size(); ++l)
    if (layoutLines_[l].startCharIdx <= index) line = static_cast<int>(l);
  return line;
}

int InputField::IndexAtLocal(const Vector2& p) const {
  if (layoutChars_.empty() || layoutLines_.empty()) return 0;
  // The y axis points up, so a point below the next line's top belongs further down. Points above
  // or below the whole text fall on the first or last line.
  size_t line = 0;
  while (line + 1 < layoutLines_.size() && p.y < layoutLines_[line + 1].topY) ++line;
  const int last = static_cast<int>(layoutChars_.size()) - 1;
  const int from = layoutLines_[line].startCharIdx;
  // The next line's start is left out, so a click past the right end of a line stays on it: with
  // starts at 0 and 6, the candidates are 0 to 5. On a tie the earlier position wins.
  const int to = line + 1 < layoutLines_.size() ? layoutLines_[line + 1].startCharIdx - 1 : last;
  int best = from;
  for (int i = from; i <= to; ++i)
    if (std::abs(CursorX(i) - p.x) < std::abs(CursorX(best) - p.x)) best = i;
  return std::clamp(best, 0, last);
}

void InputField::MakeCaret() {
  auto text = textComponent_.lock();
  // One caret object at a time; an existing one is kept.
  if (!text || caret_graphic_.lock()) return;
  auto textRect = text->rectTransform();
  auto go = GameObject::Create(gameObject()->name() + " Input Caret");
  auto& rt = RequireRectTransform(*go);
  // Over the text component's rect, just behind it.
  rt.SetParent(textRect->parent(), false);
  // The caret's quads use the text's layout coordinates, so its rect must match the text's. The
  // values are copied once, when the caret is made.
  rt.SetAnchorMin(textRect->anchorMin());
  rt.SetAnchorMax(textRect->anchorMax());
  rt.SetPivot(textRect->pivot());
  rt.SetSizeDelta(textRect->sizeDelta());
  rt.SetAnchoredPosition3D(textRect->anchoredPosition3D());
  rt.SetLocalRotation(textRect->localRotation());
  rt.SetLocalScale(textRect->localScale());
  if (textRect->parent()) rt.SetSiblingIndex(textRect->GetSiblingIndex());
  // Keeps a layout group on the shared parent from moving the caret or making room for it.
  go->AddComponent<LayoutElement>()->SetIgnoreLayout(true);
  auto caret = go->AddComponent<InputFieldCaret>();
  // The caret lies over the same area as the text and must not take its clicks.
  caret->SetRaycastTarget(false);
  // A plain pointer back to this field; DropCaret must clear it before the caret object goes.
  caret->SetOwner(this);
  caret_graphic_ = caret;
}

void InputField::DropCaret() {
  auto caret = caret_graphic_.lock();
  caret_graphic_.reset();
  if (!caret) return;
  // Cleared before the destroy call, so a mesh rebuild still to come draws nothing and does not
  // reach this field.
  caret->SetOwner(nullptr);
  EngineObject::Destroy(caret->gameObject());
}

void InputField::PopulateCaret(VertexHelper& vh) {
  if (!allowInput_ || layoutChars_.empty() || layoutLines_.empty()) return;
  const auto quad = [&vh](float x0, float x1, float top, float bottom, const Color& color) {
    const int start = vh.currentVertCount();
    const Color32 c(color);
    vh.AddVert({x0, top, 0}, c, {0, 1});
    vh.AddVert({x1, top, 0}, c, {1, 1});
    vh.AddVert({x1, bottom, 0}, c, {1, 0});
    vh.AddVert({x0, bottom, 0}, c, {0, 0});
    vh.AddTriangle(start, start + 1, start + 2);
    vh.AddTriangle(start + 2, start + 3, start);
  };
  const auto lineBox = [this](int line, float& top, float& bottom) {
    const UILineInfo& l = layoutLines_[static_cast<size_t>(line)];
    top = l.topY;
    bottom = l.topY - static_cast<float>(l.height);
  };
  const int shownCount = drawEnd_ - drawStart_;
  if (caret_ == anchor_) {
    if (!blinkShown_) return;
    // Turned into an index in the window; shownCount itself is valid, as the layout has an entry
    // for the end.
    const int i = std::clamp(caret_ - drawStart_, 0, shownCount);
    float top = 0, bottom = 0;
    lineBox(LineOf(i), top, bottom);
    const float x = CursorX(i);
    quad(x, x + static_cast<float>(caretWidth_), top, bottom, caretColor_);
    return;
  }
  // One band per line the selection crosses, within the shown characters.
  const int from = std::clamp(std::min(caret_, anchor_) - drawStart_, 0, shownCount);
  const int to = std::clamp(std::max(caret_, anchor_) - drawStart_, 0, shownCount);
  for (size_t l = 0; l < layoutLines_.size(); ++l) {
    const int lineStart = layoutLines_[l].startCharIdx;
    // The last line ends one past the end position, so b stays below lineEnd there and its band
    // ends at CursorX(b).
    const int lineEnd = l + 1 < layoutLines_.size() ? layoutLines_[l + 1].startCharIdx : shownCount + 1;
    const int a = std::max(from, lineStart), b = std::min(to, lineEnd);
    if (a >= b) continue;
    // When the selection runs on to the next line, CursorX(b) would be an x on that line, so the
    // band ends at the right edge of this line's last character. With starts at 0 and 6 and 3 to 8
    // selected, the first band covers characters 3 to 5 and the second runs from position 6 to 8.
    const float x1 = b < lineEnd ? CursorX(b)
                                 : CursorX(lineEnd - 1) + layoutChars_[static_cast<size_t>(lineEnd - 1)].charWidth;
    float top = 0, bottom = 0;
    lineBox(static_cast<int>(l), top, bottom);
    quad(CursorX(a), x1, top, bottom, selectionColor_);
  }
}

}  // namespace moon::engine
