/*
 * Turns a format string and its arguments into text. Format scans the string once, copies literal
 * text, parses each item in braces, has FormatValue render the argument and pads the result.
 * FormatValue passes numbers that have a specifier to FormatNumberSpec, which picks either a
 * custom pattern or a standard one-letter specifier. Under D, N and X integers are handled as
 * exact digits, while fractions go through double and snprintf. Nothing is shared between calls,
 * and malformed input ends in a FormatError.
 */
#include "core/CompositeFormat.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/Exception.h"

namespace moon::core {

namespace {

constexpr const char* kBadFormat = "Input string was not in a correct format.";
constexpr int kMaxWidth = 1000000;  // the class library's limit on alignment and index

// Relies on the order of VariantKind: a kind placed between SByte and UInt64 counts as an integer.
bool IsInteger(const Variant& v) { return v.Kind() >= VariantKind::SByte && v.Kind() <= VariantKind::UInt64; }

bool IsUnsigned(const Variant& v) {
  switch (v.Kind()) {
    case VariantKind::Byte:
    case VariantKind::UInt16:
    case VariantKind::UInt32:
    case VariantKind::UInt64:
      return true;
    default:
      return false;
  }
}

std::uint64_t UnsignedValue(const Variant& v) {
  // A 64-bit unsigned value is read directly, since one above the signed maximum would not fit the
  // signed conversion used for the narrower types.
  if (const auto* u = v.TryGet<std::uint64_t>()) return *u;
  return static_cast<std::uint64_t>(v.ToInt64());
}

// The magnitude of an integer (for D, N, X), and its sign.
std::string IntegerDigits(const Variant& v, bool& negative) {
  if (IsUnsigned(v)) {
    negative = false;
    return std::to_string(UnsignedValue(v));
  }
  const std::int64_t value = v.ToInt64();
  negative = value < 0;
  // The sign is removed in unsigned arithmetic because negating the smallest int64 would overflow;
  // here it gives 9223372036854775808.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  return std::to_string(magnitude);
}

std::string Group(const std::string& digits) {
  std::string out;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    // A comma goes in wherever the digits left are a multiple of three: "1234567" gets one with 6
    // and one with 3 digits left, giving "1,234,567".
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string Fixed(double value, int decimals) {
  // With the 99 decimals a standard specifier allows, the longest double takes a sign, 309 digits,
  // a point and 99 decimals, 410 characters in all.
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string text = buffer;
  // "-0.00" prints as "0.00" in the class library.
  if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return text;
}

// "1.234560E+003": three exponent digits at least.
std::string Scientific(double value, int decimals, char e) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%.*e", decimals, value);
  std::string text = buffer;
  // Callers have dealt with NaN and infinity, so an 'e' is present. For 1234.56 with six decimals
  // snprintf gives "1.234560e+03", which is split into mantissa, sign and "03", and the exponent
  // is then padded to "003".
  const auto at = text.find('e');
  std::string mantissa = text.substr(0, at);
  const char sign = text[at + 1];
  std::string exponent = text.substr(at + 2);
  while (exponent.size() < 3) exponent.insert(exponent.begin(), '0');
  return mantissa + e + sign + exponent;
}

// "G": fixed or scientific, whichever is shorter, without trailing zeros;
// exponents get two digits at least.
std::string General(double value, int precision, char e) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // Also catches negative zero, which would otherwise print as "-0".
  if (value == 0) return "0";
  char buffer[512];
  // The exponent form is used when the exponent is below -4 or not less than the precision:
  // 1234567 stays as it is with 7 digits but becomes 1.23457E+06 with 6.
  std::snprintf(buffer, sizeof buffer, "%.*G", precision, value);
  std::string text = buffer;
  if (e == 'e') {
    for (char& c : text)
      if (c == 'E') c = 'e';
  }
  return text;
}

// A negative precision means that none was given; each kind then takes its own default, six
// decimals for E and two for the others.
std::string Specified(double value, char kind, int precision) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  switch (kind) {
    case 'F':
      return Fixed(value, precision < 0 ? 2 : precision);
    case 'N': {
      // Group expects bare digits, so the magnitude is formatted and the sign added last. 1234.5
      // gives "1234.50", which is split at the point and becomes "1,234" and ".50".
      std::string fixed = Fixed(std::fabs(value), precision < 0 ? 2 : precision);
      const auto dot = fixed.find('.');
      std::string whole = Group(fixed.substr(0, dot));
      std::string text = dot == std::string::npos ? whole : whole + fixed.substr(dot);
      // The sign is decided after rounding, so -0.001 with two decimals gives "0.00" without a
      // minus.
      const bool negative = value < 0 && text.find_first_not_of("0.,") != std::string::npos;
      return negative ? "-" + text : text;
    }
    case 'E':
    case 'e':
      return Scientific(value, precision < 0 ? 6 : precision, kind);
    case 'P': {
      // The ratio is scaled to a percentage first, so 0.5 becomes "50.00 %".
      std::string number = Specified(value * 100, 'N', precision < 0 ? 2 : precision);
      return number + " %";
    }
    case 'C':
      // The invariant culture's currency sign.
      return "\xc2\xa4" + Specified(value, 'N', precision < 0 ? 2 : precision);
    default:
      return {};
  }
}

