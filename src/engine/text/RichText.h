// RichText: the text generator's markup: <b>, <i>, <size=N> and
// <color=#RRGGBB[AA] or name>, each closed by its </...>. Only properly
// nested pairs count as markup; anything else is shown as written.
#pragma once

#include <functional>
#include <string_view>

#include "engine/math/Color32.h"
#include "engine/text/Font.h"

namespace moon::engine {

struct RichSpan {
  FontStyle style = FontStyle::Normal;
  int size = 0;  // pixels
  Color32 color;
  bool tag = false;  // the character belongs to markup
};

// Calls `each` once per UTF-16 character, in order, with its span. Without
// `rich`, every character has the base span. Sizes in tags are in units
// and scaled to pixels by `scale`.
void ApplyRichText(std::u16string_view text, bool rich, int baseSize, float scale, FontStyle baseStyle, Color32 baseColor,
                   const std::function<void(int, const RichSpan&)>& each);

}  // namespace moon::engine
