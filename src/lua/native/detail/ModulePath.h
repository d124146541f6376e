// ModulePath: the dotted path of the module being registered, which class
// and module names are prefixed with.
#pragma once

#include <string>

namespace moon::lua::native {

std::string& CurrentModulePath();
void ResetModulePath();

}  // namespace moon::lua::native
