// The WeChat Pay glue: the signed texts, the XML body and reply reader, and
// whole payments against a loopback unified-order service that checks the
// request's signature and signs its reply with the same key.
#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>

#include "LoopbackHttpServer.h"
#include "platform/pay/WXApi.h"
#include "sdk/native/WXApiRequestHandler.h"
#include "sdk/native/WXUtil.h"
#include "sdk/native/WechatPayManager.h"
#include "sdk/native/XMLHelper.h"

namespace moon::sdk {
namespace {

namespace fs = std::filesystem;
using Dictionary = WechatPayManager::Dictionary;

// One key serves the settings, the check of the request's signature and the signing of the
// replies, so a mismatch in a test comes from the signed text and not from the key.
constexpr const char* kApiKey = "0123456789abcdefghijABCDEFGHIJ12";

// Settings read the way the application reads them, from a settings file.
app::AppConfig Settings(const fs::path& folder, const std::string& payUrl) {
  // Does nothing when the folder exists, so a test can write a second settings file over the
  // first.
  fs::create_directories(folder);
  // The stream is a temporary that closes at the end of this statement. The file is therefore
  // complete before Load reads it.
  std::ofstream(folder / app::AppConfig::kFileName)
      << R"({"WechatAppId": "wxAPP", "WechatMerchantId": "1900", "WechatApiKey": ")" << kApiKey
      << R"(", "WechatPayUrl": ")" << payUrl << R"(", "WechatNotifyUrl": "https://merchant.example/notify"})";
  return app::AppConfig::Load(folder);
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

