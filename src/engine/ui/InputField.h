// InputField: a selectable holding editable text shown through its text
// component (the placeholder shows while the text is empty). Selecting it
// focuses it from the next frame on; while focused it takes the characters
// typed (Input.inputString, '\b' erasing) and the editing keys: Backspace,
// Delete, the arrows and Home/End (with Shift to select), Ctrl+A, Return
// (a new line in MultiLineNewline fields, the end of editing otherwise) and
// Escape (the end of editing with the text as it was when focused). Text is
// limited to characterLimit characters (0: none) and checked against the
// content type. A single line scrolls sideways so the caret stays inside the
// rect; the caret blinks and the selection is highlighted behind the text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/eventsystems/UnityEvent.h"
#include "engine/math/Color.h"
#include "engine/text/TextGenerator.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Selectable.h"

namespace moon::engine {

class InputField;
class Text;

// Draws an input field's caret or selection; made while the field is focused.
class InputFieldCaret final : public MaskableGraphic {
  MOON_OBJECT(InputFieldCaret)

 public:
  InputFieldCaret() = default;
  void SetOwner(InputField* owner) { owner_ = owner; }

 protected:
  void OnPopulateMesh(VertexHelper& vh) override;

 private:
  InputField* owner_ = nullptr;
};

class InputField final : public Selectable,
                         public IUpdateSelectedHandler,
                         public IPointerClickHandler,
                         public ISubmitHandler {
  MOON_OBJECT(InputField)

 public:
  // The engine's numbering.
  enum class ContentType {
    Standard = 0,
    Autocorrected = 1,
    IntegerNumber = 2,
    DecimalNumber = 3,
    Alphanumeric = 4,
    Name = 5,
    EmailAddress = 6,
    Password = 7,
    Pin = 8,
    Custom = 9
  };
  enum class LineType { SingleLine = 0, MultiLineSubmit = 1, MultiLineNewline = 2 };
  enum class InputType { Standard = 0, AutoCorrect = 1, Password = 2 };
  enum class CharacterValidation { None = 0, Integer = 1, Decimal = 2, Alphanumeric = 3, Name = 4, EmailAddress = 5 };

  InputField() = default;

  std::shared_ptr<Text> textComponent() const { return textComponent_.lock(); }
  // Rich text is turned off on it: typed tags show as typed.
  void SetTextComponent(const std::shared_ptr<Text>& t);
  std::shared_ptr<Graphic> placeholder() const { return placeholder_.lock(); }
  void SetPlaceholder(const std::shared_ptr<Graphic>& g);

  // UTF-8.
  const std::string& text() const { return text_; }
  // Line breaks and tabs dropped on a single line, then checked character
  // by character and cut at the limit; onValueChanged runs when it changes.
  void SetText(const std::string& value) { Set(value, true); }
  void SetTextWithoutNotify(const std::string& value) { Set(value, false); }
  int characterLimit() const { return characterLimit_; }
  // Negative is 0 (no limit); a longer text is cut.
  void SetCharacterLimit(int limit);

  ContentType contentType() const { return contentType_; }
  // Sets the line type, input type and validation that go with it.
  void SetContentType(ContentType t);
  LineType lineType() const { return lineType_; }
  void SetLineType(LineType t);
  InputType inputType() const { return inputType_; }
  void SetInputType(InputType t);
  CharacterValidation characterValidation() const { return validation_; }
  void SetCharacterValidation(CharacterValidation v);
  bool multiLine() const { return lineType_ != LineType::SingleLine; }
  char32_t asteriskChar() const { return asterisk_; }
  void SetAsteriskChar(char32_t c);

  float caretBlinkRate() const { return blinkRate_; }
  void SetCaretBlinkRate(float v) { blinkRate_ = v < 0 ? 0 : v; }
  int caretWidth() const { return caretWidth_; }
  void SetCaretWidth(int v) { caretWidth_ = v < 1 ? 1 : v > 5 ? 5 : v; }
  const Color& caretColor() const { return caretColor_; }
  void SetCaretColor(const Color& c) { caretColor_ = c; }
  const Color& selectionColor() const { return selectionColor_; }
  void SetSelectionColor(const Color& c) { selectionColor_ = c; }
  bool onFocusSelectAll() const { return focusSelectAll_; }
  void SetOnFocusSelectAll(bool v) { focusSelectAll_ = v; }

  // Character positions (code points, 0..length). The selection runs from
  // the anchor to the caret, its moving end.
  int caretPosition() const { return caret_; }
  void SetCaretPosition(int p);
  int selectionAnchorPosition() const { return anchor_; }
  int selectionFocusPosition() const { return caret_; }
  void SetSelectionAnchorPosition(int p);
  void SetSelectionFocusPosition(int p);
  void MoveTextStart(bool shift);
  void MoveTextEnd(bool shift);

  bool isFocused() const { return allowInput_; }
  // Focuses the field at the end of this frame (selecting it first).
  void ActivateInputField();
  // Ends editing: onEndEdit runs with the text.
  void DeactivateInputField();
  bool wasCanceled() const { return wasCanceled_; }

  UnityEvent<std::string>& onValueChanged() { return onValueChanged_; }
  UnityEvent<std::string>& onEndEdit() { return onEndEdit_; }

  // The characters of the text shown now: [start, end).
  int drawStart() const { return drawStart_; }
  int drawEnd() const { return drawEnd_; }
  // The caret graphic while focused, else none.
  std::shared_ptr<InputFieldCaret> caretGraphic() const { return caret_graphic_.lock(); }

  void OnPointerDown(PointerEventData& eventData) override;
  void OnPointerClick(PointerEventData& eventData) override;
  void OnUpdateSelected(BaseEventData& eventData) override;
  void OnSubmit(BaseEventData& eventData) override;
  void OnSelect(BaseEventData& eventData) override;
  void OnDeselect(BaseEventData& eventData) override;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void LateUpdate() override;

 private:
  friend class InputFieldCaret;
  void Set(const std::string& value, bool sendCallback);
  // The character to insert at `pos` of `chars`, or 0 to refuse it.
  char32_t Validate(const std::u32string& chars, int pos, char32_t c) const;
  void Insert(char32_t c);
  // Removes the selection; false when there was none.
  bool DeleteSelection();
  void Backspace();
  void ForwardSpace();
  void MoveLeft(bool shift);
  void MoveRight(bool shift);
  void MoveVertical(int lines, bool shift);
  void Changed(bool sendCallback);
  // Only a multi-line field wraps its text component.
  void UpdateWrap();
  // Refreshes the shown text, the draw range and the caret.
  void UpdateLabel();
  // The shown characters (asterisks for passwords).
  std::u32string Displayed() const;
  // The text component's settings for laying shown text out: no tags, no
  // wrapping on a single line, nothing cut at the bottom.
  TextGenerationSettings LayoutSettings(const Text& text) const;
  // Keeps the caret inside the rect on a single line.
  void UpdateDrawRange(const Text& text, const std::u32string& shown);
  void LayOut(const Text& text, const std::u32string& visible);
  // Where shown character `index` (counted from drawStart) starts, in the
  // text component's local space, and the line holding it.
  float CursorX(int index) const;
  int LineOf(int index) const;
  // The shown character nearest a point of the text component's local space.
  int IndexAtLocal(const Vector2& p) const;
  void ActivateNow();
  void MakeCaret();
  void DropCaret();
  void PopulateCaret(VertexHelper& vh);
  void RestartBlink();

  std::weak_ptr<Text> textComponent_;
  std::weak_ptr<Graphic> placeholder_;
  std::weak_ptr<InputFieldCaret> caret_graphic_;
  std::string text_;
  std::u32string chars_;
  int characterLimit_ = 0;
  ContentType contentType_ = ContentType::Standard;
  LineType lineType_ = LineType::SingleLine;
  InputType inputType_ = InputType::Standard;
  CharacterValidation validation_ = CharacterValidation::None;
  char32_t asterisk_ = U'*';
  float blinkRate_ = 0.85f;
  int caretWidth_ = 1;
  Color caretColor_{50 / 255.0f, 50 / 255.0f, 50 / 255.0f, 1};
  Color selectionColor_{168 / 255.0f, 206 / 255.0f, 1, 192 / 255.0f};
  bool focusSelectAll_ = true;
  int caret_ = 0, anchor_ = 0;
  int drawStart_ = 0, drawEnd_ = 0;
  bool allowInput_ = false, activateNextUpdate_ = false, wasCanceled_ = false;
  std::string originalText_;
  float blinkStart_ = 0;
  bool blinkShown_ = true;
  // The layout of the shown text; index i of `layoutChars_` is character i of the text.
  // Per code point, with one more entry for the end.
  TextGenerator measure_, layout_;
  std::vector<float> measureX_;
  std::vector<UICharInfo> layoutChars_;
  std::vector<UILineInfo> layoutLines_;
  UnityEvent<std::string> onValueChanged_, onEndEdit_;
};

}  // namespace moon::engine
