/*
 * Checks binary packing from Lua by running small chunks against the struct module and comparing
 * bytes, values, sizes and error texts. The round-trip table drives packing, unpacking and sizing
 * from one row, so the three have to agree on the layout of a format. A second table holds calls
 * that must fail, with the part of the message that matters. Both rely on RunError giving an empty
 * text when a chunk succeeds, and the round trips also need the hex helper that SetUp defines.
 */
#include "lua/native/StructModule.h"

#include <gtest/gtest.h>

#include <string>

#include "NativeStateFixture.h"

namespace moon::test {
namespace {

class StructModuleTest : public NativeStateFixture {
 protected:
  void SetUp() override {
    NativeStateFixture::SetUp();
    // Called directly as a C function, so it works on this stack and returns its result count; the
    // result is dropped because the chunks reach the module by its global name.
    ASSERT_EQ(luaopen_struct(L), 1);
    lua_settop(L, 0);
    // The outer parentheses in hex keep only the string, since gsub also returns the number of
    // replacements.
    Run(R"lua(
      function hex(s) return (s:gsub('.', function(c) return string.format('%02x', c:byte()) end)) end
    )lua");
  }
};

// The format and values are pasted into Lua source, the format between single quotes, so it can't
// contain a quote. With fixedSize false the size check is left out, as struct.size raises an error
// for 's'.
struct RoundTrip {
  const char* format;
  const char* values;  // a Lua expression list
  const char* bytes;   // the packed bytes in hex
  bool fixedSize;
};

// Padding appears only after '!', which caps the alignment. In "<!4 b h d" the byte is at offset
// 0, h at 2, and d at 4 because its alignment of 8 is cut to 4, giving 12 bytes; with a plain '!'
// the d of "<! b d" starts at 8. Nothing is padded at the end: "<!2 b i4 b" takes 7 bytes.
TEST_F(StructModuleTest, PacksToTheExpectedBytesAndUnpacksBack) {
  const RoundTrip cases[] = {
      {"<i4", "1", "01000000", true},
      {">i4", "1", "00000001", true},
      {"<i", "-2", "feffffff", true},
      {"<h", "-2", "feff", true},
      {">H", "65535", "ffff", true},
      {"<bB", "-1, 255", "ffff", true},
      {"<i3", "-2", "feffff", true},
      {">I3", "0x010203", "010203", true},
      {"<i8", "-2^63", "0000000000000080", true},
      {"<I8", "2^53", "0000000000002000", true},
      {"<l", "-1", "ffffffffffffffff", true},
      {"<L", "2^40", "0000000000010000", true},
      {">T", "7", "0000000000000007", true},
      {"<f", "1.5", "0000c03f", true},
      {">d", "-1.5", "bff8000000000000", true},
      {"<d", "1/0", "000000000000f07f", true},
      {"c3", "'abc'", "616263", true},
      {"s", "'hi'", "686900", false},
      {"<b x b", "1, 2", "010002", true},
      {"<!4 b i4", "1, 2", "0100000002000000", true},
      {"<!4 b h d", "1, 2, 0.5", "01000200000000000000e03f", true},
      {"<! b d", "1, 0.5", "0100000000000000000000000000e03f", true},
      {"<!2 b i4 b", "1, 2, 3", "01000200000003", true},
      {"=i2", "1", "0100", true},
      {"> i2 < i2", "1, 1", "00010100", true},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.format);
    // Unpack returns the values followed by the next read position, so "<i4" gives 1 and then 5.
    // Values are compared exactly, so a new row needs numbers that its format can hold without
    // rounding.
    const std::string chunk = std::string("local values = { ") + c.values + " }\n" +
                              "local packed = struct.pack('" + c.format + "', " + c.values + ")\n" +
                              "assert(hex(packed) == '" + c.bytes + "', 'packed ' .. hex(packed))\n" +
                              "local out = { struct.unpack('" + c.format + "', packed) }\n" +
                              "for i = 1, #values do assert(out[i] == values[i], 'value ' .. i .. ': ' .. tostring(out[i])) end\n" +
                              "assert(#out == #values + 1 and out[#out] == #packed + 1, 'next position')\n" +
                              (c.fixedSize ? "assert(struct.size('" + std::string(c.format) + "') == #packed, 'size')\n" : "");
    EXPECT_EQ(RunError(chunk), "");
  }
}

TEST_F(StructModuleTest, UnpackStartsWherePositionSaysAndReadsCountedStrings) {
  Run(ReadScript("lua/native", "struct_unpack_positions"));
}

TEST_F(StructModuleTest, FixedSizeFormatsHaveASize) {
  // Without '!' the items are adjacent: 4 + 8 + 10 + 1 = 23. The next format aligns d to 8, so 1
  // byte, 7 of padding and 8 make 16.
  EXPECT_EQ(Eval("struct.size('<i4 d c10 x')"), "23");
  EXPECT_EQ(Eval("struct.size('!<b d')"), "16");
  EXPECT_EQ(Eval("struct.size('')"), "0");
}

// Several cases sit just past a limit: 256 for B, -129 for b, 2^64 for I8. The 3-byte item fails
// only under '!', where its own size becomes its alignment. In '<b !4 i4' the three data bytes end
// inside the padding before offset 4, and in '<B c0' the count 5 exceeds the two bytes left.
// Argument numbers include the format, so the second value is argument 3.
TEST_F(StructModuleTest, BadFormatsAndShortInputFailClearly) {
  const struct {
    const char* call;
    const char* message;
  } cases[] = {
      {"struct.pack('z', 1)", "invalid format option 'z'"},
      {"struct.pack('b4', 1)", "invalid format option '4'"},
      {"struct.pack('i9', 1)", "integral size 9 is out of limits [1,8]"},
      {"struct.pack('i0', 1)", "integral size 0 is out of limits [1,8]"},
      {"struct.pack('!3 i4', 1)", "alignment 3 is not a power of 2"},
      {"struct.pack('!4 i3', 1)", "alignment 3 of a 3-byte item is not a power of 2"},
      {"struct.pack('c99999999999', 'x')", "size in format is too large"},
      {"struct.pack('B', 256)", "bad argument #2 to 'pack' (integer overflow)"},
      {"struct.pack('b', -129)", "integer overflow"},
      {"struct.pack('<I8', 2^64)", "integer overflow"},
      {"struct.pack('i', 1.5)", "bad argument #2 to 'pack' (number has no integer representation)"},
      {"struct.pack('i', 0/0)", "number has no integer representation"},
      {"struct.pack('bi', 1)", "bad argument #3 to 'pack' (number expected, got no value)"},
      {"struct.pack('c3', 'ab')", "bad argument #2 to 'pack' (string of 2 bytes for a field of 3 bytes)"},
      {"struct.pack('c3', 'abcd')", "string of 4 bytes for a field of 3 bytes"},
      {"struct.pack('s', 'a\\0b')", "string contains zeros"},
      {"struct.unpack('<i4', '\\1\\2')", "bad argument #2 to 'unpack' (data string too short)"},
      {"struct.unpack('<b !4 i4', '\\1\\0\\0')", "data string too short"},
      {"struct.unpack('bx', '\\1')", "data string too short"},
      {"struct.unpack('s', 'abc')", "unfinished string in data"},
      {"struct.unpack('c0', 'abc')", "format 'c0' needs a previous integer for its length"},
      {"struct.unpack('<B c0', '\\5ab')", "data string too short"},
      {"struct.unpack('b', 'x', 3)", "bad argument #3 to 'unpack' (initial position out of string)"},
      {"struct.unpack('b', 'x', 0)", "initial position out of string"},
      {"struct.size('s')", "bad argument #1 to 'size' (variable-length format)"},
      {"struct.size('c0')", "variable-length format"},
  };
  for (const auto& c : cases) {
    // Not a tail call, so the function name shows.
    const std::string error = RunError(std::string("local _ = ") + c.call);
    EXPECT_NE(error.find(c.message), std::string::npos) << c.call << " gave: " << error;
  }
}

// SetUp discards what the open function returned, so these two names are how scripts get at the
// module, and both must give the same table.
TEST_F(StructModuleTest, OpensAsAGlobalAndALoadedModule) {
  EXPECT_EQ(Eval("package.loaded.struct == struct"), "true");
  EXPECT_EQ(Eval("type(struct.pack) == 'function' and type(struct.unpack) == 'function'"), "true");
}

}  // namespace
}  // namespace moon::test
