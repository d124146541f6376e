// LoaderTextsVariantA: the loader texts in an alternative wording (same roles).
#pragma once

#include "app/LoaderTexts.h"

namespace moon::app {

class LoaderTextsVariantA final : public LoaderTexts {
  MOON_OBJECT(LoaderTextsVariantA)

 public:
  LoaderTextsVariantA();
};

}  // namespace moon::app
