#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <string>
#include <vector>

#include "TestKeys.h"
#include "sdk/native/Base64.h"
#include "sdk/native/NSDataBase64Additions.h"
#include "sdk/native/PayCrypto.h"
#include "sdk/native/RSADataVerifier.h"

namespace moon::sdk {
namespace {

std::string Hex(const std::vector<std::uint8_t>& bytes) { return pay_hex(bytes, true); }
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Each decoder on the same inputs; "-" is an empty result.
TEST(PaymentCodecsTest, StrictAndLenientDecodersReadTheSameTexts) {
  const struct {
    const char* text;
    const char* strict;
    const char* lenient;
  } cases[] = {
      {"TWFu", "4D616E", "4D616E"},
      {"TWE=", "4D61", "4D61"},
      {"TQ==", "4D", "4D"},
      {"TW\r\nFu", "4D616E", "4D616E"},  // a CR LF pair is a line break
      {"TW\nFu", "4D616E", "4D616E"},
      {"TW\rFu", "-", "4D616E"},          // a lone CR is not
      {"TW Fu", "-", "4D616E"},           // the lenient decoder skips what is not Base64
      {"TW!Fu", "-", "4D616E"},
      {"TQ==TWFu", "-", "4D"},            // a letter after "=": strict refuses, lenient stopped at "="
      {"TQ===", "-", "4D"},               // three "="
      {"TWFuTQ", "4D616E", "4D616E"},     // an unfinished last group gives nothing
      {"TWFuT=", "4D616E", "4D616E"},     // nor does a lone value before "="
      {"TWF\xC3\xA9u", "-", "-"},         // bytes of 128 or more
      {"", "-", "-"},
      {"\n", "-", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    const std::string strict = Hex(Base64::decodeString(c.text));
    const std::string lenient = Hex(NSDataBase64Additions::initWithBase64EncodedString(std::string(c.text)));
    EXPECT_EQ(strict.empty() ? "-" : strict, c.strict);
    EXPECT_EQ(lenient.empty() ? "-" : lenient, c.lenient);
  }
  EXPECT_TRUE(NSDataBase64Additions::dataWithBase64EncodedString(std::nullopt).empty());
}

TEST(PaymentCodecsTest, EncoderBreaksLinesAfterWholeGroups) {
  const struct {
    std::string data;
    std::uint32_t lineLength;
    const char* text;
  } cases[] = {
      {"Man", 4, "TWFu\n"},
      {"ManMan", 6, "TWFuTWFu\n"},
      {"ManManM", 8, "TWFuTWFu\nTQ=="},
      {"ManMa", 8, "TWFuTWE=\n"},
      {"ManMa", 0, "TWFuTWE="},
      {"", 4, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data + "/" + std::to_string(c.lineLength));
    EXPECT_EQ(NSDataBase64Additions::base64EncodingWithLineLength(Bytes(c.data), c.lineLength), c.text);
  }
  EXPECT_EQ(NSDataBase64Additions::base64Encoding(Bytes("Ma")), "TWE=");
  EXPECT_EQ(pay_base64_encode_data(Bytes("Ma")), "TWE=");
}

TEST(PaymentCodecsTest, WholeBlockDecodeDropsOneBytePerTrailingPad) {
  EXPECT_EQ(Hex(pay_base64_decode_string("TQ==")), "4D");
  EXPECT_EQ(Hex(pay_base64_decode_string("TWE=")), "4D61");
  EXPECT_EQ(Hex(pay_base64_decode_string("TWFuTWFu")), "4D616E4D616E");
  EXPECT_TRUE(pay_base64_decode_string("TWF").empty());
  EXPECT_TRUE(pay_base64_decode_string("TW!u").empty());
  EXPECT_TRUE(pay_base64_decode_string("").empty());
}

TEST(PaymentCodecsTest, PublicKeyPemHas76CharacterLinesAndAFinalLineFeed) {
  std::string key;
  for (int i = 0; i < 300; ++i) key += static_cast<char>('A' + i % 26);
  key.insert(64, "\r\n");
  const std::string pem = RSADataVerifier::formatPublicKey(key);
  ASSERT_EQ(pem.rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u);
  ASSERT_EQ(pem.substr(pem.size() - 26), "\n-----END PUBLIC KEY-----\n");
  std::vector<std::size_t> lengths;
  std::size_t start = pem.find('\n') + 1;
  for (std::size_t end; (end = pem.find('\n', start)) != std::string::npos && pem[start] != '-'; start = end + 1)
    lengths.push_back(end - start);
  EXPECT_EQ(lengths, (std::vector<std::size_t>{76, 76, 76, 72}));
  // A body that fills its last line leaves no empty line before the footer.
  EXPECT_EQ(RSADataVerifier::formatPublicKey(std::string(76, 'A')).find("\n\n"), std::string::npos);
}

TEST(PaymentCodecsTest, VerifierAcceptsOnlyTheKeysOwnSignatureOfTheExactText) {
  const test::TestKeys keys = test::MakeTestKeys();
  const test::TestKeys other = test::MakeTestKeys();
  const std::string text = "partner=\"2088\"&total_fee=\"0.01\" \xE6\x94\xAF";

  // Signed with the signer's primitive, over the same UTF-8 bytes.
  std::vector<std::uint8_t> signature;
  {
    const std::string pem = "-----BEGIN RSA PRIVATE KEY-----\n" + keys.privateBody + "\n-----END RSA PRIVATE KEY-----\n";
    std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(pem.data(), -1), &BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr),
                                                             &EVP_PKEY_free);
    ASSERT_EQ(pay_rsa_sha1_sign(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), signature, key.get()), 1);
  }
  ASSERT_EQ(signature.size(), 256u);
  const std::string base64 = pay_base64_encode_data(signature);

  const RSADataVerifier verifier(keys.publicBody);
  EXPECT_EQ(verifier.algorithmName(), "RSA");
  EXPECT_TRUE(verifier.verifyString(text, base64));
  EXPECT_FALSE(verifier.verifyString(text + " ", base64));
  std::vector<std::uint8_t> flipped = signature;
  flipped[100] ^= 0x01;
  EXPECT_FALSE(verifier.verifyString(text, pay_base64_encode_data(flipped)));
  EXPECT_FALSE(verifier.verifyString(text, ""));
  EXPECT_FALSE(verifier.verifyString(text, "not base64!"));
  EXPECT_FALSE(RSADataVerifier(other.publicBody).verifyString(text, base64));
  EXPECT_FALSE(RSADataVerifier("bm90IGEga2V5").verifyString(text, base64));
}

}  // namespace
}  // namespace moon::sdk
