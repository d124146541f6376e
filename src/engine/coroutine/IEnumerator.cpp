#include "engine/coroutine/IEnumerator.h"

#include "core/Exception.h"
#include "core/TypeInfo.h"

namespace moon::engine {

const core::TypeInfo& IEnumerator::StaticType() {
  static const auto type =
      core::TypeInfo::CreateClass("IEnumerator", "System.Collections", &core::Object::StaticType(),
                                  core::TypeFlags::Interface | core::TypeFlags::Abstract);
  return *type;
}

void IEnumerator::Reset() { throw core::NotSupportedError("Specified method is not supported."); }

}  // namespace moon::engine
