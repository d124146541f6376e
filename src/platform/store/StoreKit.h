// StoreKit: the stand-in of the platform store behind the StoreKit plug-in
// (its native side and the store itself). It records every call and
// answers as the plug-in's native side does: by a message to the
// "StoreKitManager" game object, named after the event, with the event's
// text (JSON for products and transactions, plain text for errors). The
// messages go through the sink it is given, which delivers them on a later
// frame. A test says what the store answers.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace moon::platform {

class StoreKit {
 public:
  using Sink = std::function<void(std::string object, std::string method, std::string text)>;
  static constexpr const char* kManagerObject = "StoreKitManager";

  struct Call {
    std::string name;      // "canMakePayments", "requestProductData", "purchaseProduct"
    std::string argument;  // the joined identifiers, or "id x quantity"
  };
  struct Product {
    std::string productIdentifier;
    std::string title;
    std::string description;
    std::string price;
    std::string currencyCode;
  };
  // How the store ends the next purchases.
  enum class Outcome { Purchased, Failed, Cancelled };

  static StoreKit& Shared();

  // The native side's operations.
  bool canMakePayments();
  // The identifiers joined by ","; answers with the known products among
  // them, or with the failure a test has set.
  void requestProductData(const std::string& productIdentifiers);
  void purchaseProduct(const std::string& productIdentifier, int quantity);

  // Where the answers go; without a sink they are dropped.
  void SetSink(Sink sink);

  // Test side.
  void SetCanMakePayments(bool canPay);
  void SetProducts(std::vector<Product> products);
  void FailProductRequests(std::string error);  // "" answers with products again
  void SetPurchaseOutcome(Outcome outcome, std::string errorText = {});
  // Sends any of the plug-in's messages, as the store does unprompted.
  void Raise(const std::string& method, const std::string& text);
  std::vector<Call> Calls() const;
  void Reset();

  // The receipt the store issues for a transaction (Base64 of its record).
  static std::string ReceiptFor(const std::string& productIdentifier, const std::string& transactionIdentifier);

 private:
  StoreKit() = default;
  void Send(const std::string& method, const std::string& text);

  mutable std::mutex mutex_;
  Sink sink_;
  std::vector<Call> calls_;
  bool canPay_ = true;
  std::vector<Product> products_;
  std::string productError_;
  Outcome outcome_ = Outcome::Purchased;
  std::string outcomeText_;
  int transactions_ = 0;
};

}  // namespace moon::platform
