/*
 * Fills the record with the default wording when it is made. A derived record calls Assign again
 * from its own constructor, which runs after this one, and so replaces all seven texts.
 */
#include "app/LoaderTexts.h"

#include "core/TypeInfo.h"

namespace moon::app {

MOON_DEFINE_TYPE(LoaderTexts, "", core::Object)

LoaderTexts::LoaderTexts() {
  Assign("Notice",
         "The game could not check its version. Please check your network connection and try again.",
         "A new version of the game is available. Please install it to keep playing.",
         "The game could not download its update. Please check your network connection and try again.",
         "OK",
         "Preparing game files for the first start...",
         "Updating game resources... {0}");
}

// The arguments go by position, so their order must follow the roles of text1 to text7.
void LoaderTexts::Assign(const char* t1, const char* t2, const char* t3, const char* t4, const char* t5,
                         const char* t6, const char* t7) {
  text1 = t1;
  text2 = t2;
  text3 = t3;
  text4 = t4;
  text5 = t5;
  text6 = t6;
  text7 = t7;
}

}  // namespace moon::app
