/*
 * Forwards store calls to the shared StoreKit object, each after EnsureInScene has pointed the
 * store's answers at the message sink and, when there is a current player, put the receiving
 * component in the scene.
 */
#include "sdk/StoreKitBinding.h"

#include "platform/plugin/RuntimePlatform.h"
#include "platform/store/StoreKit.h"
#include "sdk/StoreKitManager.h"

namespace moon::sdk {

bool StoreKitBinding::canMakePayments() {
  // Other platforms get false before the scene or the store is touched.
  if (!platform::IsApplePlatform(platform::CurrentPlatform())) return false;
  StoreKitManager::EnsureInScene();
  return platform::StoreKit::Shared().canMakePayments();
}

void StoreKitBinding::requestProductData(const std::vector<std::string>& productIdentifiers) {
  StoreKitManager::EnsureInScene();
  // The identifiers travel as one text: "a" and "b" become "a,b".
  std::string joined;
  for (const std::string& id : productIdentifiers) {
    if (!joined.empty()) joined += ',';
    joined += id;
  }
  platform::StoreKit::Shared().requestProductData(joined);
}

void StoreKitBinding::purchaseProduct(const std::string& productIdentifier, int quantity) {
  StoreKitManager::EnsureInScene();
  platform::StoreKit::Shared().purchaseProduct(productIdentifier, quantity);
}

}  // namespace moon::sdk
