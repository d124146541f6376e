// LoaderTextsVariantB: the loader texts in an alternative wording (same roles).
#pragma once

#include "app/LoaderTexts.h"

namespace moon::app {

class LoaderTextsVariantB final : public LoaderTexts {
  MOON_OBJECT(LoaderTextsVariantB)

 public:
  LoaderTextsVariantB();
};

}  // namespace moon::app
