/*
 * Throws the wrong-kind error outside the header, so the Field template needs no exception
 * include.
 */
#include "engine/scene/SerializedField.h"

#include "core/Exception.h"

namespace moon::engine::detail {

void ThrowWrongFieldKind(const std::string& field) {
  throw core::ArgumentError("a value of the wrong kind for field '" + field + "'");
}

}  // namespace moon::engine::detail
