// EngineValueTypes: the run-time types of the engine's value structs that
// cross into Lua as value-type tables (vectors, quaternion, colour, ray,
// bounds, rect, layer mask, ray-cast hit, touch) and of the touch phase, so the
// stack code can box them and compare types by identity. Declared in the
// engine's namespace, where TypeOf<T>() finds them.
#pragma once

#include "core/TypeInfo.h"
#include "engine/input/Touch.h"
#include "engine/input/TouchPhase.h"
#include "engine/math/Bounds.h"
#include "engine/math/Color.h"
#include "engine/math/LayerMask.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Ray.h"
#include "engine/math/Rect.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"
#include "engine/math/Vector4.h"
#include "engine/physics/RaycastHit.h"

namespace moon::engine {

const core::TypeInfo& MoonTypeOf(const Vector2*);
const core::TypeInfo& MoonTypeOf(const Vector3*);
const core::TypeInfo& MoonTypeOf(const Vector4*);
const core::TypeInfo& MoonTypeOf(const Quaternion*);
const core::TypeInfo& MoonTypeOf(const Color*);
const core::TypeInfo& MoonTypeOf(const Ray*);
const core::TypeInfo& MoonTypeOf(const Rect*);
const core::TypeInfo& MoonTypeOf(const Bounds*);
const core::TypeInfo& MoonTypeOf(const LayerMask*);
const core::TypeInfo& MoonTypeOf(const RaycastHit*);
const core::TypeInfo& MoonTypeOf(const Touch*);
const core::TypeInfo& MoonTypeOf(const TouchPhase*);

}  // namespace moon::engine
