#include "ModulePath.h"

namespace moon::lua::native {

namespace {
// An owned copy: the module table's ".name" string may be collected or
// replaced by a script while registration is still going on.
std::string currentModulePath;
}  // namespace

std::string& CurrentModulePath() { return currentModulePath; }
void ResetModulePath() { currentModulePath.clear(); }

}  // namespace moon::lua::native