// Custom numeric patterns: "0.00", "#.##", "#,##0.0", "000".
std::string Custom(double value, std::string_view pattern) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  const auto dot = pattern.find('.');
  std::string_view whole = pattern.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? std::string_view() : pattern.substr(dot + 1);
  const bool grouping = whole.find(',') != std::string_view::npos;
  int minWhole = 0;
  for (char c : whole)
    if (c == '0') ++minWhole;
  int required = 0;
  int optional = 0;
  for (char c : fraction) {
    if (c == '0') {
      required += optional + 1;  // a '0' after '#' makes those places required too
      optional = 0;
    } else if (c == '#') {
      ++optional;
    }
  }
  // Formatting to the greatest number of places lets snprintf do the rounding; surplus zeros are
  // cut afterwards.
  const int decimals = required + optional;
  std::string fixed = Fixed(std::fabs(value), decimals);
  const auto point = fixed.find('.');
  std::string integer = fixed.substr(0, point);
  std::string decimalsText = point == std::string::npos ? std::string() : fixed.substr(point + 1);
  // Only zeros in optional places go. "0.0##" has one required and two optional places, so the
  // decimals of 1.5 shrink from "500" to "5", and those of 2 from "000" to "0".
  while (static_cast<int>(decimalsText.size()) > required && !decimalsText.empty() && decimalsText.back() == '0') {
    decimalsText.pop_back();
  }
  // A pattern with no '0' before the point shows no lone zero there: 0.5 under "#.##" gives ".5".
  if (integer == "0" && minWhole == 0) integer.clear();
  while (static_cast<int>(integer.size()) < minWhole) integer.insert(integer.begin(), '0');
  // Grouping follows the zero padding, so the added zeros are grouped too: 12 under "0,000" gives
  // "0,012".
  if (grouping) integer = Group(integer);
  std::string text = integer;
  if (!decimalsText.empty()) text += "." + decimalsText;
  if (text.empty()) text = "0";
  const bool negative = value < 0 && text.find_first_not_of("0.,") != std::string::npos;
  return negative ? "-" + text : text;
}

// One character outside these four makes the whole specifier a standard one, so "0.00" is a
// pattern and "F2" is not.
bool IsCustomPattern(std::string_view specifier) {
  if (specifier.empty()) return false;
  for (char c : specifier)
    if (c != '0' && c != '#' && c != '.' && c != ',') return false;
  return true;
}

// The specifier must not be empty, as its first character is read below; FormatValue returns
// earlier in that case.
std::string FormatNumberSpec(const Variant& value, std::string_view specifier) {
  if (IsCustomPattern(specifier)) return Custom(value.ToDouble(), specifier);
  const char letter = specifier[0];
  const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  // -1 stands for no precision, which differs from an explicit 0: "F" prints two decimals and "F0"
  // none.
  int precision = -1;
  if (specifier.size() > 1) {
    precision = 0;
    for (char c : specifier.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) throw FormatError("Format specifier was invalid.");
      precision = precision * 10 + (c - '0');
      // Checked after each digit, so a long run of digits cannot overflow the int, and the buffers
      // above get a bounded precision.
      if (precision > 99) throw FormatError("Format specifier was invalid.");
    }
  }
  switch (kind) {
    case 'D': {
      if (!IsInteger(value)) throw FormatError("Format specifier was invalid.");
      bool negative = false;
      std::string digits = IntegerDigits(value, negative);
      while (precision > 0 && static_cast<int>(digits.size()) < precision) digits.insert(digits.begin(), '0');
      return negative ? "-" + digits : digits;
    }
    case 'X': {
      if (!IsInteger(value)) throw FormatError("Format specifier was invalid.");
      std::uint64_t bits = IsUnsigned(value) ? UnsignedValue(value) : static_cast<std::uint64_t>(value.ToInt64());
      // A negative number shows its two's complement at its own width.
      switch (value.Kind()) {
        case VariantKind::SByte:
          // ToInt64 extends the sign to 64 bits, so an SByte of -1 has all 64 bits set; the mask
          // leaves "FF". Int64 needs no mask.
          bits &= 0xFF;
          break;
        case VariantKind::Int16:
          bits &= 0xFFFF;
          break;
        case VariantKind::Int32:
          bits &= 0xFFFFFFFF;
          break;
        default:
          break;
      }
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, letter == 'x' ? "%llx" : "%llX", static_cast<unsigned long long>(bits));
      std::string digits = buffer;
      while (precision > 0 && static_cast<int>(digits.size()) < precision) digits.insert(digits.begin(), '0');
      return digits;
    }
    case 'G':
    case 'R': {
      // Integers keep their exact plain text here; "G0" counts as having no precision.
      if (IsInteger(value) && (precision <= 0 || kind == 'R')) return value.ToString();
      const bool single = value.Kind() == VariantKind::Single;
      int digits = precision > 0 ? precision : (single ? 7 : 15);
      // 9 digits for a float and 17 for a double are enough for the text to read back as the same
      // value, whatever precision was written.
      if (kind == 'R') digits = single ? 9 : 17;
      return General(value.ToDouble(), digits, letter == 'g' ? 'e' : 'E');
    }
    case 'N':
      // Integers avoid double, which cannot hold every value above 2^53. Their decimals can only
      // be zeros, so 1234567 becomes "1,234,567" plus ".00".
      if (IsInteger(value)) {
        bool negative = false;
        std::string text = Group(IntegerDigits(value, negative));
        const int decimals = precision < 0 ? 2 : precision;
        if (decimals > 0) text += "." + std::string(static_cast<std::size_t>(decimals), '0');
        return negative ? "-" + text : text;
      }
      return Specified(value.ToDouble(), 'N', precision);
    case 'F':
    case 'E':
    case 'P':
    case 'C':
      // Only E keeps the case of the letter, because it shows in the output; Specified knows the
      // others by their capitals.
      return Specified(value.ToDouble(), kind == 'E' ? letter : kind, precision);
    default:
      throw FormatError("Format specifier was invalid.");
  }
}

}  // namespace

