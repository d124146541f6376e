/*
 * Connects StoreKit purchases to the game's scripts. Init checks and stores the product
 * identifiers, attaches a handler to each store event the bridge uses and then requests the
 * product data; Invoke starts a purchase from the stored list. The outcome comes back through the
 * events: a purchase, failure or cancellation goes on to SdkFacade's Lua functions, while the
 * other events are only logged. Each subscription leaves a removal function in unsubscribe_, which
 * is how a later Init or a reset detaches the old handlers.
 */
#include "sdk/SdkEventBridge.h"

#include "core/Array.h"
#include "core/Exception.h"
#include "engine/log/Debug.h"
#include "lua/runtime/LuaTableRef.h"
#include "sdk/SdkFacade.h"
#include "sdk/StoreKitBinding.h"

namespace moon::sdk {
namespace {

// A string array, or a Lua table whose elements are all strings; none for
// anything else.
std::optional<std::vector<std::string>> StringArray(const core::Variant& value) {
  // One element that is not a string rejects the whole table: {"a", 5} gives none. An empty table
  // gives an empty list, which counts as a valid result.
  const std::shared_ptr<core::Object> object = value.AsObject();
  if (auto array = std::dynamic_pointer_cast<core::Array<std::string>>(object)) return array->Items();
  if (auto table = std::dynamic_pointer_cast<lua::LuaTableRef>(object)) {
    std::vector<std::string> ids;
    for (const core::Variant& element : table->ToArray()) {
      if (!element.Is<std::string>()) return std::nullopt;
      ids.push_back(element.Get<std::string>());
    }
    return ids;
  }
  return std::nullopt;
}

// Returns the function that undoes the subscription. It holds the event by reference and the
// handler holds a raw bridge pointer, so both must outlive the subscription.
template <class Payload>
std::function<void()> Subscribe(StoreKitEvent<Payload>& event, SdkEventBridge* bridge,
                                void (SdkEventBridge::*handler)(const Payload&)) {
  const int token = event.Add([bridge, handler](const Payload& payload) { (bridge->*handler)(payload); });
  return [&event, token] { event.Remove(token); };
}

}  // namespace

SdkEventBridge& SdkEventBridge::Instance() {
  static SdkEventBridge bridge;
  return bridge;
}

void SdkEventBridge::Init(std::span<const core::Variant> args) {
  if (args.empty()) throw core::ArgumentOutOfRangeError("SdkEventBridge.Init: no arguments (index 0 is out of range)");
  // Replaces the earlier list even when the new argument is unusable: the list is then none, and
  // Invoke throws until a later Init supplies one.
  productIdentifiers_ = StringArray(args[0]);
  if (!productIdentifiers_) {
    engine::Debug::LogError("SdkEventBridge.Init: the products are not an array of strings");
    return;
  }
  if (!StoreKitBinding::canMakePayments()) {
    engine::Debug::LogError("SdkEventBridge.Init: this device cannot make payments");
    return;
  }
  // Old handlers go first, and the new ones are in place before the request, so its answer cannot
  // arrive unheard.
  Unsubscribe();
  Subscribe();
  StoreKitBinding::requestProductData(*productIdentifiers_);
}

void SdkEventBridge::Invoke(std::span<const core::Variant> args) {
  if (args.empty()) throw core::ArgumentOutOfRangeError("SdkEventBridge.Invoke: no arguments (index 0 is out of range)");
  if (!args[0].Is<std::int32_t>()) throw core::InvalidCastError("SdkEventBridge.Invoke: the product number is not an int32");
  // Widened to 64 bits before the subtraction, so the smallest int32 cannot overflow. With three
  // products, numbers 1 to 3 give indexes 0 to 2; 0 gives -1 and 4 gives 3, and both are only
  // logged.
  const std::int64_t index = static_cast<std::int64_t>(args[0].Get<std::int32_t>()) - 1;
  if (!productIdentifiers_) throw core::NullReferenceError("SdkEventBridge.Invoke: no products (Init has not succeeded)");
  if (index >= 0 && index < static_cast<std::int64_t>(productIdentifiers_->size())) {
    StoreKitBinding::purchaseProduct((*productIdentifiers_)[static_cast<std::size_t>(index)], 1);
  } else {
    engine::Debug::Log("SdkEventBridge.Invoke: no product at index " + std::to_string(index));
  }
}

void SdkEventBridge::ResetForTests() {
  Unsubscribe();
  productIdentifiers_.reset();
}

void SdkEventBridge::Subscribe() {
  using M = StoreKitManager;
  // The sdk:: prefix is needed because the member Subscribe hides the free template of that name.
  // The assignment discards old removal functions without calling them, so Unsubscribe must run
  // first.
  unsubscribe_ = {
      sdk::Subscribe(M::transactionUpdatedEvent, this, &SdkEventBridge::OnTransactionUpdated),
      sdk::Subscribe(M::productPurchaseAwaitingConfirmationEvent, this, &SdkEventBridge::OnPurchaseAwaitingConfirmation),
      sdk::Subscribe(M::productPurchasedEvent, this, &SdkEventBridge::OnProductPurchased),
      sdk::Subscribe(M::productPurchaseCancelledEvent, this, &SdkEventBridge::OnProductPurchaseCancelled),
      sdk::Subscribe(M::productPurchaseFailedEvent, this, &SdkEventBridge::OnProductPurchaseFailed),
      sdk::Subscribe(M::productsReceivedEvent, this, &SdkEventBridge::OnProductsReceived),
      sdk::Subscribe(M::productsRequestDidFailEvent, this, &SdkEventBridge::OnProductsRequestDidFail),
      sdk::Subscribe(M::restoreCompletedTransactionsFailedEvent, this, &SdkEventBridge::OnRestoreFailed),
      sdk::Subscribe(M::restoreCompletedTransactionsFinishedEvent, this, &SdkEventBridge::OnRestoreFinished),
      sdk::Subscribe(M::paymentQueueUpdatedDownloadsEvent, this, &SdkEventBridge::OnDownloadsUpdated),
  };
}

// Clearing the list makes a second call harmless: no token is removed twice.
void SdkEventBridge::Unsubscribe() {
  for (const auto& remove : unsubscribe_) remove();
  unsubscribe_.clear();
}

void SdkEventBridge::OnProductsReceived(const std::vector<StoreKitProduct>& products) {
  engine::Debug::Log("StoreKit products received: " + std::to_string(products.size()));
}

void SdkEventBridge::OnProductsRequestDidFail(const std::string& error) {
  engine::Debug::LogError("StoreKit product request failed: " + error);
}

void SdkEventBridge::OnPurchaseAwaitingConfirmation(const StoreKitManager::Transaction&) {
  engine::Debug::Log("StoreKit purchase awaiting confirmation");
}

void SdkEventBridge::OnProductPurchased(const StoreKitManager::Transaction& transaction) {
  engine::Debug::LogError("StoreKit product purchased");
  // Checked before the transaction, so without function A even an empty transaction is ignored
  // instead of raising an error.
  if (lua::LuaRef::IsNull(SdkFacade::functionA.get())) return;
  if (!transaction) throw core::NullReferenceError("SdkEventBridge.OnProductPurchased: no transaction");
  SdkFacade::CallA(transaction->base64EncodedTransactionReceipt);
}

void SdkEventBridge::OnProductPurchaseFailed(const std::string& error) { SdkFacade::CallB(error); }

// Uses the same Lua function as a failure, so the script can tell the two apart only by the text
// it receives.
void SdkEventBridge::OnProductPurchaseCancelled(const std::string& error) {
  engine::Debug::Log("StoreKit purchase cancelled: " + error);
  SdkFacade::CallB(error);
}

// Restore results stay in the log; neither Lua function is called.
void SdkEventBridge::OnRestoreFailed(const std::string& error) {
  engine::Debug::Log("StoreKit restore failed: " + error);
}

void SdkEventBridge::OnRestoreFinished(const StoreKitManager::None&) { engine::Debug::Log("StoreKit restore finished"); }

void SdkEventBridge::OnTransactionUpdated(const StoreKitManager::Transaction&) {
  engine::Debug::Log("StoreKit transaction updated");
}

void SdkEventBridge::OnDownloadsUpdated(const std::vector<StoreKitDownload>&) {
  engine::Debug::Log("StoreKit downloads updated");
}

}  // namespace moon::sdk
