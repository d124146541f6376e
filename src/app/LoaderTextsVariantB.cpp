/*
 * Supplies one more wording through the same Assign call, made after the base constructor has set
 * the defaults. The order of roles and the {0} must stay.
 */
#include "app/LoaderTextsVariantB.h"

#include "core/TypeInfo.h"

namespace moon::app {

MOON_DEFINE_TYPE(LoaderTextsVariantB, "", LoaderTexts, Sealed)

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
