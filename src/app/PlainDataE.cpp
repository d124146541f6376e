/*
 * Describes PlainDataE to the type system as a sealed class under core::Object, built once.
 */
#include "app/PlainDataE.h"

#include "core/TypeInfo.h"

namespace moon::app {

const core::TypeInfo& PlainDataE::StaticType() {
  static const auto type =
      core::TypeInfo::CreateClass("PlainDataE", "", &core::Object::StaticType(), core::TypeFlags::Sealed);
  return *type;
}

}  // namespace moon::app
