// StringConstants as scripts see it: the constants and the four texts. The
// key material is deliberately not bound.
#include "app/bindings/AppBindings.h"

#include <string>

#include "app/StringConstants.h"
#include "bindings/Binding.h"

namespace moon::app {

void BindStringConstants(lua::Registrar& registrar) {
  bindings::StaticLibBinder lib(registrar, "StringConstants");
  lib.Property<&StringConstants::GetA>("GetA")
      .Property<&StringConstants::GetB>("GetB")
      .Property<&StringConstants::GetC>("GetC")
      .Property<&StringConstants::GetD>("GetD");
  for (std::size_t i = 0; i < StringConstants::kNumbers.size(); ++i)
    lib.Constant(("Number" + std::to_string(i + 1)).c_str(), static_cast<double>(StringConstants::kNumbers[i]));
}

}  // namespace moon::app