std::string CompositeFormat::FormatValue(const Variant& value, std::string_view specifier) {
  if (specifier.empty() || !value.IsNumber()) return value.ToString();
  return FormatNumberSpec(value, specifier);
}

std::string CompositeFormat::Format(std::string_view format, std::span<const Variant> args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  std::size_t i = 0;
  const std::size_t n = format.size();
  while (i < n) {
    const char c = format[i];
    if (c == '}') {
      // A doubled brace stands for one literal brace; a single "}" outside an item is an error.
      if (i + 1 < n && format[i + 1] == '}') {
        out += '}';
        i += 2;
        continue;
      }
      throw FormatError(kBadFormat);
    }
    if (c != '{') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < n && format[i + 1] == '{') {
      out += '{';
      i += 2;
      continue;
    }
    // {index[,alignment][:format]}
    ++i;
    if (i >= n || !std::isdigit(static_cast<unsigned char>(format[i]))) throw FormatError(kBadFormat);
    std::size_t index = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(format[i]))) {
      index = index * 10 + static_cast<std::size_t>(format[i] - '0');
      // Testing inside the loop stops a long index before it can overflow.
      if (index >= kMaxWidth) throw FormatError(kBadFormat);
      ++i;
    }
    while (i < n && format[i] == ' ') ++i;
    long alignment = 0;
    if (i < n && format[i] == ',') {
      ++i;
      while (i < n && format[i] == ' ') ++i;
      bool left = false;
      if (i < n && format[i] == '-') {
        left = true;
        ++i;
      }
      if (i >= n || !std::isdigit(static_cast<unsigned char>(format[i]))) throw FormatError(kBadFormat);
      while (i < n && std::isdigit(static_cast<unsigned char>(format[i]))) {
        alignment = alignment * 10 + (format[i] - '0');
        if (alignment >= kMaxWidth) throw FormatError(kBadFormat);
        ++i;
      }
      // The sign carries the side: "ab" under "{0,5}" gets three spaces before it, and under
      // "{0,-5}" three after it.
      if (left) alignment = -alignment;
      while (i < n && format[i] == ' ') ++i;
    }
    std::string specifier;
    if (i < n && format[i] == ':') {
      ++i;
      // Doubled braces are paired from the left, so the specifier in "{0:F2}}}" is "F2}" and not
      // "F2" followed by a literal brace.
      while (true) {
        if (i >= n) throw FormatError(kBadFormat);
        if (format[i] == '}') {
          if (i + 1 < n && format[i + 1] == '}') {
            specifier += '}';
            i += 2;
            continue;
          }
          break;
        }
        if (format[i] == '{') {
          if (i + 1 < n && format[i + 1] == '{') {
            specifier += '{';
            i += 2;
            continue;
          }
          throw FormatError(kBadFormat);
        }
        specifier += format[i++];
      }
    }
    if (i >= n || format[i] != '}') throw FormatError(kBadFormat);
    ++i;
    // The item has been parsed to its end by now, so a malformed item is reported as a bad format
    // even when its index is also out of range.
    if (index >= args.size()) {
      throw FormatError("Index (zero based) must be greater than or equal to zero and less than the size of the argument list.");
    }
    std::string text = FormatValue(args[index], specifier);
    // Alignment counts characters, so UTF-8 continuation bytes do not count.
    std::size_t width = 0;
    for (unsigned char ch : text)
      if ((ch & 0xC0) != 0x80) ++width;
    const std::size_t wanted = static_cast<std::size_t>(std::labs(alignment));
    // Text wider than the alignment is kept whole, without padding.
    if (width < wanted && alignment > 0) out.append(wanted - width, ' ');
    out += text;
    if (width < wanted && alignment < 0) out.append(wanted - width, ' ');
  }
  return out;
}

}  // namespace moon::core
