/*
 * Describes PlainDataD to the type system as a sealed class under core::Object, built once.
 */
#include "app/PlainDataD.h"

#include "core/TypeInfo.h"

namespace moon::app {

const core::TypeInfo& PlainDataD::StaticType() {
  static const auto type =
      core::TypeInfo::CreateClass("PlainDataD", "", &core::Object::StaticType(), core::TypeFlags::Sealed);
  return *type;
}

}  // namespace moon::app
