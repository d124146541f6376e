// GUIContent: what a control shows: text, an image, and a tooltip.
#pragma once

#include <memory>
#include <string>

#include "core/Object.h"
#include "core/TypeInfo.h"

namespace moon::engine {

class Texture;

class GUIContent final : public core::Object {
  MOON_OBJECT(GUIContent)

 public:
  GUIContent() = default;
  // Explicit, so a plain string never turns into content by itself: callers write
  // GUIContent(text). Arguments are taken by value and moved in, so a temporary string is not
  // copied.
  explicit GUIContent(std::string text, std::shared_ptr<Texture> image = nullptr, std::string tooltip = "")
      : text(std::move(text)), image(std::move(image)), tooltip(std::move(tooltip)) {}
  // For controls that show only a picture; `text` stays empty.
  explicit GUIContent(std::shared_ptr<Texture> image, std::string tooltip = "")
      : image(std::move(image)), tooltip(std::move(tooltip)) {}
  GUIContent(const GUIContent&) = default;
  GUIContent& operator=(const GUIContent&) = default;

  static const GUIContent& none();

  std::string text;
  // Shared with whoever else holds it: copying the content adds an owner, not a second texture.
  std::shared_ptr<Texture> image;
  std::string tooltip;

  // For scripts.
  const std::string& GetText() const { return text; }
  void SetText(std::string t) { text = std::move(t); }
  const std::string& GetTooltip() const { return tooltip; }
  void SetTooltip(std::string t) { tooltip = std::move(t); }
};

}  // namespace moon::engine
