// The "sproto.core" module as scripts use it: schemas and handles, table
// encoding and decoding, defaults, packing, global slots, and the errors
// scripts see for bad handles, bad data and bad tables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <lua.hpp>

#include "SprotoSchemaBuilder.h"
#include "lua/native/sproto/SprotoCore.h"
#include "SprotoRegistry.h"
#include "support/TestScript.h"

namespace {

namespace sp = moon::test::sproto;
using sp::Hex;
using sp::U16;
using sp::U32;
using sp::U64;
using moon::test::ReadScript;

// Each field is a name, a tag and a type, then an optional array flag and an optional key tag. The
// key tag names the element field used as the table key: ka uses Inner's tag 0, id, and kb uses
// Named's tag 1, name. Tags 9 and 11 are left out of AllKinds, so its tags have gaps. The defaults
// test lists each AllKinds field and the dump test counts six types with AllKinds first, so a
// change here must be carried over to both.
std::vector<sp::TypeDef> Types() {
  return {
      {"AllKinds",
       {{"i", 0, "integer"},
        {"b", 1, "boolean"},
        {"s", 2, "string"},
        {"r", 3, "Inner"},
        {"ia", 4, "integer", true},
        {"ba", 5, "boolean", true},
        {"sa", 6, "string", true},
        {"ra", 7, "Inner", true},
        {"ka", 8, "Inner", true, 0},
        {"big", 10, "integer"},
        {"kb", 12, "Named", true, 1}}},
      {"Inner", {{"id", 0, "integer"}, {"name", 1, "string"}, {"child", 2, "Inner"}}},
      {"Named", {{"value", 0, "integer"}, {"name", 1, "string"}}},
      {"Node", {{"child", 0, "Node"}, {"level", 1, "integer"}}},
      {"One", {{"v", 0, "integer"}}},
      {"Text", {{"t", 0, "string"}}},
  };
}

// Each protocol is a name, a tag, a request type and a response type, where an empty type name
// means there is none. The dump test expects three protocols and prints the absent request of ping
// as (null).
std::vector<sp::ProtocolDef> Protocols() {
  return {{"login", 1, "AllKinds", "Inner"}, {"ping", 3, "", ""}, {"bye", 7, "", "One"}};
}

// The module goes into package.preload, so require finds the linked-in function without searching
// for a library. The helper script runs last, once both the module and SCHEMA can be reached. Test
// chunks use the globals core, same and roundtrip, which no C++ code here sets, so they have to
// come from that script.
lua_State* NewState() {
  lua_State* L = luaL_newstate();
  luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
  luaL_openlibs(L);
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "preload");
  lua_pushcfunction(L, luaopen_sproto_core);
  lua_setfield(L, -2, "sproto.core");
  lua_pop(L, 2);
  const std::string schema = sp::BuildSchema(Types(), Protocols());
  // The explicit length matters because schema bytes contain zeros, which would end a C string
  // early.
  lua_pushlstring(L, schema.data(), schema.size());
  lua_setglobal(L, "SCHEMA");
  if (luaL_dostring(L, ReadScript("lua/native/sproto", "compare_and_roundtrip").c_str()) != 0) {
    // A non-fatal failure is used because the ASSERT macros need a function that returns void. The
    // state is still returned, and the tests then run without the helpers.
    ADD_FAILURE() << lua_tostring(L, -1);
    lua_pop(L, 1);
  }
  return L;
}

