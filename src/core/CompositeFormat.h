// CompositeFormat: the class library's composite formatting, which scripts
// use through the logger: "{0}", "{1,-8}", "{2:F2}", "{{" and "}}". Numbers
// take the standard specifiers C D E F G N P R X (invariant culture) and
// simple custom patterns made of 0 # . , ; other values ignore the specifier.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/Variant.h"

namespace moon::core {

class CompositeFormat {
 public:
  // Throws FormatError for a malformed format or an index past the
  // arguments, before producing anything.
  static std::string Format(std::string_view format, std::span<const Variant> args);
  // One value under one format specifier ("" = its plain text).
  static std::string FormatValue(const Variant& value, std::string_view specifier);
};

}  // namespace moon::core
