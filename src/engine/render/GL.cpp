/*
 * Keeps one process-wide culling flag, false until it is set.
 */
#include "engine/render/GL.h"

namespace moon::engine {

namespace {
bool invert = false;
}

bool GL::invertCulling() { return invert; }
void GL::SetInvertCulling(bool value) { invert = value; }

}  // namespace moon::engine