// Each test gets a fresh state in which S is the schema handle and T the AllKinds type handle. A
// test that deletes S itself sets it to nil or to a new schema, so that TearDown releases just
// what is still alive.
class SprotoCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = NewState();
    Run("S = core.newproto(SCHEMA); T = core.querytype(S, 'AllKinds')");
  }

  void TearDown() override {
    // Schemas are process-wide; each test releases what it made.
    Run("if S then pcall(core.deleteproto, S) end");
    lua_close(L);
  }

  // A failing chunk is reported but does not stop the test, so later steps may run without the
  // globals it should have set. Values returned by a successful chunk would stay on the Lua stack,
  // which is why these chunks assert instead of returning.
  void Run(const std::string& chunk, lua_State* state = nullptr) {
    lua_State* s = state != nullptr ? state : L;
    if (luaL_dostring(s, chunk.c_str()) != 0) {
      ADD_FAILURE() << "chunk failed: " << lua_tostring(s, -1) << "\n" << chunk;
      lua_pop(s, 1);
    }
  }

  // The error message of a chunk, or "" when it succeeded.
  std::string RunError(const std::string& chunk, lua_State* state = nullptr) {
    lua_State* s = state != nullptr ? state : L;
    const int top = lua_gettop(s);
    std::string message;
    if (luaL_dostring(s, chunk.c_str()) != 0) message = lua_tostring(s, -1);
    // This drops either the error message or whatever the chunk returned. The message was copied
    // before this point, since Lua may free the string once it leaves the stack.
    lua_settop(s, top);
    return message;
  }

  // The raw string (or tostring) of an expression.
  std::string Eval(const std::string& expression) {
    const int top = lua_gettop(L);
    std::string result = "<error>";
    // Tostring leaves a string unchanged, so encoded bytes come through raw, while a number
    // becomes its text, such as "0". An expression that gives no value at all would make tostring
    // fail, so such calls are wrapped in select('#', ...).
    if (luaL_dostring(L, ("return tostring(" + expression + ")").c_str()) == 0) {
      std::size_t n = 0;
      const char* s = lua_tolstring(L, -1, &n);
      // Copying by length keeps the zero bytes that encoded messages contain.
      result.assign(s, n);
    } else {
      ADD_FAILURE() << lua_tostring(L, -1) << "\nin " << expression;
    }
    lua_settop(L, top);
    return result;
  }

  // Binary data is handed over directly, with no need to escape it into Lua source.
  void SetBytes(const char* name, const std::string& bytes) {
    lua_pushlstring(L, bytes.data(), bytes.size());
    lua_setglobal(L, name);
  }

  lua_State* L = nullptr;
};

// Matches a substring. Inside this namespace the plain name Contains means this matcher, not
// testing::Contains, which looks for an element of a container.
MATCHER_P(Contains, part, "") { return arg.find(part) != std::string::npos; }

TEST_F(SprotoCoreTest, RoundTripsEveryFieldType) {
  Run(ReadScript("lua/native/sproto", "every_field_type_round_trip"));
}

TEST_F(SprotoCoreTest, EncodesTheExpectedBytes) {
  Run("One = core.querytype(S, 'One')");
  // A small integer sits in the field's own 16-bit word as (v + 1) * 2, so 7 becomes 16 after the
  // field count of 1.
  EXPECT_EQ(Eval("core.encode(One, { v = 7 })"), Hex({1, 0, 16, 0}));
  // A zero word says the value is in the data part, as a 32-bit length and then the bytes. 5e9
  // does not fit in 32 bits, so it takes 8 bytes.
  EXPECT_EQ(Eval("core.encode(One, { v = 5e9 })"), U16(1) + U16(0) + U32(8) + U64(5000000000));
  // The smallest value that no longer fits inline: (32767 + 1) * 2 is 65536, one more than a
  // 16-bit word can hold.
  EXPECT_EQ(Eval("core.encode(One, { v = 32767 })"), U16(1) + U16(0) + U32(4) + U32(32767));
  EXPECT_EQ(Eval("core.encode(One, {})"), U16(0));
  // An empty array is an absent field, so decoding gives no entry.
  EXPECT_EQ(Eval("core.encode(T, { ia = {}, sa = {}, ra = {}, ka = {} })"), U16(0));
  Run("local back = core.decode(T, core.encode(T, { ia = {}, i = 3 })); same({ i = 3 }, back)");
}