class WechatPayTest : public ::testing::Test {
 protected:
  WechatPayTest() : settings_(Settings(folder_, server_.Url("/pay/unifiedorder"))) {
    // The pay SDK's record of apps and requests is shared by the process, so it is cleared before
    // and after each test.
    platform::WXApi::Reset();
    server_.Handle("/pay/unifiedorder", [this](const test::HttpRequest& request) { return Answer(request); });
  }
  ~WechatPayTest() override {
    platform::WXApi::Reset();
    // The overload with an error code keeps a failed clean-up from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // The service's side: read the elements, check the request's signature
  // over them (sorted; these keys hold no digits), answer with `reply_`.
  test::HttpResponse Answer(const test::HttpRequest& request) {
    std::lock_guard lock(mutex_);
    // Only the latest request is kept, so a test reads its fields before the next payment.
    received_.clear();
    // The closing name must repeat the opening one, and the value may hold no '<'. The enclosing
    // xml element therefore never matches, only the entries inside it.
    static const std::regex element("<([a-z_]+)>([^<]*)</\\1>");
    for (std::sregex_iterator it(request.body.begin(), request.body.end(), element), end; it != end; ++it) {
      std::string value = (*it)[2];
      // The ampersand is restored last. Done first, it would turn an escaped "&amp;lt;" into
      // "&lt;" and then wrongly into "<".
      value = std::regex_replace(std::regex_replace(std::regex_replace(value, std::regex("&lt;"), "<"),
                                                    std::regex("&gt;"), ">"),
                                 std::regex("&amp;"), "&");
      received_[(*it)[1]] = value;
    }
    std::string signed_;
    // The map yields its keys in sorted order. Empty values such as attach are sent in the body
    // but stay out of the signed text, as does the signature itself.
    for (const auto& [key, value] : received_)
      if (key != "sign" && !value.empty()) signed_ += key + "=" + value + "&";
    // Looking up a missing sign gives an empty string, so an unsigned request fails the comparison
    // instead of throwing.
    requestSignatureOk_ = received_["sign"] == WXUtil::md5(signed_ + "key=" + kApiKey);
    contentType_ = request.headers.count("content-type") ? request.headers.at("content-type") : "";
    charset_ = request.headers.count("charset") ? request.headers.at("charset") : "";
    test::HttpResponse response;
    response.body = reply_;
    return response;
  }

  // A reply signed as the service signs it; `wrap` puts each value in CDATA.
  static std::string Reply(const Dictionary& entries, bool wrap, bool withSign = true) {
    std::string signedText;
    // The signature covers the bare values. CDATA marks are added only when the XML is written, so
    // the same entries carry the same signature in both forms.
    for (const auto& [key, value] : entries) signedText += key + "=" + value + "&";
    std::string xml = "<xml>\n";
    auto add = [&](const std::string& key, const std::string& value) {
      xml += "<" + key + ">" + (wrap ? "<![CDATA[" + value + "]]>" : value) + "</" + key + ">\n";
    };
    for (const auto& [key, value] : entries) add(key, value);
    if (withSign) add("sign", WXUtil::md5(signedText + "key=" + kApiKey));
    return xml + "</xml>";
  }
  // A reply that passes every check. The failure tests copy it and spoil one entry before signing,
  // so the signature stays right and only that entry can cause the refusal.
  static Dictionary Success() {
    return {{"appid", "wxAPP"}, {"mch_id", "1900"}, {"nonce_str", "n0"}, {"prepay_id", "wx4242"},
            {"result_code", "SUCCESS"}, {"return_code", "SUCCESS"}, {"trade_type", "APP"}};
  }
  void SetReply(std::string reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
  }
  WechatPayManager Manager() { return WechatPayManager("wxAPP", "1900", kApiKey, settings_); }

  // The process id keeps test binaries running side by side out of each other's folder. The order
  // of these members matters: settings_ is built from folder_ and from the server's address, so
  // both must be declared before it.
  fs::path folder_ = fs::temp_directory_path() / ("moon_wxpay_" + std::to_string(getpid()));
  test::LoopbackHttpServer server_;
  app::AppConfig settings_;
  std::mutex mutex_;
  std::string reply_;
  std::map<std::string, std::string> received_;
  bool requestSignatureOk_ = false;
  std::string contentType_;
  std::string charset_;
};

TEST_F(WechatPayTest, SignedTextTakesNonEmptyEntriesInNumericKeyOrder) {
  const WechatPayManager manager = Manager();
  // The first row drops the empty attach, and the second leaves out sign and key. The third shows
  // the order: upper case before lower case, and digits compared as numbers, so a2 comes before
  // a10, where a plain text comparison would put a10 first.
  const struct {
    Dictionary entries;
    std::string text;
  } cases[] = {
      {{{"appid", "a"}, {"mch_id", "m"}, {"nonce_str", "n"}, {"trade_type", "APP"}, {"body", "b"},
        {"notify_url", "u"}, {"out_trade_no", "1"}, {"total_fee", "9"}, {"attach", ""}},
       "appid=a&body=b&mch_id=m&nonce_str=n&notify_url=u&out_trade_no=1&total_fee=9&trade_type=APP&"},
      {{{"appid", "a"}, {"partnerid", "p"}, {"noncestr", "n"}, {"package", "Sign=WXPay"}, {"timestamp", "7"},
        {"prepayid", "w"}, {"sign", "old"}, {"key", "k"}},
       "appid=a&noncestr=n&package=Sign=WXPay&partnerid=p&prepayid=w&timestamp=7&"},
      {{{"a10", "x"}, {"a2", "y"}, {"B", "z"}, {"a", "w"}}, "B=z&a=w&a2=y&a10=x&"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(manager.createMd5Sign(c.entries), WXUtil::md5(c.text + "key=" + kApiKey));
  }
  // The two digests differ in letter case: md5 gives upper-case hex, sha1 lower-case.
  EXPECT_EQ(WXUtil::md5("abc"), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(WXUtil::sha1("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST_F(WechatPayTest, BodyWritesEveryEntryEscapedAndTheSignature) {
  const WechatPayManager manager = Manager();
  const Dictionary request{{"attach", ""}, {"body", "Gems <x> & more"}};
  // The empty attach is written although the signature skips it. The signature is taken over the
  // unescaped values, and escaping applies only to the body.
  EXPECT_EQ(manager.genPackage(request), "<xml>\n<attach></attach>\n<body>Gems &lt;x&gt; &amp; more</body>\n<sign>" +
                                             manager.createMd5Sign(request) + "</sign>\n</xml>");
}

TEST(XMLHelperTest, FlattensElementsKeepingCdataAndSplitText) {
  // Without white space the outer xml element is stored with an empty text, while in the rows with
  // line feeds it is not stored. The character reference 4E2D becomes three UTF-8 bytes, a '>'
  // inside a quoted attribute does not end the tag, an empty element gives an empty entry, and of
  // two equal names the later value wins.
  const struct {
    const char* xml;
    Dictionary dict;
  } cases[] = {
      {"<xml><a>1</a><b>two</b></xml>", {{"a", "1"}, {"b", "two"}, {"xml", ""}}},
      {"<xml>\n<a><![CDATA[SUCCESS]]></a>\n</xml>", {{"a", "SUCCESS"}}},
      {"<xml>\n<a>x &amp; y &#x4E2D;</a>\n</xml>", {{"a", "x & y \xE4\xB8\xAD"}}},
      {"<?xml version=\"1.0\"?><!-- c --><xml>\n<a k='>'>v</a>\n<e/>\n</xml>", {{"a", "v"}, {"e", ""}}},
      {"<root><nl>\n</nl><a>1</a><a>2</a></root>", {{"a", "2"}}},  // lone LF and "root" are not stored
      {"<xml>\n<a>1</a>\n<b>2</c></xml>", {{"a", "1"}}},          // a fault keeps what came before
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    // A new helper for each row, so no entries carry over from the last one.
    XMLHelper helper;
    helper.startParse(Bytes(c.xml));
    EXPECT_EQ(helper.getDict(), c.dict);
  }
}

TEST_F(WechatPayTest, PaymentReachesTheSdkWithAndWithoutCdataReplies) {
  std::vector<std::string> orderNumbers;
  for (bool cdata : {false, true}) {
    SCOPED_TRACE(cdata ? "CDATA" : "plain");
    // Cleared in each round, so that exactly one sent request is expected both times.
    platform::WXApi::Reset();
    SetReply(Reply(Success(), cdata));
    // Taken before the payment. Together with the time read afterwards it brackets the request's
    // timestamp, with equality allowed because both count whole seconds.
    const std::time_t before = std::time(nullptr);
    // The payment runs to its end inside this call, so the server's records and the SDK's request
    // can be read straight after it.
    WXApiRequestHandler::wxPayWithOrderName("Gems & <more>", "600", "", settings_);
    {
      std::lock_guard lock(mutex_);
      EXPECT_TRUE(requestSignatureOk_);
      EXPECT_EQ(received_["body"], "Gems & <more>");
      EXPECT_EQ(received_["total_fee"], "600");
      EXPECT_EQ(received_["trade_type"], "APP");
      EXPECT_EQ(received_["notify_url"], "https://merchant.example/notify");
      EXPECT_TRUE(received_.count("attach"));
      EXPECT_EQ(received_["nonce_str"].size(), 32u);
      orderNumbers.push_back(received_["out_trade_no"]);
      // The key goes into the digest only and must never appear as an element of the request.
      EXPECT_FALSE(received_.count("key"));
      EXPECT_EQ(contentType_, "text/xml");
      EXPECT_EQ(charset_, "UTF-8");
    }
    EXPECT_EQ(platform::WXApi::RegisteredApps(), std::vector<std::string>{"wxAPP"});
    const auto sent = platform::WXApi::SentRequests();
    ASSERT_EQ(sent.size(), 1u);
    const platform::PayReq& pay = sent[0];
    EXPECT_EQ(pay.openID, "wxAPP");
    EXPECT_EQ(pay.partnerId, "1900");
    EXPECT_EQ(pay.prepayId, "wx4242");
    EXPECT_EQ(pay.package, "Sign=WXPay");
    EXPECT_GE(pay.timeStamp, static_cast<std::uint32_t>(before));
    EXPECT_LE(pay.timeStamp, static_cast<std::uint32_t>(std::time(nullptr)));
    EXPECT_TRUE(std::regex_match(pay.nonceStr, std::regex("[0-9A-F]{32}")));
    // The expected text is built by hand from the request that was sent, with the names in sorted
    // order and the key last. It has a nonce and timestamp of its own, so this is a second
    // signature and not the one of the order request.
    const std::string signedText = "appid=wxAPP&noncestr=" + pay.nonceStr + "&package=Sign=WXPay&partnerid=1900" +
                                   "&prepayid=wx4242&timestamp=" + std::to_string(pay.timeStamp) + "&key=" + kApiKey;
    EXPECT_EQ(pay.sign, WXUtil::md5(signedText));
  }
  // Two payments within a second still get order numbers of their own.
  ASSERT_EQ(orderNumbers.size(), 2u);
  EXPECT_NE(orderNumbers[0], orderNumbers[1]);
  // Ten decimal digits followed by eight lower-case hex digits, 18 characters in all.
  EXPECT_TRUE(std::regex_match(orderNumbers[0], std::regex("[0-9]{10}[0-9a-f]{8}")));
}

TEST_F(WechatPayTest, FailedRepliesStartNoPaymentAndSetTheirCode) {
  Dictionary badReturn = Success();
  badReturn["return_code"] = "FAIL";
  Dictionary badResult = Success();
  badResult["result_code"] = "FAIL";
  // The wrong signature keeps the right shape, 32 zeros, so it fails on its value. "busy" yields
  // no entries, so the return code is missing and counts as failed. A refused result code leaves
  // the error code at 0, so 0 alone does not mean that a payment was prepared.
  const struct {
    const char* name;
    std::string reply;
    std::int64_t code;
  } cases[] = {
      {"return code", Reply(badReturn, false), WechatPayManager::kReturnCodeFailed},
      {"no sign", Reply(Success(), false, false), WechatPayManager::kSignatureMismatch},
      {"wrong sign", std::regex_replace(Reply(Success(), false), std::regex("<sign>[0-9A-F]+"), "<sign>" + std::string(32, '0')),
       WechatPayManager::kSignatureMismatch},
      {"result code", Reply(badResult, true), 0},
      {"not xml", "busy", WechatPayManager::kReturnCodeFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetReply(c.reply);
    // A new manager for each row, so an error code cannot be left over from the row before.
    WechatPayManager manager = Manager();
    EXPECT_FALSE(manager.getPrepayWithOrderName("Gems", "600", "a"));
    EXPECT_EQ(manager.lastErrCode(), c.code);
    WXApiRequestHandler::wxPayWithOrderName("Gems", "600", "a", settings_);
  }
  // Checked once after the loop: the handler was also run with every bad reply, and none of them
  // led to a request to the SDK.
  EXPECT_TRUE(platform::WXApi::SentRequests().empty());

  // No service at all: an empty reply.
  const app::AppConfig closed = Settings(folder_, "http://127.0.0.1:1/pay/unifiedorder");
  // Nothing is expected to answer at the closed port. The empty reply is treated like an
  // unreadable one and gives the same code.
  WechatPayManager manager("wxAPP", "1900", kApiKey, closed);
  EXPECT_FALSE(manager.getPrepayWithOrderName("Gems", "600", "a"));
  EXPECT_EQ(manager.lastErrCode(), WechatPayManager::kReturnCodeFailed);
}

}  // namespace
}  // namespace moon::sdk
