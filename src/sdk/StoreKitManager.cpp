/*
 * Turns the store's by-name messages into typed events. EnsureInScene sets the sink and creates
 * the component; the table from Messages then maps a message name to a method, which parses the
 * text where the event has a structured payload and raises the static event. Parsing does not
 * throw on malformed text: lists come out empty and a transaction comes out null.
 */
#include "sdk/StoreKitManager.h"

#include <nlohmann/json.hpp>

#include "core/TypeInfo.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/World.h"
#include "platform/store/StoreKit.h"
#include "sdk/PlatformMessages.h"

namespace moon::sdk {
namespace {

using Json = nlohmann::json;

// A missing member and one of another type both read as empty text, so one odd field does not lose
// the whole record.
std::string Text(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The last argument turns exceptions off: bad text gives a discarded value, which is neither array
// nor object, so the callers' type checks catch it.
Json Parse(const std::string& text) { return Json::parse(text, nullptr, false); }

// The objects of a JSON array, each read by `read`; none for other text.
template <class T, class Read>
std::vector<T> ParseList(const std::string& text, Read read) {
  std::vector<T> items;
  const Json list = Parse(text);
  if (!list.is_array()) return items;
  // Elements that are not objects are skipped: [1, {"title": "A"}] gives one item.
  for (const Json& item : list)
    if (item.is_object()) items.push_back(read(item));
  return items;
}

std::vector<StoreKitProduct> ParseProducts(const std::string& text) {
  return ParseList<StoreKitProduct>(text, [](const Json& item) {
    return StoreKitProduct{Text(item, "productIdentifier"), Text(item, "title"), Text(item, "description"),
                           Text(item, "price"), Text(item, "currencyCode")};
  });
}

std::vector<StoreKitDownload> ParseDownloads(const std::string& text) {
  return ParseList<StoreKitDownload>(text, [](const Json& item) {
    auto progress = item.find("progress");
    return StoreKitDownload{Text(item, "contentIdentifier"), Text(item, "transactionIdentifier"),
                            progress != item.end() && progress->is_number() ? progress->get<double>() : 0.0};
  });
}

}  // namespace

MOON_DEFINE_TYPE(StoreKitManager, "", engine::MonoBehaviour, Sealed)

StoreKitManager::Transaction StoreKitManager::ParseTransaction(const std::string& json) {
  const Json object = Parse(json);
  // The purchase events are still raised with this null, so their handlers must check the pointer
  // before reading it.
  if (!object.is_object()) return nullptr;
  auto transaction = std::make_shared<StoreKitTransaction>();
  transaction->productIdentifier = Text(object, "productIdentifier");
  transaction->transactionIdentifier = Text(object, "transactionIdentifier");
  transaction->base64EncodedTransactionReceipt = Text(object, "base64EncodedTransactionReceipt");
  auto quantity = object.find("quantity");
  // Only a JSON integer counts: 2 is stored as 2, while 2.0, "2" or no member leaves the default
  // 0.
  if (quantity != object.end() && quantity->is_number_integer()) transaction->quantity = quantity->get<int>();
  return transaction;
}

void StoreKitManager::productsReceived(const std::string& text) { productsReceivedEvent.Raise(ParseProducts(text)); }

void StoreKitManager::paymentQueueUpdatedDownloads(const std::string& text) {
  paymentQueueUpdatedDownloadsEvent.Raise(ParseDownloads(text));
}

const engine::MessageHandlers& StoreKitManager::Messages() {
  using M = StoreKitManager;
  // Built once, on the first call. The keys must match the names the native side sends, so
  // renaming a method must leave its key as it is.
  static const engine::MessageHandlers table = engine::MessageHandlers::Of<M>({
      {"productsReceived", &M::productsReceived},
      {"productsRequestDidFail", &M::productsRequestDidFail},
      {"productPurchaseAwaitingConfirmation", &M::productPurchaseAwaitingConfirmation},
      {"productPurchased", &M::productPurchased},
      {"productPurchaseFailed", &M::productPurchaseFailed},
      {"productPurchaseCancelled", &M::productPurchaseCancelled},
      {"restoreCompletedTransactionsFailed", &M::restoreCompletedTransactionsFailed},
      {"restoreCompletedTransactionsFinished", &M::restoreCompletedTransactionsFinished},
      {"transactionUpdated", &M::transactionUpdated},
      {"paymentQueueUpdatedDownloads", &M::paymentQueueUpdatedDownloads},
      {"refreshReceiptSucceeded", &M::refreshReceiptSucceeded},
      {"refreshReceiptFailed", &M::refreshReceiptFailed},
  });
  return table;
}

void StoreKitManager::EnsureInScene() {
  // Set before the player check, so the store has its sink even when no component can be created
  // yet.
  platform::StoreKit::Shared().SetSink(PlatformMessages());
  if (!engine::Player::Current()) return;
  const std::shared_ptr<engine::GameObject> existing = engine::GameObject::Find(kObjectName);
  // This makes repeated calls harmless: StoreKitBinding calls in here before its store requests,
  // and a second component would otherwise be added each time.
  if (existing && existing->GetComponent<StoreKitManager>()) return;
  const std::shared_ptr<engine::GameObject> object = engine::GameObject::Create(kObjectName);
  object->AddComponent<StoreKitManager>();
  engine::World::DontDestroyOnLoad(object);
}

}  // namespace moon::sdk
