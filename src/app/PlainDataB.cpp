/*
 * Describes PlainDataB to the type system as a sealed class under core::Object, built once.
 */
#include "app/PlainDataB.h"

#include "core/TypeInfo.h"

namespace moon::app {

const core::TypeInfo& PlainDataB::StaticType() {
  static const auto type =
      core::TypeInfo::CreateClass("PlainDataB", "", &core::Object::StaticType(), core::TypeFlags::Sealed);
  return *type;
}

}  // namespace moon::app
