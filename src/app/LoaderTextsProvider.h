// LoaderTextsProvider: makes the loader-texts record that the update
// manager then keeps and hands out.
#pragma once

#include <memory>

#include "app/LoaderTexts.h"

namespace moon::app {

class LoaderTextsProvider {
 public:
  // A new record with the base texts.
  static std::shared_ptr<LoaderTexts> Create() { return std::make_shared<LoaderTexts>(); }
};

}  // namespace moon::app