TEST_F(SprotoCoreTest, DecodeFillsAGivenTableAndCountsConsumedBytes) {
  Run(R"lua(
    local bytes = core.encode(T, { i = 9, s = 'x' })
    local into = { keep = true }
    local back, used = core.decode(T, bytes .. 'trailing', into)
    assert(back == into, 'the given table is returned')
    assert(used == #bytes, 'consumed ' .. used)
    same({ keep = true, i = 9, s = 'x' }, back)
  )lua");
}

TEST_F(SprotoCoreTest, DecodeReadsFullUserdataWithinItsSize) {
  Run("BYTES = core.encode(T, { i = 77, sa = { 'q' } })");
  lua_getglobal(L, "BYTES");
  std::size_t n = 0;
  const char* bytes = lua_tolstring(L, -1, &n);
  // The string stays on the stack below the new userdata, so the bytes pointer remains valid for
  // the copy.
  void* ud = lua_newuserdata(L, n);
  std::memcpy(ud, bytes, n);
  // The global keeps the userdata from being collected, so the raw pointer can be used again below
  // as a light userdata.
  lua_setglobal(L, "UD");
  lua_pop(L, 1);
  Run("local t = core.decode(T, UD, #BYTES); same({ i = 77, sa = { 'q' } }, t)");
  // Packing works on groups of 8 bytes and pads the last one with zeros, so the unpacked result is
  // cut back to the original length before comparing.
  Run("assert(core.unpack(core.pack(UD, #BYTES)):sub(1, #BYTES) == BYTES)");
  EXPECT_THAT(RunError("core.decode(T, UD, #BYTES + 1)"), Contains("bad argument #3 to 'decode' (size is outside the userdata)"));
  EXPECT_THAT(RunError("core.pack(UD, -1)"), Contains("size is outside the userdata"));
  EXPECT_THAT(RunError("core.decode(T, UD)"), Contains("bad argument #3 to 'decode' (number expected, got no value)"));
  // The same address as a light userdata carries no size to check the argument against, so it is
  // refused even though 4 bytes are really there.
  lua_pushlightuserdata(L, ud);
  lua_setglobal(L, "LIGHT");
  EXPECT_THAT(RunError("core.decode(T, LIGHT, 4)"), Contains("Need a string or userdata (a light userdata"));
  EXPECT_THAT(RunError("core.unpack(LIGHT, 4)"), Contains("Need a string or userdata (a light userdata"));
  EXPECT_THAT(RunError("core.decode(T, 5)"), Contains("bad argument #2 to 'decode' (Need a string or userdata)"));
  EXPECT_THAT(RunError("core.pack({})"), Contains("bad argument #1 to 'pack' (Need a string or userdata)"));
  EXPECT_THAT(RunError("core.unpack()"), Contains("bad argument #1 to 'unpack' (Need a string or userdata)"));
}

TEST_F(SprotoCoreTest, KeyedArraysUseTheKeyField) {
  // Elements are stored under the value of their key field.
  Run(R"lua(
    local back = roundtrip('AllKinds', { ka = { { id = 3, name = 'c' }, { id = 1 } } })
    same({ ka = { [3] = { id = 3, name = 'c' }, [1] = { id = 1 } } }, back)
  )lua");
  // An element without its key field cannot be stored.
  EXPECT_THAT(RunError("core.decode(T, core.encode(T, { ka = { { id = 1 }, { name = 'lost' } } }))"),
              testing::EndsWith(": Can't find main index (tag=0) in [ka]"));
}

TEST_F(SprotoCoreTest, WrongValueTypesAreNamed) {
  // The number in brackets is 0 for a single value and the 1-based position for an array element,
  // so the second entry of ia is reported as .ia[2]. An array field that is not a table at all
  // uses the other form, .*ia(1). For nested records just the innermost field is named, as in
  // .name[0].
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"{ i = 'x' }", ".i[0] is not an integer (Is a string)"},
      {"{ i = true }", ".i[0] is not an integer (Is a boolean)"},
      {"{ b = 1 }", ".b[0] is not a boolean (Is a number)"},
      {"{ s = {} }", ".s[0] is not a string (Is a table)"},
      {"{ r = 5 }", ".r[0] is not a table (Is a number)"},
      {"{ ia = { 1, 'x' } }", ".ia[2] is not an integer (Is a string)"},
      {"{ ba = { true, 0 } }", ".ba[2] is not a boolean (Is a number)"},
      {"{ ra = { {}, 1 } }", ".ra[2] is not a table (Is a number)"},
      {"{ ia = 'oops' }", ".*ia(1) should be a table (Is a string)"},
      {"{ ka = 3 }", ".*ka(1) should be a table (Is a number)"},
      {"{ r = { child = { name = {} } } }", ".name[0] is not a string (Is a table)"},
  };
  for (const auto& [table, message] : cases) {
    EXPECT_THAT(RunError(std::string("core.encode(T, ") + table + ")"), Contains(message)) << table;
  }
  EXPECT_THAT(RunError("core.encode(T, 5)"), Contains("bad argument #2 to 'encode' (table expected, got number)"));
}

