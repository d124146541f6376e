/*
 * Describes PlainDataF to the type system as a sealed class under core::Object, built once.
 */
#include "app/PlainDataF.h"

#include "core/TypeInfo.h"

namespace moon::app {

const core::TypeInfo& PlainDataF::StaticType() {
  static const auto type =
      core::TypeInfo::CreateClass("PlainDataF", "", &core::Object::StaticType(), core::TypeFlags::Sealed);
  return *type;
}

}  // namespace moon::app
