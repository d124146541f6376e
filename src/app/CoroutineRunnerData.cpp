/*
 * Builds the type descriptor on the first StaticType call and returns the same one afterwards.
 */
#include "app/CoroutineRunnerData.h"

#include "core/TypeInfo.h"

namespace moon::app {

const core::TypeInfo& CoroutineRunnerData::StaticType() {
  static const auto type =
      core::TypeInfo::CreateClass("CoroutineRunnerData", "", &core::Object::StaticType(), core::TypeFlags::Sealed);
  return *type;
}

}  // namespace moon::app
