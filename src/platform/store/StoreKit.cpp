/*
 * Turns store calls into JSON or plain-text messages, with the answers taken from settings held in
 * one shared object. Each request logs itself and builds its message under the mutex, then leaves
 * that scope and passes the text to Send, which locks again to copy the sink and calls it
 * unlocked. That order matters because the mutex is not recursive. Settings have to be in place
 * before the request they should affect, since the answer is built during the call.
 */
#include "platform/store/StoreKit.h"

#include <cstdio>

#include "core/Base64.h"

namespace moon::platform {
namespace {

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      // Six characters of escape and the terminating zero fit in these eight bytes.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Empty pieces are dropped: "a,,b" gives "a" and "b", and both "" and "," give an empty list.
// Spaces are not trimmed, so they count as part of an identifier.
std::vector<std::string> Split(const std::string& joined) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= joined.size()) {
    const std::size_t comma = joined.find(',', start);
    const std::size_t end = comma == std::string::npos ? joined.size() : comma;
    if (end > start) parts.push_back(joined.substr(start, end - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

}  // namespace

StoreKit& StoreKit::Shared() {
  static StoreKit store;
  return store;
}

std::string StoreKit::ReceiptFor(const std::string& productIdentifier, const std::string& transactionIdentifier) {
  // The receipt depends on nothing but the two identifiers, so a test can compute the expected
  // value itself.
  const std::string record = "{\"product-id\":" + Quoted(productIdentifier) +
                             ",\"transaction-id\":" + Quoted(transactionIdentifier) + "}";
  return core::Base64::Encode({reinterpret_cast<const std::uint8_t*>(record.data()), record.size()});
}

bool StoreKit::canMakePayments() {
  std::lock_guard lock(mutex_);
  calls_.push_back({"canMakePayments", ""});
  return canPay_;
}

void StoreKit::requestProductData(const std::string& productIdentifiers) {
  std::string method;
  std::string text;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back({"requestProductData", productIdentifiers});
    if (!productError_.empty()) {
      method = "productsRequestDidFail";
      text = productError_;
    } else {
      method = "productsReceived";
      text = "[";
      // Products come out in the order requested, not the order they were set. Unknown identifiers
      // are left out, and an identifier asked for twice is listed twice.
      for (const std::string& id : Split(productIdentifiers)) {
        for (const Product& p : products_) {
          if (p.productIdentifier != id) continue;
          // Text longer than the opening bracket means a product is already there and needs a
          // comma after it.
          if (text.size() > 1) text += ',';
          text += "{\"productIdentifier\":" + Quoted(p.productIdentifier) + ",\"title\":" + Quoted(p.title) +
                  ",\"description\":" + Quoted(p.description) + ",\"price\":" + Quoted(p.price) +
                  ",\"currencyCode\":" + Quoted(p.currencyCode) + "}";
        }
      }
      text += "]";
    }
  }
  Send(method, text);
}

void StoreKit::purchaseProduct(const std::string& productIdentifier, int quantity) {
  std::string method;
  std::string text;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back({"purchaseProduct", productIdentifier + " x " + std::to_string(quantity)});
    switch (outcome_) {
      case Outcome::Purchased: {
        // The counter is appended as text, so the first purchase is "10000001" and the tenth
        // "100000010". Failed and cancelled purchases do not use up a number.
        const std::string transaction = "1000000" + std::to_string(++transactions_);
        method = "productPurchased";
        text = "{\"productIdentifier\":" + Quoted(productIdentifier) +
               ",\"transactionIdentifier\":" + Quoted(transaction) +
               ",\"base64EncodedTransactionReceipt\":" + Quoted(ReceiptFor(productIdentifier, transaction)) +
               ",\"quantity\":" + std::to_string(quantity) + "}";
        break;
      }
      case Outcome::Failed:
        method = "productPurchaseFailed";
        text = outcomeText_;
        break;
      case Outcome::Cancelled:
        method = "productPurchaseCancelled";
        text = outcomeText_;
        break;
    }
  }
  Send(method, text);
}

void StoreKit::SetSink(Sink sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

void StoreKit::SetCanMakePayments(bool canPay) {
  std::lock_guard lock(mutex_);
  canPay_ = canPay;
}

void StoreKit::SetProducts(std::vector<Product> products) {
  std::lock_guard lock(mutex_);
  products_ = std::move(products);
}

void StoreKit::FailProductRequests(std::string error) {
  std::lock_guard lock(mutex_);
  productError_ = std::move(error);
}

void StoreKit::SetPurchaseOutcome(Outcome outcome, std::string errorText) {
  std::lock_guard lock(mutex_);
  outcome_ = outcome;
  outcomeText_ = std::move(errorText);
}

void StoreKit::Raise(const std::string& method, const std::string& text) { Send(method, text); }

std::vector<StoreKit::Call> StoreKit::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void StoreKit::Reset() {
  // The sink survives a reset. Transaction numbers start over, so identifiers and receipts can
  // repeat those issued earlier.
  std::lock_guard lock(mutex_);
  calls_.clear();
  canPay_ = true;
  products_.clear();
  productError_.clear();
  outcome_ = Outcome::Purchased;
  outcomeText_.clear();
  transactions_ = 0;
}

void StoreKit::Send(const std::string& method, const std::string& text) {
  Sink sink;
  {
    std::lock_guard lock(mutex_);
    // Copying the sink lets it run unlocked, so it may call back into the store or replace itself.
    sink = sink_;
  }
  if (sink) sink(kManagerObject, method, text);
}

}  // namespace moon::platform
