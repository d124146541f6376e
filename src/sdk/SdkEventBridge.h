// SdkEventBridge: the store purchase bridge. It keeps the products the
// scripts sell, subscribes to the store's events when the device can pay,
// buys a product by its 1-based number and hands completed purchases (with
// their receipt) and failed or cancelled ones to the facade's two Lua
// functions. The receipt is the store's claim, not a proof: the game
// server must validate it before granting anything.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/Variant.h"
#include "sdk/StoreKitManager.h"

namespace moon::sdk {

// The facade's view of a bridge.
class ISdkBridge {
 public:
  virtual ~ISdkBridge() = default;
  virtual void Init(std::span<const core::Variant> args) = 0;
  virtual void Invoke(std::span<const core::Variant> args) = 0;
};

class SdkEventBridge final : public ISdkBridge {
 public:
  static SdkEventBridge& Instance();

  // args[0]: the product identifiers (an array of strings, or a Lua table
  // of strings); anything after it is not used. An empty array is an
  // index error. Subscribing again first drops the earlier subscriptions,
  // so a second Init does not deliver each event twice.
  void Init(std::span<const core::Variant> args) override;
  // args[0]: the product's 1-based number (an int32; another kind is a
  // cast error). Before a successful Init it is a null-reference error.
  void Invoke(std::span<const core::Variant> args) override;

  const std::optional<std::vector<std::string>>& productIdentifiers() const { return productIdentifiers_; }
  // Back to the state before the first Init: no products, no subscriptions.
  void ResetForTests();

  void OnProductsReceived(const std::vector<StoreKitProduct>& products);
  void OnProductsRequestDidFail(const std::string& error);
  void OnPurchaseAwaitingConfirmation(const StoreKitManager::Transaction& transaction);
  void OnProductPurchased(const StoreKitManager::Transaction& transaction);
  void OnProductPurchaseFailed(const std::string& error);
  void OnProductPurchaseCancelled(const std::string& error);
  void OnRestoreFailed(const std::string& error);
  void OnRestoreFinished(const StoreKitManager::None&);
  void OnTransactionUpdated(const StoreKitManager::Transaction& transaction);
  void OnDownloadsUpdated(const std::vector<StoreKitDownload>& downloads);

 private:
  SdkEventBridge() = default;
  void Subscribe();
  void Unsubscribe();

  std::optional<std::vector<std::string>> productIdentifiers_;
  std::vector<std::function<void()>> unsubscribe_;
};

}  // namespace moon::sdk
