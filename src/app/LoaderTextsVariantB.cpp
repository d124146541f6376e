#include "app/LoaderTextsVariantB.h"

#include "core/TypeInfo.h"

namespace moon::app {

const core::TypeInfo& LoaderTextsVariantB::StaticType() {
  static const auto type = core::TypeInfo::CreateClass("LoaderTextsVariantB", "", &LoaderTexts::StaticType(),
                                                       core::TypeFlags::Sealed);
  return *type;
}

LoaderTextsVariantB::LoaderTextsVariantB() {
  Assign("Information",
         "Unable to verify the game version. Retry once your connection is back.",
         "An update is required before you can play.",
         "Unable to fetch the game update. Retry once your connection is back.",
         "Continue",
         "Unpacking game files...",
         "Update progress: {0}");
}

}  // namespace moon::app
