/*
 * Replaces the default wording with another one. The base constructor has already filled the seven
 * texts when this body runs, so the Assign call overwrites them all; the last must keep its {0}
 * for the progress.
 */
#include "app/LoaderTextsVariantA.h"

#include "core/TypeInfo.h"

namespace moon::app {

MOON_DEFINE_TYPE(LoaderTextsVariantA, "", LoaderTexts, Sealed)

LoaderTextsVariantA::LoaderTextsVariantA() {
  Assign("Attention",
         "The version server cannot be reached. Make sure you are online and retry.",
         "This version of the game is out of date. Update it to continue.",
         "The update download failed. Make sure you are online and retry.",
         "Confirm",
         "Setting up game data, please wait...",
         "Downloading updates: {0}");
}

}  // namespace moon::app
