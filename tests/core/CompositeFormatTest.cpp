/*
 * Runs the composite formatter over tables of format strings, arguments and expected text. A
 * placeholder holds an argument index, an optional alignment and an optional specifier; the first
 * table covers indexes, padding and brace escapes, the second how numbers are written. The last
 * test lists formats that must throw a FormatError instead of giving partial text.
 */
#include "core/CompositeFormat.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "core/Exception.h"

namespace moon::core {
namespace {

// Builds the argument vector from a braced list, so a table row can pass any number of arguments.
std::string F(std::string_view format, std::vector<Variant> args) { return CompositeFormat::Format(format, args); }

TEST(CompositeFormatTest, PlaceholdersAlignmentAndEscapes) {
  struct Case {
    const char* format;
    std::vector<Variant> args;
    const char* expected;
  };
  // A positive width pads on the left, a negative one on the right, and longer text is never cut.
  // In {{{0}}} the outer pairs are literal braces around a placeholder, giving {1}. A null
  // argument gives empty text.
  const Case cases[] = {
      {"plain", {}, "plain"},
      {"{0}", {Variant(42)}, "42"},
      {"{1}-{0}-{1}", {Variant("a"), Variant("b")}, "b-a-b"},
      {"[{0,5}]", {Variant(7)}, "[    7]"},
      {"[{0,-5}]", {Variant(7)}, "[7    ]"},
      {"[{0,2}]", {Variant("long")}, "[long]"},
      {"[{0 , 4 }]", {Variant("x")}, "[   x]"},
      {"{{0}} {{{0}}}", {Variant(1)}, "{0} {1}"},
      {"{0}", {Variant()}, ""},
      {"{0} {1}", {Variant(true), Variant(2.5)}, "True 2.5"},
      {"{0,3}", {Variant(u'\u00e9')}, "  \xc3\xa9"},  // width counts characters
      {"{0:anything}", {Variant("text")}, "text"},  // non-numbers ignore the specifier
  };
  for (const Case& c : cases) {
    EXPECT_EQ(F(c.format, c.args), c.expected) << c.format;
  }
}

TEST(CompositeFormatTest, NumberSpecifiers) {
  struct Case {
    const char* format;
    Variant value;
    const char* expected;
  };
  // D counts digits without the sign, so -7 with D3 is -007. X follows the argument's width: -1 is
  // eight F's as an int and two as an int8. A negative number that rounds to zero loses its sign:
  // -0.001 with F2 gives 0.00.
  const Case cases[] = {
      {"{0:D5}", Variant(42), "00042"},
      {"{0:D}", Variant(-42), "-42"},
      {"{0:D3}", Variant(-7), "-007"},
      {"{0:X}", Variant(255), "FF"},
      {"{0:x4}", Variant(255), "00ff"},
      {"{0:X}", Variant(-1), "FFFFFFFF"},
      {"{0:X}", Variant(std::int8_t{-1}), "FF"},
      {"{0:X}", Variant(std::uint64_t{0xDEADBEEFCAFEULL}), "DEADBEEFCAFE"},
      {"{0:F2}", Variant(3.14159), "3.14"},
      {"{0:F}", Variant(2), "2.00"},
      {"{0:F0}", Variant(2.4), "2"},
      {"{0:F2}", Variant(-0.001), "0.00"},
      {"{0:N2}", Variant(1234567.891), "1,234,567.89"},
      {"{0:N0}", Variant(-1234567), "-1,234,567"},
      {"{0:N}", Variant(1000), "1,000.00"},
      {"{0:E2}", Variant(12345.678), "1.23E+004"},
      {"{0:e}", Variant(0.5), "5.000000e-001"},
      {"{0:G}", Variant(0.5), "0.5"},
      {"{0:G3}", Variant(3.14159), "3.14"},
      {"{0:G}", Variant(1e20), "1E+20"},
      {"{0:P1}", Variant(0.256), "25.6 %"},
      {"{0:0.00}", Variant(3.14159), "3.14"},
      {"{0:0.##}", Variant(2.5), "2.5"},
      {"{0:0.##}", Variant(2.0), "2"},
      {"{0:#,##0}", Variant(1234567.4), "1,234,567"},
      {"{0:000}", Variant(7), "007"},
      {"{0:0.0}", Variant(-0.04), "0.0"},
      {"{0:F2}", Variant(1.5f), "1.50"},
      {"{0:F1}", Variant(std::numeric_limits<double>::infinity()), "Infinity"},
  };
  for (const Case& c : cases) {
    // Formats such as {0:X} occur in several rows, so the failure text adds the value to tell them
    // apart.
    EXPECT_EQ(F(c.format, {c.value}), c.expected) << c.format << " " << c.value.ToString();
  }
}

TEST(CompositeFormatTest, MalformedFormatsAreFormatErrors) {
  // Only one argument is passed, so {1} is out of range. In {0}} the placeholder ends at the first
  // brace and the second is left unpaired.
  const char* bad[] = {"{",     "}",     "{0",   "{x}",   "{0,}",  "{0,x}", "{-1}",
                       "{0:F2", "a } b", "{0}}", "{1}",   "{0:Q}", "{0:D}"};
  for (const char* format : bad) {
    // {0:D} is malformed for a double; the others for any argument.
    EXPECT_THROW(F(format, {Variant(1.5)}), FormatError) << format;
  }
  // The specifier letter is valid; the precision of 1000 is what gets refused.
  EXPECT_THROW(F("{0:F1000}", {Variant(1.0)}), FormatError);
  // Two arguments allow indexes 0 and 1 only.
  EXPECT_THROW(F("{2}", {Variant(1), Variant(2)}), FormatError);
}

}  // namespace
}  // namespace moon::core
