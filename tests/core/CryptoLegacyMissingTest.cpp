// Without OpenSSL's legacy provider, single DES fails with an error that
// names it, while AES and MD5 keep working. Its own binary: the providers
// load once per process, and here they must load with no modules to find.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/CbcCipher.h"
#include "core/Exception.h"
#include "core/Md5.h"

namespace moon::core {
namespace {

TEST(CryptoLegacyMissingTest, DesNamesTheMissingProviderAndAesStillWorks) {
  ::setenv("OPENSSL_MODULES", "/nonexistent-openssl-modules", 1);
  const std::vector<std::uint8_t> key8(8, 1), key16(16, 1), iv16(16, 2);
  try {
    CbcCipher::Transform(CipherAlgorithm::Des, CipherDirection::Encrypt, key8, key8, key8);
    ADD_FAILURE() << "DES worked without the legacy provider";
  } catch (const CryptographicError& e) {
    EXPECT_NE(std::string(e.what()).find("legacy provider"), std::string::npos) << e.what();
  }
  EXPECT_EQ(CbcCipher::Transform(CipherAlgorithm::Aes, CipherDirection::Encrypt, key16, iv16, key16).size(), 32u);
  EXPECT_EQ(Md5::ToHex(Md5::Hash(std::span<const std::uint8_t>{})), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
}  // namespace moon::core
