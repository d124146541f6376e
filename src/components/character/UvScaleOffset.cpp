/*
 * Joins the four fields into one line of text without using the locale.
 */
#include "components/character/UvScaleOffset.h"

#include <charconv>

namespace moon::components {

std::string UvScaleOffset::ToString() const {
  std::string text = "UvScaleOffset(";
  const float values[] = {scaleU, offsetU, scaleV, offsetV};
  for (int i = 0; i < 4; ++i) {
    if (i > 0) text += ", ";
    // Even FLT_MAX fits: 39 integer digits, sign, dot and four decimals make 45 characters.
    char digits[64];
    const auto end = std::to_chars(digits, digits + sizeof digits, values[i], std::chars_format::fixed, 4).ptr;
    text.append(digits, end);
  }
  return text + ")";
}

}  // namespace moon::components