TEST_F(SprotoCoreTest, DefaultsCoverEveryField) {
  // A record field defaults to a table that merely names its type. Inner holds another Inner in
  // child, so filling records in fully would never end.
  Run(R"lua(
    same({ i = 0, b = false, s = '', r = { __type = 'Inner' }, ia = {}, ba = {}, sa = {}, ra = {},
           ka = {}, big = 0, kb = {} }, core.default(T))
    same({ v = 0 }, core.default(core.querytype(S, 'One')))
  )lua");
}

TEST_F(SprotoCoreTest, DefaultsOfTypesWithLargeHeaders) {
  // 60 sparse fields need a header of more than 64 bytes.
  std::vector<sp::FieldDef> fields;
  std::string expected = "{";
  for (int i = 0; i < 60; ++i) {
    fields.push_back({"f" + std::to_string(i), i * 3, i % 2 ? "string" : "integer", i % 5 == 0});
    // The array test comes first because every fifth field is an array whatever its element type.
    // So f0 and f5 expect {}, f1 expects '' and f2 expects 0. Lua accepts the trailing comma this
    // leaves.
    expected += "f" + std::to_string(i) + " = " + (i % 5 == 0 ? "{}" : i % 2 ? "''" : "0") + ", ";
  }
  SetBytes("WIDE", sp::BuildSchema({{"Wide", fields}}));
  // The comparison runs under pcall so that the schema is deleted even when it fails. The assert
  // afterwards passes the error on.
  Run("local w = core.newproto(WIDE); local ok, e = pcall(function() same(" + expected +
      "}, core.default(core.querytype(w, 'Wide'))) end); core.deleteproto(w); assert(ok, e)");
}

TEST_F(SprotoCoreTest, ProtocolsByTagAndByName) {
  Run(ReadScript("lua/native/sproto", "protocols_by_tag_and_name"));
}

TEST_F(SprotoCoreTest, HandlesKeepTheirIdentity) {
  Run(ReadScript("lua/native/sproto", "handle_identity"));
}

TEST_F(SprotoCoreTest, BadHandlesAreArgumentErrors) {
  // io.stdout and newproxy() are full userdata like the real handles, one with a foreign metatable
  // and one with none, so checking the Lua type alone would not reject them. A type handle must
  // also not pass for a schema handle, nor the reverse.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"core.deleteproto()", "bad argument #1 to 'deleteproto' (Need a sproto object)"},
      {"core.deleteproto(T)", "(Need a sproto object)"},
      {"core.deleteproto(io.stdout)", "(Need a sproto object)"},
      {"core.deleteproto(newproxy())", "(Need a sproto object)"},
      {"core.querytype(nil, 'x')", "bad argument #1 to 'querytype' (Need a sproto object)"},
      {"core.saveproto({})", "(Need a sproto object)"},
      {"core.dumpproto(1)", "bad argument #1 to 'dumpproto' (Need a sproto_type object)"},
      {"core.protocol(T, 1)", "bad argument #1 to 'protocol' (Need a sproto_type object)"},
      {"core.encode(S, {})", "bad argument #1 to 'encode' (Need a sproto_type object)"},
      {"core.decode('x', '')", "bad argument #1 to 'decode' (Need a sproto_type object)"},
      {"core.default(io.stdout)", "bad argument #1 to 'default' (Need a sproto_type object)"},
      {"core.querytype(S, 'Missing')", "type Missing not found"},
      {"core.newproto()", "bad argument #1 to 'newproto' (string expected, got no value)"},
  };
  for (const auto& [chunk, message] : cases) {
    EXPECT_THAT(RunError(chunk), Contains(message)) << chunk;
  }
  // A schema that cannot be parsed raises no error: newproto returns nothing, and counting the
  // results tells that apart from a returned nil. The second case is the real schema with its last
  // byte cut off.
  EXPECT_EQ(Eval("select('#', core.newproto('garbage'))"), "0");
  EXPECT_EQ(Eval("select('#', core.newproto(SCHEMA:sub(1, -2)))"), "0");
}

