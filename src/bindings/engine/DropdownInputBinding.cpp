// The dropdown and the input field for scripts, in UnityEngine.UI, with
// their events as listener lists. Options are added from a list of texts;
// enumerations travel as their numbers.
#include <string>
#include <vector>

#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "bindings/engine/LuaUnityEvent.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"

namespace moon::bindings {

namespace {

using namespace engine;

// Names the overload of AddOptions that takes a list of texts, so that a plain list from a script
// is enough.
void AddOptionTexts(Dropdown& d, const std::vector<std::string>& texts) { d.AddOptions(texts); }

}  // namespace

// Both classes are registered inside a nested module, so the order is fixed: open the module,
// complete each class table, close the module.
void BindDropdownInput(lua::Registrar& registrar) {
  // Nests under the module that is open at the call, which is how the classes end up in
  // UnityEngine.UI.
  registrar.BeginModule("UI");
  using D = Dropdown;
  // The getter is called templateRect because template is a C++ keyword; the script still sees the
  // name "template". The event onValueChanged has no setter, so a script can work with its
  // listeners but cannot assign another event in its place.
  ClassBinder<D>(registrar)
      .Property<&D::templateRect, &D::SetTemplate>("template")
      .Property<&D::captionText, &D::SetCaptionText>("captionText")
      .Property<&D::captionImage, &D::SetCaptionImage>("captionImage")
      .Property<&D::itemText, &D::SetItemText>("itemText")
      .Property<&D::itemImage, &D::SetItemImage>("itemImage")
      .Property<&D::value, &D::SetValue>("value")
      .Property<&EventOf<&D::onValueChanged>>("onValueChanged")
      .Method<&D::SetValueWithoutNotify>("SetValueWithoutNotify")
      .Method<&AddOptionTexts>("AddOptions")
      .Method<&D::ClearOptions>("ClearOptions")
      .Method<&D::RefreshShownValue>("RefreshShownValue")
      .Method<&D::Show>("Show")
      .Method<&D::Hide>("Hide");
  using F = InputField;
  // The text can be set in two ways, by assigning the property or by calling SetTextWithoutNotify.
  // The properties multiLine, isFocused and wasCanceled have no setters; for the focus, scripts
  // have the methods ActivateInputField and DeactivateInputField.
  ClassBinder<F>(registrar)
      .Property<&F::text, &F::SetText>("text")
      .Property<&EventOf<&F::onValueChanged>>("onValueChanged")
      .Property<&EventOf<&F::onEndEdit>>("onEndEdit")
      .Method<&F::SetTextWithoutNotify>("SetTextWithoutNotify")
      .Property<&F::textComponent, &F::SetTextComponent>("textComponent")
      .Property<&F::placeholder, &F::SetPlaceholder>("placeholder")
      .Property<&F::characterLimit, &F::SetCharacterLimit>("characterLimit")
      .Property<&F::contentType, &F::SetContentType>("contentType")
      .Property<&F::lineType, &F::SetLineType>("lineType")
      .Property<&F::inputType, &F::SetInputType>("inputType")
      .Property<&F::characterValidation, &F::SetCharacterValidation>("characterValidation")
      .Property<&F::multiLine>("multiLine")
      .Property<&F::caretBlinkRate, &F::SetCaretBlinkRate>("caretBlinkRate")
      .Property<&F::caretWidth, &F::SetCaretWidth>("caretWidth")
      .Property<&F::caretColor, &F::SetCaretColor>("caretColor")
      .Property<&F::selectionColor, &F::SetSelectionColor>("selectionColor")
      .Property<&F::onFocusSelectAll, &F::SetOnFocusSelectAll>("onFocusSelectAll")
      .Property<&F::caretPosition, &F::SetCaretPosition>("caretPosition")
      .Property<&F::selectionAnchorPosition, &F::SetSelectionAnchorPosition>("selectionAnchorPosition")
      .Property<&F::selectionFocusPosition, &F::SetSelectionFocusPosition>("selectionFocusPosition")
      .Property<&F::isFocused>("isFocused")
      .Property<&F::wasCanceled>("wasCanceled")
      .Method<&F::ActivateInputField>("ActivateInputField")
      .Method<&F::DeactivateInputField>("DeactivateInputField")
      .Method<&F::MoveTextStart>("MoveTextStart")
      .Method<&F::MoveTextEnd>("MoveTextEnd");
  // Both binders above are temporaries and have closed their tables by now. A named binder would
  // be destroyed only after this call, so it would need an explicit End() before it.
  registrar.EndModule();
}

}  // namespace moon::bindings
