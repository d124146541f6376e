/*
 * Passes a payment order from optional C++ strings to the C function pay_alipay_with_order. Pay
 * swaps the caller's key for the configured one and goes on to PayWithOrder, which holds a
 * temporary C copy of each text for the length of the call.
 */
#include "sdk/AlipayOrderBridge.h"

#include <openssl/crypto.h>

#include <array>
#include <memory>

#include "app/AppConfig.h"
#include "sdk/native/AlipayRequestHandler.h"

namespace moon::sdk {
namespace {

// One text as the C entry takes it; wiped and freed when it goes.
class CText {
 public:
  explicit CText(const AlipayOrderBridge::Text& text) {
    // A missing text leaves bytes_ null, so get() returns null; an empty text still gets one byte,
    // the terminator.
    if (!text) return;
    size_ = text->size() + 1;
    bytes_ = std::make_unique<char[]>(size_);
    text->copy(bytes_.get(), text->size());
    bytes_[text->size()] = '\0';
  }
  ~CText() {
    // Runs before bytes_ frees its memory. OPENSSL_cleanse is used because a plain memset before a
    // free may be optimized away.
    if (bytes_) OPENSSL_cleanse(bytes_.get(), size_);
  }
  CText(const CText&) = delete;
  CText& operator=(const CText&) = delete;
  const char* get() const { return bytes_.get(); }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
};

}  // namespace

void AlipayOrderBridge::Pay(const Text& partner, const Text& seller, const Text&, const Text& notifyUrl,
                            const Text& outTradeNo, const Text& subject, const Text& body, const Text& totalFee) {
  PayWithOrder(partner, seller, app::AppConfig::Shared().Get(app::AppConfig::kAlipayPrivateKey), notifyUrl,
               outTradeNo, subject, body, totalFee);
}

void AlipayOrderBridge::PayWithOrder(const Text& partner, const Text& seller, const Text& privateKey,
                                     const Text& notifyUrl, const Text& outTradeNo, const Text& subject,
                                     const Text& body, const Text& totalFee) {
  // The array lives until the function returns, so the pointers stay valid throughout the call.
  // Its order must match the argument order below.
  const CText texts[] = {CText(partner), CText(seller),  CText(privateKey), CText(notifyUrl),
                         CText(outTradeNo), CText(subject), CText(body),      CText(totalFee)};
  pay_alipay_with_order(texts[0].get(), texts[1].get(), texts[2].get(), texts[3].get(), texts[4].get(),
                        texts[5].get(), texts[6].get(), texts[7].get());
}

}  // namespace moon::sdk
