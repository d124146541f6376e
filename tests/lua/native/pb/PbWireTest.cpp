// "protobuf.c": the wire primitives against known encodings, their round
// trips at the edges of each range, and refusal of short or hostile input.
#include <gtest/gtest.h>

#include <string>

#include "NativeStateFixture.h"
#include "lua/native/pb/PbModules.h"

namespace {

// Exercises the wire buffer from Lua: the tests build chunks as strings, run them on the fixture's
// state and compare hex or error text. SetUp stores the module in the global c and defines the
// script helpers that the chunks rely on. Known encodings are checked first, then a mixed sequence
// is read back, and finally bad input and out-of-range values must raise errors.
class PbWireTest : public moon::test::NativeStateFixture {
 protected:
  void SetUp() override {
    NativeStateFixture::SetUp();
    lua_pushcfunction(L, luaopen_protobuf_c);
    lua_call(L, 0, 1);
    lua_setglobal(L, "c");
    // The parentheses around each gsub keep only the string; without them its match count would be
    // passed on as a second result.
    Run(R"(
      function hex(s) return (s:gsub('.', function(ch) return string.format('%02x', ch:byte()) end)) end
      function unhex(h) return (h:gsub('..', function(x) return string.char(tonumber(x, 16)) end)) end
      function written(method, v) local b = c.buffer() b[method](b, v) return hex(b:result()) end
    )");
  }
};

TEST_F(PbWireTest, WritesMatchTheWireFormat) {
  struct Case {
    const char* expression;
    const char* hex;
  };
  // For example 300 is binary 10 0101100: the low seven bits with the continuation bit give ac,
  // the rest gives 02. A varint of -1 is its 64-bit two's complement, hence ten bytes. Zigzag maps
  // -64 to 127, which is 7f. Fixed values are little-endian, so 258 starts 02 01.
  const Case cases[] = {
      {"written('write_varint', 0)", "00"},
      {"written('write_varint', 1)", "01"},
      {"written('write_varint', 300)", "ac02"},
      {"written('write_varint', -1)", "ffffffffffffffffff01"},
      {"written('write_varint', uint64.new('18446744073709551615'))", "ffffffffffffffffff01"},
      {"written('write_zigzag', 0)", "00"},
      {"written('write_zigzag', -1)", "01"},
      {"written('write_zigzag', 1)", "02"},
      {"written('write_zigzag', -64)", "7f"},
      {"written('write_zigzag', int64.new('-9223372036854775808'))", "ffffffffffffffffff01"},
      {"written('write_fixed32', 1)", "01000000"},
      {"written('write_fixed32', -1)", "ffffffff"},
      {"written('write_fixed32', 4294967295)", "ffffffff"},
      {"written('write_fixed64', 258)", "0201000000000000"},
      {"written('write_fixed64', -2)", "feffffffffffffff"},
      {"written('write_bytes', 'abc')", "03616263"},
      {"written('write_bytes', '')", "00"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.hex) << c.expression;
}

TEST_F(PbWireTest, ReadsGiveBackWhatWasWritten) {
  // The buffer holds no type marks, so the reads must follow the order of the writes. Eight reads
  // use up all the input, which makes eof true.
  Run(R"(
    local b = c.buffer()
    b:write_varint(300) b:write_varint(2^53) b:write_varint(uint64.new('18446744073709551615'))
    b:write_zigzag(-5) b:write_zigzag(int64.new('-9223372036854775808'))
    b:write_fixed32(4294967295) b:write_fixed64(uint64.new('18446744073709551615'))
    b:write_bytes('hello\0world')
    local r = c.buffer(b:result())
    got = {}
    for _, m in ipairs{'read_varint', 'read_varint', 'read_varint', 'read_zigzag', 'read_zigzag',
                        'read_fixed32', 'read_fixed64', 'read_bytes'} do
      local v = r[m](r)
      got[#got + 1] = type(v) .. ':' .. tostring(v)
    end
    atEnd = r:eof()
  )");
  // Integers up to 2^53 come back as numbers and these larger ones as userdata. The text for 2^53
  // is taken from Lua itself so that its number formatting matches.
  EXPECT_EQ(Eval("table.concat(got, ' ', 1, 7)"),
            "number:300 number:" + Eval("2^53") +
                " userdata:18446744073709551615 number:-5 "
                "userdata:-9223372036854775808 number:4294967295 userdata:18446744073709551615");
  // Compared inside Lua because the string contains a zero byte.
  EXPECT_EQ(Eval("got[8] == 'string:hello\\0world'"), "true");
  EXPECT_EQ(Eval("atEnd"), "true");
  EXPECT_EQ(Eval("c.unzigzag(c.zigzag(-123456789))"), "-123456789");
}

TEST_F(PbWireTest, ShortOrHostileInputIsALuaErrorAndLeavesThePositionAlone) {
  struct Case {
    const char* bytesHex;
    const char* method;
    const char* message;
  };
  // 8080 never clears the continuation bit, and the third case has eleven bytes where a 64-bit
  // varint takes at most ten. In 0561 the prefix promises five bytes but one follows.
  const Case cases[] = {
      {"", "read_varint", "truncated or overlong varint"},
      {"8080", "read_varint", "truncated or overlong varint"},
      {"ffffffffffffffffffff01", "read_varint", "truncated or overlong varint"},
      {"010203", "read_fixed32", "truncated input"},
      {"01020304050607", "read_fixed64", "truncated input"},
      {"0561", "read_bytes", "length prefix larger than the input"},
      // A length near 2^64 must be refused, not allocated.
      {"ffffffffffffffffff01", "read_bytes", "length prefix larger than the input"},
  };
  for (const Case& c : cases) {
    // The inner pcall lets the chunk check the position before raising the error again; level 0
    // keeps the message unchanged. If the read succeeded or moved the position, a different
    // message would come out and the search below would fail.
    const std::string chunk = std::string("local b = c.buffer(unhex('") + c.bytesHex + "')) local ok, e = pcall(b." +
                              c.method + ", b) assert(not ok) assert(b:pos() == 1, 'moved') error(e, 0)";
    const std::string error = RunError(chunk);
    EXPECT_NE(error.find(c.message), std::string::npos) << c.method << " on " << c.bytesHex << ": " << error;
  }
}

TEST_F(PbWireTest, WritesRefuseValuesOutsideTheirRange) {
  // Several cases sit just past an edge: 2^32 is one more than the largest fixed32 accepted above,
  // and -2^31-1 is one below the smallest signed 32-bit value.
  const char* cases[] = {
      "written('write_varint', 1.5)",    "written('write_varint', 0/0)",      "written('write_varint', 2^64)",
      "written('write_fixed32', 2^32)",  "written('write_fixed32', -2^31-1)", "written('write_zigzag', 2^63)",
      "written('write_varint', 'abc')",  "written('write_varint', {})",       "written('write_bytes', {})",
  };
  for (const char* expression : cases)
    EXPECT_NE(RunError(std::string("return ") + expression), "") << expression;
}

}  // namespace
