/*
 * Runs Lua chunks against the bound ByteBuffer and compares what they return, mostly as one text,
 * so argument conversion and result types are checked together. The fixture binds the net types
 * before a test body starts. Tests that look at bytes first run the chunk that defines hex as a
 * global, and later chunks in the same VM call it. Misuse goes through ErrorOf, which must give a
 * non-empty text.
 */
#include <gtest/gtest.h>

#include <string>

#include "bindings/support/BoundVmTest.h"
#include "net/bindings/NetBindings.h"

namespace moon::net {
namespace {

class ByteBufferBindingTest : public bindings::test::BoundVmTest {
 protected:
  // The base constructor has already made vm_, so its registrar exists here and the types are
  // bound before a chunk runs.
  ByteBufferBindingTest() : BoundVmTest("") { BindNet(vm_.GetRegistrar()); }
  // Reads the first result, so the chunk must return at least one value.
  std::string Text(const std::string& chunk) { return (*vm_.DoString(chunk))[0].ToString(); }
};

// The unread bytes of a buffer as hex, read through a copy of its storage
// (a byte-array object given back to WriteBytes), so the buffer is kept.
const char* const kHex = R"(
  function hex(b)
    local copy = ByteBuffer.New()
    copy:WriteBytes(b:Storage(), b.ReadPosition, b.Available)
    local out = {}
    while copy.Available > 0 do out[#out + 1] = string.format('%02X', copy:ReadByte()) end
    return table.concat(out, ' ')
  end
)";

TEST_F(ByteBufferBindingTest, WritersTakeScriptValuesInTheirWireForms) {
  vm_.DoString(kHex);
  // Numbers are truncated, then cut to the width written: 257.9 becomes 257 (0x101), whose low
  // byte is 01, and -1.5 becomes -1. WriteBytes with one argument puts a four-byte count first;
  // with an offset and a count it writes the bare range, or nothing if the range leaves the array,
  // as 3 + 2 does for four bytes.
  const struct {
    const char* write;
    const char* bytes;
  } cases[] = {
      {"b:Write(1.5)", "00 00 00 00 00 00 F8 3F"},  // a Lua number is a double
      {"b:Write(true)", "01"},
      {"b:Write('A\\226\\130\\172')", "02 00 41 00 AC 20"},  // a string as counted UTF-16
      {"b:Write(int64.new('-2'))", "FE FF FF FF FF FF FF FF"},
      {"b:WriteNumber8(257.9)", "01"},
      {"b:WriteNumber16(-1)", "FF FF"},
      {"b:WriteNumber32(-1.5)", "FF FF FF FF"},
      {"b:WriteNumber32(2^32 + 5)", "05 00 00 00"},
      {"b:WriteNumber64('0x0102030405060708')", "08 07 06 05 04 03 02 01"},
      {"b:WriteNumber64(uint64.new('18446744073709551615'))", "FF FF FF FF FF FF FF FF"},
      {"b:WriteBytes('\\0\\1')", "02 00 00 00 00 01"},
      {"b:WriteBytes('abcd', 1, 2)", "62 63"},
      {"b:WriteBytes('abcd', 3, 2)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.write);
    EXPECT_EQ(Text(std::string("local b = ByteBuffer.New(); ") + c.write + "; return hex(b)"), c.bytes);
  }
}

TEST_F(ByteBufferBindingTest, ReadersPushNumbersBooleansTextAnd64BitObjects) {
  vm_.DoString(kHex);
  // The written sizes add up to the final read position: 17 bytes up to the second 32-bit number,
  // three 8-byte values (41), the string's 2 + 4 (47) and the array's 4 + 3 (54). Byte 200 read as
  // signed is 200 - 256 = -56.
  EXPECT_EQ(Text(R"(
    local b = ByteBuffer.New()
    b:WriteNumber8(200); b:WriteNumber8(200); b:Write(false); b:WriteNumber16(0x20AC)
    b:WriteNumber16(65535); b:WriteNumber16(65535); b:WriteNumber32(-1); b:WriteNumber32(-1)
    b:Write(0.5); b:WriteNumber64('9223372036854775808'); b:WriteNumber64(7); b:Write('hi')
    b:WriteBytes('xyz')
    local bytes = nil
    local parts = { b:ReadByte(), b:ReadSByte(), tostring(b:ReadBool()), b:ReadChar(), b:ReadUInt16(), b:ReadInt16(),
      b:ReadUInt32(), b:ReadInt32(), b:ReadDouble(), tostring(b:ReadUInt64()), tostring(b:ReadInt64()), b:ReadString() }
    bytes = b:ReadBytes()
    local again = ByteBuffer.New()
    again:WriteBytes(bytes, 0, 3)
    parts[#parts + 1] = hex(again)
    parts[#parts + 1] = b.Available .. '/' .. b.ReadPosition
    return table.concat(parts, ' ')
  )"),
            "200 -56 false 8364 65535 -1 4294967295 -1 0.5 9223372036854775808 7 hi 78 79 7A 0/54");
}

TEST_F(ByteBufferBindingTest, PositionCopyAndMaskMembers) {
  vm_.DoString(kHex);
  // The source holds 01 02 03 04; three bytes move over, and 03 ^ FF gives FC. After compaction
  // the mask acts as 01, so 02 FC becomes 03 FD. One source byte stays unread.
  EXPECT_EQ(Text(R"(
    local src, dst = ByteBuffer.New(), ByteBuffer.New()
    src:WriteNumber32(0x04030201)
    dst:CopyFrom(src, 9)        -- more than there is: nothing
    dst:CopyFrom(src, 3)
    dst:Xor(0xFF, 1)            -- the last byte only
    local a = hex(dst)
    dst:Compact(1)              -- skip one, then compact
    local b = hex(dst) .. ' @' .. dst.ReadPosition
    dst:Xor(0x101)              -- the low byte: the whole capacity
    local c = hex(dst)
    dst:Clear()
    return a .. ' | ' .. b .. ' | ' .. c .. ' | ' .. dst.Available .. ' ' .. src.Available
  )"),
            "01 02 FC | 02 FC @0 | 03 FD | 0 1");
}

TEST_F(ByteBufferBindingTest, MisuseRaisesLuaErrors) {
  for (const char* chunk : {
           "ByteBuffer.New(1)",                                    // the constructor takes nothing
           "ByteBuffer.New():ReadByte()",                          // never written
           "ByteBuffer.New():Write(nil)",                          // an absent value
           "ByteBuffer.New():WriteBytes(nil)",                     // an absent array
           "ByteBuffer.New():Write(('x'):rep(65536))",             // more units than the count can say
           "local b = ByteBuffer.New(); b:WriteNumber8(1); b:Xor(1, 2)",  // tail beyond the written bytes
           "local b = ByteBuffer.New(); b:WriteNumber8(1); b:Compact(5)", // read position past the content
           "ByteBuffer.New():WriteNumber8(0/0)",
           "ByteBuffer.New():CopyFrom(nil, 1)",
           "local b = ByteBuffer.New(); b:WriteNumber32(-1); b:ReadBytes()",  // negative length prefix
       }) {
    SCOPED_TRACE(chunk);
    EXPECT_FALSE(ErrorOf(chunk).empty());
  }
}

TEST_F(ByteBufferBindingTest, TheSharedBufferCanBeReadAndReplaced) {
  // Yields 1 when a shared buffer existed beforehand, the assigned one is read back as the same
  // object, and the two differ.
  EXPECT_EQ(Number(R"(
    local first = ByteBuffer.Shared
    local mine = ByteBuffer.New()
    ByteBuffer.Shared = mine
    return (first ~= nil and ByteBuffer.Shared == mine and first ~= mine) and 1 or 0
  )"),
            1);
}

}  // namespace
}  // namespace moon::net
