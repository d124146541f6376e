// StoreKitManager: the managed side of the StoreKit plug-in. The plug-in's
// native side sends it one by-name message per store event (named after
// the event); it reads the message's text into the event's payload and
// raises the event. Handlers are added and removed by token.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/MonoBehaviour.h"

namespace moon::sdk {

struct StoreKitTransaction {
  std::string productIdentifier;
  std::string transactionIdentifier;
  std::string base64EncodedTransactionReceipt;
  int quantity = 0;
};

struct StoreKitProduct {
  std::string productIdentifier;
  std::string title;
  std::string description;
  std::string price;
  std::string currencyCode;
};

struct StoreKitDownload {
  std::string contentIdentifier;
  std::string transactionIdentifier;
  double progress = 0;
};

// One event's handlers, called in the order they were added.
template <class Payload>
class StoreKitEvent {
 public:
  using Handler = std::function<void(const Payload&)>;
  int Add(Handler handler) {
    handlers_.emplace(++lastToken_, std::move(handler));
    return lastToken_;
  }
  void Remove(int token) { handlers_.erase(token); }
  std::size_t Count() const { return handlers_.size(); }
  // Handlers added or removed by a handler take effect from the next raise.
  void Raise(const Payload& payload) const {
    const auto handlers = handlers_;
    for (const auto& [token, handler] : handlers) handler(payload);
  }

 private:
  std::map<int, Handler> handlers_;
  int lastToken_ = 0;
};

// The component on the "StoreKitManager" object that the native side
// messages; the events are static, as the plug-in's are.
class StoreKitManager final : public engine::MonoBehaviour {
  MOON_OBJECT(StoreKitManager)
  MOON_MESSAGE_HANDLERS(StoreKitManager)

 public:
  static constexpr const char* kObjectName = "StoreKitManager";
  using Transaction = std::shared_ptr<const StoreKitTransaction>;  // null when the text is not one
  struct None {};

  static inline StoreKitEvent<std::vector<StoreKitProduct>> productsReceivedEvent;
  static inline StoreKitEvent<std::string> productsRequestDidFailEvent;
  static inline StoreKitEvent<Transaction> productPurchaseAwaitingConfirmationEvent;
  static inline StoreKitEvent<Transaction> productPurchasedEvent;
  static inline StoreKitEvent<std::string> productPurchaseFailedEvent;
  static inline StoreKitEvent<std::string> productPurchaseCancelledEvent;
  static inline StoreKitEvent<std::string> restoreCompletedTransactionsFailedEvent;
  static inline StoreKitEvent<None> restoreCompletedTransactionsFinishedEvent;
  static inline StoreKitEvent<Transaction> transactionUpdatedEvent;
  static inline StoreKitEvent<std::vector<StoreKitDownload>> paymentQueueUpdatedDownloadsEvent;
  static inline StoreKitEvent<None> refreshReceiptSucceededEvent;
  static inline StoreKitEvent<std::string> refreshReceiptFailedEvent;

  // Puts the manager in the scene (kept across loads) when it is not
  // there, and points the store's answers at it. Main thread.
  static void EnsureInScene();

  static Transaction ParseTransaction(const std::string& json);

  // The messages, one per event; a handler's error goes back to the
  // message dispatch, which logs it.
  void productsReceived(const std::string& text);
  void productsRequestDidFail(const std::string& text) { productsRequestDidFailEvent.Raise(text); }
  void productPurchaseAwaitingConfirmation(const std::string& text) {
    productPurchaseAwaitingConfirmationEvent.Raise(ParseTransaction(text));
  }
  void productPurchased(const std::string& text) { productPurchasedEvent.Raise(ParseTransaction(text)); }
  void productPurchaseFailed(const std::string& text) { productPurchaseFailedEvent.Raise(text); }
  void productPurchaseCancelled(const std::string& text) { productPurchaseCancelledEvent.Raise(text); }
  void restoreCompletedTransactionsFailed(const std::string& text) { restoreCompletedTransactionsFailedEvent.Raise(text); }
  void restoreCompletedTransactionsFinished() { restoreCompletedTransactionsFinishedEvent.Raise({}); }
  void transactionUpdated(const std::string& text) { transactionUpdatedEvent.Raise(ParseTransaction(text)); }
  void paymentQueueUpdatedDownloads(const std::string& text);
  void refreshReceiptSucceeded() { refreshReceiptSucceededEvent.Raise({}); }
  void refreshReceiptFailed(const std::string& text) { refreshReceiptFailedEvent.Raise(text); }
};

}  // namespace moon::sdk
