// ValueTypeTag: the code the base script's GetLuaValueType gives a Lua value,
// naming the engine value type a table stands for (0: none, a plain table or
// not a table at all). Member names appear in argument-error messages.
#pragma once

#include <cstdint>

namespace moon::lua {

enum class ValueTypeTag : std::int32_t {
  None = 0,
  Vector3 = 1,
  Quaternion = 2,
  Vector2 = 3,
  Color = 4,
  Vector4 = 5,
  Ray = 6,
  Bounds = 7,
  Touch = 8,
  LayerMask = 9,
  RaycastHit = 10,
};

// The member name of a tag code; null for a code no member has.
constexpr const char* ValueTypeTagName(std::int32_t code) {
  constexpr const char* kNames[] = {"None",  "Vector3", "Quaternion", "Vector2", "Color",     "Vector4",
                                    "Ray",   "Bounds",  "Touch",      "LayerMask", "RaycastHit"};
  return code >= 0 && code <= 10 ? kNames[code] : nullptr;
}

}  // namespace moon::lua
