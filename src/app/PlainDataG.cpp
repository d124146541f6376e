/*
 * Describes PlainDataG to the type system as a sealed class under core::Object, built once.
 */
#include "app/PlainDataG.h"

#include "core/TypeInfo.h"

namespace moon::app {

const core::TypeInfo& PlainDataG::StaticType() {
  static const auto type =
      core::TypeInfo::CreateClass("PlainDataG", "", &core::Object::StaticType(), core::TypeFlags::Sealed);
  return *type;
}

}  // namespace moon::app