TEST_F(SprotoCoreTest, DeletedSchemasLeaveNoUsableHandle) {
  Run(R"lua(
    local bytes = core.encode(T, { i = 1 })
    Inner = core.querytype(S, 'Inner')
    core.saveproto(S, 2)
    core.deleteproto(S)
    DEAD, DEADT, BYTES = S, T, bytes
    S = nil
  )lua");
  // Handles outlive the schema as Lua values, so each use has to notice the deletion, and so does
  // the global slot that still held the schema. Inner was looked up but never used before the
  // deletion, and it must refuse as well.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"core.querytype(DEAD, 'AllKinds')", "(Need a sproto object (the schema was deleted))"},
      {"core.deleteproto(DEAD)", "(Need a sproto object (the schema was deleted))"},
      {"core.dumpproto(DEAD)", "(Need a sproto_type object (the schema was deleted))"},
      {"core.encode(DEADT, {})", "(Need a sproto_type object (its schema was deleted))"},
      {"core.decode(Inner, BYTES)", "(Need a sproto_type object (its schema was deleted))"},
      {"core.default(DEADT)", "(Need a sproto_type object (its schema was deleted))"},
      {"core.loadproto(2)", "nil sproto at index 2"},
  };
  for (const auto& [chunk, message] : cases) {
    EXPECT_THAT(RunError(chunk), Contains(message)) << chunk;
  }
  // A new schema may reuse the freed memory; the old handles still refuse.
  Run("S = core.newproto(SCHEMA); T = core.querytype(S, 'AllKinds'); assert(not rawequal(S, DEAD))");
  EXPECT_THAT(RunError("core.encode(DEADT, {})"), Contains("its schema was deleted"));
  // Encoded bytes are not tied to the schema object that made them, so an equal schema reads them.
  Run("assert(core.decode(T, BYTES).i == 1)");
}

TEST_F(SprotoCoreTest, GlobalSlots) {
  // Valid slots are 0 to 15. The whole message is compared here to fix the script position in
  // front of it.
  EXPECT_EQ(RunError("core.loadproto(16)"), "[string \"core.loadproto(16)\"]:1: Invalid global slot index 16");
  EXPECT_THAT(RunError("core.loadproto(-1)"), Contains("Invalid global slot index -1"));
  EXPECT_THAT(RunError("core.loadproto(3)"), Contains("nil sproto at index 3"));
  EXPECT_THAT(RunError("core.saveproto(S, 16)"), Contains("Invalid global slot index 16"));
  // Without an index, save and load use slot 0, so the schema now sits in slots 0 and 15.
  Run("core.saveproto(S); assert(rawequal(core.loadproto(), S)); core.saveproto(S, 15); assert(rawequal(core.loadproto(15), S))");

  // Slots hand a schema to another state of the process.
  lua_State* other = NewState();
  Run("local s = core.loadproto(15); local t = core.querytype(s, 'One'); assert(core.decode(t, core.encode(t, { v = 3 })).v == 3)",
      other);
  Run("core.deleteproto(core.loadproto(15))", other);
  lua_close(other);
  // The other state deleted the schema through slot 15, yet the handle in this state is dead and
  // slot 0 is empty too, because deletion holds for the whole process.
  EXPECT_THAT(RunError("core.querytype(S, 'One')"), Contains("the schema was deleted"));
  EXPECT_THAT(RunError("core.loadproto(0)"), Contains("nil sproto at index 0"));
  Run("S = nil");
}

