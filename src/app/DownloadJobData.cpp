/*
 * Builds the type descriptor on the first StaticType call and returns the same one afterwards.
 */
#include "app/DownloadJobData.h"

#include "core/TypeInfo.h"

namespace moon::app {

const core::TypeInfo& DownloadJobData::StaticType() {
  static const auto type =
      core::TypeInfo::CreateClass("DownloadJobData", "", &core::Object::StaticType(), core::TypeFlags::Sealed);
  return *type;
}

}  // namespace moon::app
