/*
 * Describes PlainDataC to the type system as a sealed class under core::Object, built once.
 */
#include "app/PlainDataC.h"

#include "core/TypeInfo.h"

namespace moon::app {

const core::TypeInfo& PlainDataC::StaticType() {
  static const auto type =
      core::TypeInfo::CreateClass("PlainDataC", "", &core::Object::StaticType(), core::TypeFlags::Sealed);
  return *type;
}

}  // namespace moon::app
