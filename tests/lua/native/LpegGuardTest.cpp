// lpeg behind the guard: the numbers lpeg would size wrongly (and then
// write past the tree it allocated) are argument errors; patterns work as
// lpeg's own.
#include <string>

#include "NativeStateFixture.h"
#include "lua/native/LpegGuard.h"

using moon::test::NativeStateFixture;

namespace {

// The chunks name the module as a global, so SetUp opens it and stores its one result as "lpeg"
// before a test body runs.
class LpegGuardTest : public NativeStateFixture {
 protected:
  void SetUp() override {
    NativeStateFixture::SetUp();
    lua_pushcfunction(L, luaopen_lpeg_guarded);
    lua_call(L, 0, 1);
    lua_setglobal(L, "lpeg");
  }
};

// The limit isn't on the number alone: 2^31 is one past the largest 32-bit int, yet 2^27 fits
// easily and is still refused once the repeated pattern is 'abcdef'. In 2^31 + 2^32 the low 32
// bits equal 2^31, so narrowing before the check would hide the real size.
TEST_F(LpegGuardTest, NumbersLpegCannotSizeAreRefused) {
  struct {
    const char* chunk;
    const char* error;
  } cases[] = {
      {"lpeg.P(2^31)", "pattern too large"},
      {"lpeg.P(-2^31)", "pattern too large"},
      {"lpeg.P(-2147483647)", "pattern too large"},
      {"lpeg.B(2^31)", "pattern too large"},
      {"lpeg.C(2^31 + 2^32)", "pattern too large"},
      {"local _ = lpeg.P(1) * 2^31", "pattern too large"},
      {"local _ = 2^31 + lpeg.P(1)", "pattern too large"},
      {"local _ = lpeg.P(1)^(2^31 - 1)", "repetition too large"},
      {"local _ = lpeg.P(1)^(-2^31)", "repetition too large"},
      {"local _ = lpeg.P(1)^(-2^30)", "repetition too large"},
      {"local _ = lpeg.P('abcdef')^(2^27)", "repetition too large"},
      // The metamethod called by hand, with operands lpeg would convert.
      {"pow('abcdef', 2^27)", "repetition too large"},
      {"pow({ 'x', x = lpeg.P('ab') }, 2^29)", "repetition too large"},
      {"pow(io.stdout, 2)", "lpeg-pattern expected"},
      {"lpeg.match(2^31, 'x')", "pattern too large"},
  };
  // An expression such as 'abcdef' ^ 2 has no pattern operand and would not select lpeg's
  // metamethod, so the cases need the function itself.
  Run("pow = getmetatable(lpeg.P(1)).__pow");
  for (const auto& c : cases) {
    // A chunk that runs without error yields an empty text, which holds no expected message, so a
    // missing refusal fails here too.
    EXPECT_NE(RunError(c.chunk).find(c.error), std::string::npos) << c.chunk;
  }
  // The exponent 2 means at least two: three copies of 'ab' match, six characters, so the next
  // position is 7.
  EXPECT_EQ(Eval("pow('ab', 2):match('abababx')"), "7");
}

TEST_F(LpegGuardTest, PatternsBehaveAsLpegsOwn) {
  EXPECT_EQ(Eval("lpeg.match(lpeg.P(3), 'abcd')"), "4");
  EXPECT_EQ(Eval("lpeg.match(lpeg.P(-1), '')"), "1");
  EXPECT_EQ(Eval("(lpeg.P('a')^1):match('aaab')"), "4");
  EXPECT_EQ(Eval("(lpeg.R('az')^-2):match('abc')"), "3");
  // The operators * and / group from the left, so string.upper gets the capture 'ab' of the whole
  // sequence, without the 'x'.
  EXPECT_EQ(Eval("('x' * lpeg.C(lpeg.P(2)) / string.upper):match('xab')"), "AB");
  EXPECT_EQ(Eval("lpeg.match(lpeg.Ct(lpeg.C(1)^0), 'ab')[2]"), "b");
  // Both predicates consume nothing; only the final 1 advances, from position 1 to 2.
  EXPECT_EQ(Eval("lpeg.match(#lpeg.P('a') * -lpeg.P('b') * 1, 'a')"), "2");
  EXPECT_EQ(Eval("(lpeg.P { 'S', S = 'a' * lpeg.V('S') + 'b' }):match('aab')"), "4");
  EXPECT_EQ(Eval("(lpeg.P(1) - 'x'):match('y')"), "2");
  EXPECT_EQ(Eval("package.loaded.lpeg == lpeg and lpeg.type(lpeg.P(1))"), "pattern");
}

}  // namespace