TEST_F(SprotoCoreTest, MalformedMessagesRaiseDecodeError) {
  Run("BYTES = core.encode(T, { i = 70000, s = 'abc', ra = { { id = 1 } }, ia = { 1, 2 } })");
  // Every proper prefix, the empty string included, must fail. The message has no position here
  // because pcall calls decode directly, whereas the chunks below get ":1: " in front.
  Run(R"lua(
    for n = 0, #BYTES - 1 do
      local ok, e = pcall(core.decode, T, BYTES:sub(1, n))
      assert(not ok and e == 'decode error', n .. ': ' .. tostring(e))
    end
  )lua");
  // A record part that holds more than its message is refused too.
  SetBytes("PADDED", sp::WireMessage().Data(3, U16(0) + "xx").Bytes());
  EXPECT_THAT(RunError("core.decode(T, PADDED)"), testing::EndsWith(":1: decode error"));
  // Field 2 is a string, which has to be in the data part, so an inline value for it is malformed.
  SetBytes("INLINESTR", sp::WireMessage().Inline(2, 1).Bytes());
  EXPECT_THAT(RunError("core.decode(T, INLINESTR)"), testing::EndsWith(":1: decode error"));
}

// Builds the bytes from the innermost node outwards, so the outermost level field is levels - 1.
// Building them by hand is what makes a 65-level message possible, since encode refuses to produce
// one.
std::string NestedNode(int levels) {
  std::string node = sp::WireMessage().Inline(1, 0).Bytes();
  for (int i = 1; i < levels; ++i) node = sp::WireMessage().Data(0, node).Inline(1, i).Bytes();
  return node;
}

TEST_F(SprotoCoreTest, NestingIsLimitedTo64Levels) {
  Run(R"lua(
    Node = core.querytype(S, 'Node')
    function chain(n)
      local t = { level = 0 }
      for i = 1, n - 1 do t = { child = t, level = i } end
      return t
    end
  )lua");
  Run("same(chain(64), core.decode(Node, core.encode(Node, chain(64))))");
  EXPECT_THAT(RunError("core.encode(Node, chain(65))"), Contains("The table is too deep"));
  // A table that contains itself has no bottom, so the depth limit is what ends the encoding.
  Run("local loop = { level = 1 }; loop.child = loop; LOOP = loop");
  EXPECT_THAT(RunError("core.encode(Node, LOOP)"), Contains("The table is too deep"));

  SetBytes("DEEP64", NestedNode(64));
  SetBytes("DEEP65", NestedNode(65));
  Run("assert(core.decode(Node, DEEP64).level == 63)");
  EXPECT_THAT(RunError("core.decode(Node, DEEP65)"), Contains("The table is too deep"));
}

