// StringConstants: the key material comes from the settings, and scripts
// read the constants and texts but never the key material.
#include "app/StringConstants.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/AppConfig.h"
#include "app/bindings/AppBindings.h"
#include "bindings/support/BoundVmTest.h"

namespace moon::app {
namespace {

// Compares what C++ gets from StringConstants with what a script gets through the binding. The
// constructor binds the app's types into the fixture's VM, so the scripts can name
// StringConstants. The key test sets environment variables and reads the bytes in C++, while the
// others go through Lua.
class StringConstantsTest : public bindings::test::BoundVmTest {
 protected:
  StringConstantsTest() : BoundVmTest("") { BindApp(vm_.GetRegistrar()); }
};

TEST_F(StringConstantsTest, KeyMaterialIsTheSettingsBytes) {
  // Before the first use, which reads the settings once.
  ::setenv("MOON_SCRIPT_CIPHER_KEY", "0123456789abcdef0123456789abcdef", 1);
  ::setenv("MOON_SCRIPT_CIPHER_IV", "fedcba9876543210", 1);
  // The characters themselves are the bytes: 32 characters give 32 bytes and 16 give 16, with no
  // hex decoding.
  const std::string key = "0123456789abcdef0123456789abcdef", iv = "fedcba9876543210";
  EXPECT_EQ(StringConstants::cipherKey(), std::vector<std::uint8_t>(key.begin(), key.end()));
  EXPECT_EQ(StringConstants::cipherIv(), std::vector<std::uint8_t>(iv.begin(), iv.end()));
  ::unsetenv("MOON_SCRIPT_CIPHER_KEY");
  ::unsetenv("MOON_SCRIPT_CIPHER_IV");
}

TEST_F(StringConstantsTest, ScriptsReadTheConstantsInOrderAndTheTexts) {
  // Joining Number1 to Number21 checks values and order in one comparison, and table.concat raises
  // an error if one of them is nil. GetA and GetD are read as fields here, without a call, though
  // C++ calls them.
  const auto results = vm_.DoString(R"(
    local values = {}
    for i = 1, 21 do values[i] = StringConstants["Number" .. i] end
    return table.concat(values, ","), StringConstants.GetA, StringConstants.GetD
  )");
  ASSERT_TRUE(results && results->size() == 3);
  EXPECT_EQ((*results)[0].Get<std::string>(), "5,30,0,1,2,4,5,8,9,10,11,12,13,18,19,20,21,22,23,24,1024");
  EXPECT_EQ((*results)[1].Get<std::string>(), StringConstants::GetA());
  EXPECT_EQ((*results)[2].Get<std::string>(), StringConstants::GetD());
}

TEST_F(StringConstantsTest, ScriptsCannotReadTheKeyMaterial) {
  // Reading an unknown member may raise an error or give nil; pcall lets both count as hidden, so
  // only a real value raises the count.
  EXPECT_EQ(Number(R"(
    local found = 0
    for _, name in ipairs({"cipherKey", "cipherIv", "CipherKey", "key", "iv"}) do
      local ok, value = pcall(function() return StringConstants[name] end)
      if ok and value ~= nil then found = found + 1 end
    end
    return found
  )"), 0);
}

}  // namespace
}  // namespace moon::app
