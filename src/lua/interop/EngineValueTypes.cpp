/*
 * Builds a run-time type for each engine value struct and for the touch phase on first use, and
 * returns the same object from then on, which is what makes comparing types by identity work.
 */
#include "lua/interop/EngineValueTypes.h"

namespace moon::engine {

// The pointer parameter only selects the overload and is never read, so a null pointer will do.
// The struct's name becomes the type's name.
#define MOON_ENGINE_VALUE_TYPE(Type)                                                 \
  const core::TypeInfo& MoonTypeOf(const Type*) {                                   \
    static const auto type = core::TypeInfo::CreateValueType(#Type, "UnityEngine"); \
    return *type;                                                                    \
  }
MOON_ENGINE_VALUE_TYPE(Vector2)
MOON_ENGINE_VALUE_TYPE(Vector3)
MOON_ENGINE_VALUE_TYPE(Vector4)
MOON_ENGINE_VALUE_TYPE(Quaternion)
MOON_ENGINE_VALUE_TYPE(Color)
MOON_ENGINE_VALUE_TYPE(Ray)
MOON_ENGINE_VALUE_TYPE(Rect)
MOON_ENGINE_VALUE_TYPE(Bounds)
MOON_ENGINE_VALUE_TYPE(LayerMask)
MOON_ENGINE_VALUE_TYPE(RaycastHit)
MOON_ENGINE_VALUE_TYPE(Touch)
#undef MOON_ENGINE_VALUE_TYPE

const core::TypeInfo& MoonTypeOf(const TouchPhase*) {
  static const auto type = core::TypeInfo::CreateEnum("TouchPhase", "UnityEngine", core::TypeOf<int>(),
                                                      {{"Began", 0}, {"Moved", 1}, {"Stationary", 2},
                                                       {"Ended", 3}, {"Canceled", 4}});
  return *type;
}

}  // namespace moon::engine