TEST_F(SprotoCoreTest, EncodeBufferDoublesUpToItsLimit) {
  Run("Text = core.querytype(S, 'Text')");
  // The second upvalue of encode holds the current buffer size, and debug.getupvalue returns a
  // name before the value, hence the select. The 3000-byte text needs 3008 bytes with its header
  // and length, so 2050 doubles once to 4100.
  Run(R"lua(
    assert(select(2, debug.getupvalue(core.encode, 2)) == 2050)
    local t = { t = string.rep('x', 3000) }
    assert(core.decode(Text, core.encode(Text, t)).t == t.t)
    assert(select(2, debug.getupvalue(core.encode, 2)) == 4100)
    core.encode(Text, { t = 'small' })
    assert(select(2, debug.getupvalue(core.encode, 2)) == 4100, 'the largest buffer is kept')
  )lua");
  // The largest buffer is 2050 * 4096 bytes: header 4, length 4, then text.
  Run(R"lua(
    local fits = string.rep('y', 2050 * 4096 - 8)
    assert(#core.encode(Text, { t = fits }) == 2050 * 4096)
    assert(select(2, debug.getupvalue(core.encode, 2)) == 2050 * 4096)
  )lua");
  // One byte more would need another doubling, to 16793600 bytes, which is above the limit of
  // 16777216.
  EXPECT_THAT(RunError("core.encode(Text, { t = string.rep('y', 2050 * 4096 - 7) })"),
              Contains("object is too large (>16777216)"));
}

TEST_F(SprotoCoreTest, PackAndUnpack) {
  Run(ReadScript("lua/native/sproto", "pack_and_unpack"));
  // Bitmap 3 has two bits set and so promises two bytes, but one follows.
  EXPECT_EQ(RunError("core.unpack('\\3\\1')"), "[string \"core.unpack('\\3\\1')\"]:1: Invalid unpack stream");
  // A 255 byte opens a raw run and the 0 after it means one group, so 8 bytes are due and one is
  // there.
  EXPECT_THAT(RunError("core.unpack('\\255\\0\\1')"), Contains("Invalid unpack stream"));
  // Each zero bitmap byte stands for 8 bytes: this one unpacks past 16 MiB.
  EXPECT_THAT(RunError("core.unpack(string.rep('\\0', 2^21 + 1))"), Contains("object is too large (>16777216)"));
}

TEST_F(SprotoCoreTest, DumpWritesToStandardOutput) {
  testing::internal::CaptureStdout();
  Run("core.dumpproto(S)");
  // Ending the capture before the checks lets their failure messages reach the real output.
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, Contains("=== 6 types ===\nAllKinds\n\ti (0) integer\n"));
  // The asterisk marks an array and the number in parentheses is the key tag.
  EXPECT_THAT(out, Contains("\tka (8) *Inner(0)\n"));
  EXPECT_THAT(out, Contains("=== 3 protocol ===\n\tlogin (1) request:AllKinds response:Inner\n\tping (3) request:(null)\n"));
}

TEST_F(SprotoCoreTest, ScriptCallbacksMayDeleteTheSchemaMidway) {
  // An __index that deletes the schema while its type is being encoded: the
  // encode finishes on the schema it started with, and the handle dies.
  Run(ReadScript("lua/native/sproto", "delete_schema_in_callbacks"));
}

TEST_F(SprotoCoreTest, EncodeCalledFromInsideAnEncodeKeepsBothIntact) {
  Run(ReadScript("lua/native/sproto", "encode_inside_encode"));
}

TEST_F(SprotoCoreTest, ErrorsInsideCallbacksStillReleaseTheSchema) {
  // A schema handle's payload is its registry handle. A schema freed at
  // once gives its slot to the next one; a use count left behind by an error
  // would keep the slot taken.
  auto slotOf = [this](const char* global) {
    lua_getglobal(L, global);
    moon::lua::native::SprotoHandle h;
    // The handle is copied out while the userdata is still on the stack.
    std::memcpy(&h, lua_touserdata(L, -1), sizeof h);
    lua_pop(L, 1);
    return h.slot;
  };
  // Three ways to fail in the middle of a call: a wrong value type in encode, a missing key in
  // decode, and an error thrown by the target table's __newindex. The inner encode calls run
  // outside pcall, so they must succeed and the failure has to come from decode.
  Run(R"lua(
    A = core.newproto(SCHEMA)
    local TA = core.querytype(A, 'AllKinds')
    assert(not pcall(core.encode, TA, { i = 'not a number' }))
    assert(not pcall(core.decode, TA, core.encode(TA, { ka = { { name = 'no key' } } })))
    local raising = setmetatable({}, { __newindex = function() error('refused') end })
    assert(not pcall(core.decode, TA, core.encode(TA, { i = 1 }), raising))
  )lua");
  const uint32_t slot = slotOf("A");
  // Deleting and creating back to back leaves no chance for another schema to take the freed slot
  // in between.
  Run("core.deleteproto(A); B = core.newproto(SCHEMA)");
  EXPECT_EQ(slotOf("B"), slot);
  Run("core.deleteproto(B)");
}

}  // namespace
