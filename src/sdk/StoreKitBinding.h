// StoreKitBinding: the StoreKit plug-in's calls into the store. Payments
// exist only on iOS and tvOS (the RuntimePlatform setting).
#pragma once

#include <string>
#include <vector>

namespace moon::sdk {

class StoreKitBinding {
 public:
  StoreKitBinding() = delete;

  static bool canMakePayments();
  static void requestProductData(const std::vector<std::string>& productIdentifiers);
  static void purchaseProduct(const std::string& productIdentifier, int quantity);
};

}  // namespace moon::sdk
