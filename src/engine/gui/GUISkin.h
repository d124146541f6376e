// GUISkin: the styles the GUI's controls use by default, and the font for
// styles that name none. The built-in skin is drawn from small generated
// textures: dark translucent panels, lighter when hovered or pressed.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/EngineObject.h"
#include "engine/gui/GUIStyle.h"
#include "engine/math/Color.h"

namespace moon::engine {

class GUISkin final : public EngineObject {
  MOON_OBJECT(GUISkin)

 public:
  GUISkin();
  // Copies every style (Instantiate of a skin).
  std::shared_ptr<GUISkin> Clone() const;

  // The skin the GUI starts with, shared.
  static const std::shared_ptr<GUISkin>& Builtin();

  // A style of this skin by name (the built-in ones, then customStyles);
  // GetStyle logs a warning and gives GUIStyle::none() for an unknown name.
  std::shared_ptr<GUIStyle> FindStyle(std::string_view name) const;
  std::shared_ptr<GUIStyle> GetStyle(std::string_view name) const;

  std::shared_ptr<Font> font;
  std::shared_ptr<GUIStyle> box, button, toggle, label, textField, textArea, window;
  std::shared_ptr<GUIStyle> horizontalSlider, horizontalSliderThumb, verticalSlider, verticalSliderThumb;
  std::shared_ptr<GUIStyle> horizontalScrollbar, horizontalScrollbarThumb, horizontalScrollbarLeftButton,
      horizontalScrollbarRightButton;
  std::shared_ptr<GUIStyle> verticalScrollbar, verticalScrollbarThumb, verticalScrollbarUpButton,
      verticalScrollbarDownButton;
  std::shared_ptr<GUIStyle> scrollView;
  std::vector<std::shared_ptr<GUIStyle>> customStyles;
  Color cursorColor = Color::white();

  // For scripts.
  const std::shared_ptr<GUIStyle>& GetBox() const { return box; }
  const std::shared_ptr<GUIStyle>& GetButton() const { return button; }
  const std::shared_ptr<GUIStyle>& GetToggle() const { return toggle; }
  const std::shared_ptr<GUIStyle>& GetLabel() const { return label; }
  const std::shared_ptr<GUIStyle>& GetTextField() const { return textField; }
  const std::shared_ptr<GUIStyle>& GetTextArea() const { return textArea; }
  const std::shared_ptr<GUIStyle>& GetWindow() const { return window; }
  const std::shared_ptr<GUIStyle>& GetHorizontalSlider() const { return horizontalSlider; }
  const std::shared_ptr<GUIStyle>& GetHorizontalSliderThumb() const { return horizontalSliderThumb; }
  const std::shared_ptr<GUIStyle>& GetVerticalSlider() const { return verticalSlider; }
  const std::shared_ptr<GUIStyle>& GetVerticalSliderThumb() const { return verticalSliderThumb; }

 private:
  std::vector<std::shared_ptr<GUIStyle>*> Slots();
};

}  // namespace moon::engine
