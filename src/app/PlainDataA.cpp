/*
 * Describes PlainDataA to the type system as a sealed class under core::Object, built once.
 */
#include "app/PlainDataA.h"

#include "core/TypeInfo.h"

namespace moon::app {

const core::TypeInfo& PlainDataA::StaticType() {
  static const auto type =
      core::TypeInfo::CreateClass("PlainDataA", "", &core::Object::StaticType(), core::TypeFlags::Sealed);
  return *type;
}

}  // namespace moon::app
