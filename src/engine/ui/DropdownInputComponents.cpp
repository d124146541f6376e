/*
 * Builds the component factory's declarations for dropdown items, dropdowns, input fields and
 * input field carets: a type, an attach function and a list of named getter and setter pairs. The
 * order of a list matters, because some setters rely on what earlier ones stored: option images
 * need the options made from the texts, and an input field's text is checked against its settings.
 * A dropdown's options are split over two fields, one string of texts and one list of images, and
 * the helpers at the top convert both ways.
 */
#include "engine/ui/DropdownInputComponents.h"

#include "engine/eventsystems/EventSystemComponents.h"
#include "engine/render/Sprite.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"

namespace moon::engine {

namespace {

// Option texts travel as one string, each ended by a line break (escaped
// within), so no options and one empty option stay apart.
std::string JoinTexts(const Dropdown& d) {
  // Backslashes are doubled and line breaks inside a text become a backslash and an n, so a raw
  // line break in the result can only be an end mark. Options "A" and "" give A and two line
  // breaks, while no options give an empty string.
  std::string out;
  for (const auto& o : d.options()) {
    for (char c : o.text) {
      if (c == '\\') out += "\\\\";
      else if (c == '\n') out += "\\n";
      else out += c;
    }
    out += '\n';
  }
  return out;
}

// Reverses JoinTexts and replaces the whole option list. An option is stored when its line break
// is reached, so characters after the last line break make no option. The new options have no
// image until SetOptionImages runs.
void SplitTexts(Dropdown& d, const std::string& joined) {
  std::vector<Dropdown::OptionData> options;
  std::string text;
  for (size_t i = 0; i < joined.size(); ++i) {
    const char c = joined[i];
    if (c == '\n') {
      options.push_back({std::move(text), nullptr});
      // A moved-from string has an unspecified value, so it is emptied before the next text is
      // collected.
      text.clear();
    } else if (c == '\\' && i + 1 < joined.size()) {
      // The condition advances i before either branch reads it, so joined[i] is the character
      // after the backslash. An n becomes a line break and other characters stand for themselves.
      // The bound check above keeps this read inside the string.
      text += joined[++i] == 'n' ? '\n' : joined[i];
    } else {
      text += c;
    }
  }
  d.SetOptions(std::move(options));
}

// Options without an image still add a null entry, which keeps positions in this list equal to
// option indices.
std::vector<std::shared_ptr<Sprite>> OptionImages(const Dropdown& d) {
  std::vector<std::shared_ptr<Sprite>> out;
  for (const auto& o : d.options()) out.push_back(o.image);
  return out;
}

// After the texts, which make the options.
void SetOptionImages(Dropdown& d, const std::vector<std::shared_ptr<Sprite>>& images) {
  // Edits a copy and hands it back through SetOptions. With three options and two images the third
  // option keeps the image it had; surplus images are ignored.
  auto options = d.options();
  for (size_t i = 0; i < options.size() && i < images.size(); ++i) options[i].image = images[i];
  d.SetOptions(std::move(options));
}

}  // namespace

std::vector<ComponentDeclaration> DropdownInputComponentDeclarations() {
  std::vector<ComponentDeclaration> out;
  using I = DropdownItem;
  out.push_back({&core::TypeOf<I>(),
                 &ComponentFactory::Attached<I>,
                 {Field<I>("m_Text", &I::text, &I::SetText), Field<I>("m_Image", &I::image, &I::SetImage),
                  Field<I>("m_RectTransform", &I::rectTransform, &I::SetRectTransform),
                  Field<I>("m_Toggle", &I::toggle, &I::SetToggle)}});
  using D = Dropdown;
  auto dropdown = SelectableFields();
  dropdown.push_back(Field<D>("m_Template", &D::templateRect, &D::SetTemplate));
  dropdown.push_back(Field<D>("m_CaptionText", &D::captionText, &D::SetCaptionText));
  dropdown.push_back(Field<D>("m_CaptionImage", &D::captionImage, &D::SetCaptionImage));
  dropdown.push_back(Field<D>("m_ItemText", &D::itemText, &D::SetItemText));
  dropdown.push_back(Field<D>("m_ItemImage", &D::itemImage, &D::SetItemImage));
  dropdown.push_back(Field<D>("m_Options", &JoinTexts, &SplitTexts));
  dropdown.push_back(Field<D>("m_OptionImages", &OptionImages, &SetOptionImages));
  // The value picks one of the options, so it follows the two fields that make them.
  dropdown.push_back(Field<D>("m_Value", &D::value, &D::SetValueWithoutNotify));
  out.push_back({&core::TypeOf<D>(), &ComponentFactory::Attached<D>, std::move(dropdown)});
  using F = InputField;
  auto field = SelectableFields();
  field.push_back(Field<F>("m_TextComponent", &F::textComponent, &F::SetTextComponent));
  field.push_back(Field<F>("m_Placeholder", &F::placeholder, &F::SetPlaceholder));
  // The parts before the content type, which keeps them unless it is Custom.
  field.push_back(Field<F>("m_LineType", &F::lineType, &F::SetLineType));
  field.push_back(Field<F>("m_InputType", &F::inputType, &F::SetInputType));
  field.push_back(Field<F>("m_CharacterValidation", &F::characterValidation, &F::SetCharacterValidation));
  field.push_back(Field<F>("m_ContentType", &F::contentType, &F::SetContentType));
  // The character travels as its integer code: an asterisk is stored as 42.
  field.push_back(Field<F>(
      "m_AsteriskChar", [](const F& f) { return static_cast<int>(f.asteriskChar()); },
      [](F& f, int c) { f.SetAsteriskChar(static_cast<char32_t>(c)); }));
  field.push_back(Field<F>("m_CaretBlinkRate", &F::caretBlinkRate, &F::SetCaretBlinkRate));
  field.push_back(Field<F>("m_CaretWidth", &F::caretWidth, &F::SetCaretWidth));
  field.push_back(Field<F>("m_CaretColor", &F::caretColor, &F::SetCaretColor));
  field.push_back(Field<F>("m_SelectionColor", &F::selectionColor, &F::SetSelectionColor));
  field.push_back(Field<F>("m_OnFocusSelectAll", &F::onFocusSelectAll, &F::SetOnFocusSelectAll));
  field.push_back(Field<F>("m_CharacterLimit", &F::characterLimit, &F::SetCharacterLimit));
  // Last: checked against the settings above.
  field.push_back(Field<F>("m_Text", &F::text, &F::SetTextWithoutNotify));
  out.push_back({&core::TypeOf<F>(), &ComponentFactory::Attached<F>, std::move(field)});
  // A caret copied with a focused field draws nothing; the copy makes its own.
  out.push_back({&core::TypeOf<InputFieldCaret>(), &ComponentFactory::Attached<InputFieldCaret>, {}});
  return out;
}

}  // namespace moon::engine
