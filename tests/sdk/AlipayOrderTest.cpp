/*
 * Follows an Alipay order from pay_alipay_with_order to the AlipaySDK service, which records each
 * submitted order for the tests to read. They check the exact field text, the signature, the log
 * lines, and that bad keys or values submit nothing. Signatures are verified by the openssl
 * command line tool rather than by the project's own code. The service and the log are shared by
 * the whole process, so the fixture resets both before each test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SignedOrder.h"
#include "TestKeys.h"
#include "platform/pay/AlipaySDK.h"
#include "platform/pay/DeviceLog.h"
#include "sdk/native/AlipayRequestHandler.h"
#include "sdk/native/PayCrypto.h"
#include "sdk/native/RSADataSigner.h"

namespace moon::sdk {
namespace {

namespace fs = std::filesystem;

class AlipayOrderTest : public ::testing::Test {
 protected:
  AlipayOrderTest() {
    platform::AlipaySDK::defaultService().Reset();
    platform::DeviceLog::Clear();
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor. Tests that
  // never call OpensslVerify have no folder, which remove_all does not treat as an error.
  ~AlipayOrderTest() override {
    platform::AlipaySDK::defaultService().Reset();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  static void Pay(const std::string& key, const char* subject = "Gems") {
    pay_alipay_with_order("2088101", "shop@example.com", key.c_str(), "https://pay.example.com/notify", "T42",
                          subject, "100 gems", "6.00");
  }

  std::vector<platform::AlipaySDK::PayCall> Calls() { return platform::AlipaySDK::defaultService().Calls(); }

  // Runs `openssl dgst -sha1 -verify` over the order string with the
  // signature the signed string carries; its first output line.
  std::string OpensslVerify(const std::string& signedOrder, const std::string& publicPem) {
    const test::SignedOrder parts = test::SplitSignedOrder(signedOrder);
    const std::string& orderSpec = parts.orderSpec;
    const std::string& base64 = parts.signature;
    // openssl expects the signature file to hold raw bytes, not base64.
    const std::vector<std::uint8_t> signature = pay_base64_decode_string(base64);
    fs::create_directories(folder_);
    Write(folder_ / "order.txt", orderSpec);
    Write(folder_ / "order.sig", std::string(signature.begin(), signature.end()));
    Write(folder_ / "public.pem", publicPem);
    // The quotes keep a temp path with spaces in one piece, and 2>&1 turns an openssl error
    // message into the returned line, so a failed comparison shows it.
    const std::string command = "openssl dgst -sha1 -verify '" + (folder_ / "public.pem").string() + "' -signature '" +
                                (folder_ / "order.sig").string() + "' '" + (folder_ / "order.txt").string() + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "popen failed";
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    std::string out = read ? line : "";
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  // Adds no line break: the signature covers the exact bytes of the order, and one more would make
  // verification fail.
  static void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // rfind with position 0 matches only at the start of a line, so this is a prefix test.
  static bool Logged(const std::string& prefix) {
    for (const std::string& line : platform::DeviceLog::Lines())
      if (line.rfind(prefix, 0) == 0) return true;
    return false;
  }

  // The process id keeps test processes running side by side out of each other's files.
  fs::path folder_ = fs::temp_directory_path() / ("moon_alipay_" + std::to_string(getpid()));
};

TEST_F(AlipayOrderTest, SignedOrderVerifiesWithOpensslAndReachesTheSdk) {
  const test::TestKeys keys = test::MakeTestKeys();
  platform::AlipaySDK::defaultService().SetResult({{"resultStatus", "9000"}, {"memo", "ok"}});
  Pay(keys.privateBody);

  const auto calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].scheme, "Alipay");
  const std::string orderSpec =
      "partner=\"2088101\"&seller_id=\"shop@example.com\"&out_trade_no=\"T42\"&subject=\"Gems\"&body=\"100 gems\""
      "&total_fee=\"6.00\"&notify_url=\"https://pay.example.com/notify\"&service=\"mobile.securitypay.pay\""
      "&payment_type=\"1\"&_input_charset=\"utf-8\"&it_b_pay=\"30m\"";
  const std::string& signedOrder = calls[0].order;
  // Has to hold before the cuts below, which count on these lengths.
  ASSERT_EQ(signedOrder.rfind(orderSpec + "&sign=\"", 0), 0u) << signedOrder;
  ASSERT_EQ(signedOrder.substr(signedOrder.size() - 17), "\"&sign_type=\"RSA\"");
  // Skips the 7 characters of &sign=" after the order text; the 24 taken off the length are those
  // 7 plus the 17 of the ending checked above.
  const std::string signature = signedOrder.substr(orderSpec.size() + 7, signedOrder.size() - orderSpec.size() - 24);
  // Base64 can contain these three characters, so they must arrive escaped, as %2B, %2F and %3D.
  EXPECT_EQ(signature.find_first_of("+/="), std::string::npos);
  EXPECT_EQ(OpensslVerify(signedOrder, keys.publicPem), "Verified OK");

  // The SDK's callback runs on its own thread and only logs the result.
  platform::AlipaySDK::defaultService().WaitForCallbacks();
  EXPECT_TRUE(Logged("orderSpec = " + orderSpec));
  EXPECT_TRUE(Logged("reslut = {\n    memo = ok;\n    resultStatus = 9000;\n}"));
  // The first 40 characters are enough to find a key that was logged only in part or broken into
  // longer lines.
  for (const std::string& line : platform::DeviceLog::Lines())
    EXPECT_EQ(line.find(keys.privateBody.substr(0, 40)), std::string::npos) << "the key reached the log";
}

TEST_F(AlipayOrderTest, KeyLineBreaksDoNotChangeTheSignatureAndLargeKeysFit) {
  const test::TestKeys keys = test::MakeTestKeys();
  std::string wrapped;
  // Breaks the key every 64 characters; substr shortens the last piece by itself.
  for (std::size_t i = 0; i < keys.privateBody.size(); i += 64) wrapped += keys.privateBody.substr(i, 64) + "\r\n";
  Pay(keys.privateBody);
  Pay(wrapped);
  ASSERT_EQ(Calls().size(), 2u);
  EXPECT_EQ(Calls()[0].order, Calls()[1].order);  // PKCS#1 v1.5 is deterministic
  EXPECT_EQ(RSADataSigner::formatPrivateKey(keys.privateBody), RSADataSigner::formatPrivateKey(wrapped));
  const std::string pem = RSADataSigner::formatPrivateKey(keys.privateBody);
  // The first body line starts at index 32, after a header of 31 characters and its line break, so
  // the distance to the next break is the length of that line.
  EXPECT_EQ(pem.find('\n', 32) - 32, 79u);
  EXPECT_NE(pem.back(), '\n');

  // A 4096-bit key's 512-byte signature is sized from the key.
  const test::TestKeys large = test::MakeTestKeys(4096);
  // 512 bytes make 684 base64 characters before escaping, and verification fails if any are cut
  // off.
  Pay(large.privateBody);
  ASSERT_EQ(Calls().size(), 3u);
  EXPECT_EQ(OpensslVerify(Calls()[2].order, large.publicPem), "Verified OK");
}

TEST_F(AlipayOrderTest, EmptyArgumentsAndBadKeysSubmitNothing) {
  pay_alipay_with_order(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  // Null arguments turn into empty values and no field is dropped. The order text is logged even
  // though the key then proves unusable.
  EXPECT_TRUE(Logged("orderSpec = partner=\"\"&seller_id=\"\"&out_trade_no=\"\"&subject=\"\"&body=\"\"&total_fee=\"\""
                     "&notify_url=\"\"&service=\"mobile.securitypay.pay\"&payment_type=\"1\"&_input_charset=\"utf-8\""
                     "&it_b_pay=\"30m\""));
  EXPECT_TRUE(Logged("rsa_private read error : private key is NULL"));
  Pay("bm90IGEga2V5");
  // Covers both attempts, the null key and the text that is not a key.
  EXPECT_TRUE(Calls().empty());
}

TEST_F(AlipayOrderTest, ValuesThatWouldAddFieldsAreRefused) {
  const test::TestKeys keys = test::MakeTestKeys();
  // A quote or an ampersand could end the value early: the first subject would read as
  // subject="Gems"&total_fee="0.01", a second price ahead of the real one. The other two try each
  // character alone.
  for (const char* subject : {"Gems\"&total_fee=\"0.01", "Gems & more", "Say \"hi\""}) {
    SCOPED_TRACE(subject);
    // Without this, the refusal logged for one subject would satisfy the check for the next.
    platform::DeviceLog::Clear();
    Pay(keys.privateBody, subject);
    EXPECT_TRUE(Logged("order refused"));
    EXPECT_FALSE(Logged("orderSpec"));
  }
  EXPECT_TRUE(Calls().empty());
}

TEST(RSADataSignerTest, UrlEncodingEscapesEverythingButUnreservedBytes) {
  // Letters, digits and -._~ stay as they are. A space becomes %20, not a plus sign, and the two
  // UTF-8 bytes of the accented letter are escaped one by one, with uppercase digits.
  EXPECT_EQ(RSADataSigner::urlEncodedString("aZ09-._~+/=!*'();:@&$,?%#[] \xC3\xA9"),
            "aZ09-._~%2B%2F%3D%21%2A%27%28%29%3B%3A%40%26%24%2C%3F%25%23%5B%5D%20%C3%A9");
  EXPECT_EQ(MD5DataSigner().signString("anything"), "");
}

}  // namespace
}  // namespace moon::sdk
