// Physics for scripts. The casts answer as the engine's out-parameter form
// does in Lua: `ok, hit = Physics.Raycast(ray, maxDistance, layerMask)`.
#include <cmath>
#include <limits>

#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "lua/interop/LuaGuard.h"

namespace moon::bindings {

namespace {

using engine::Physics;
using engine::QueryTriggerInteraction;
using engine::RaycastHit;
using engine::Vector3;

// Optional arguments from `pos` on: max distance, layer mask, triggers.
struct Limits {
  // These values stand for arguments the script leaves out: no distance limit, the default raycast
  // layers and the global trigger setting.
  float maxDistance = Physics::kInfinity;
  int layerMask = Physics::kDefaultRaycastLayers;
  QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal;
};

// The stack size has to be tested too, because lua_isnil is false for a position past the top. An
// explicit nil counts as not given, so a script can skip one argument and still pass a later one.
bool Given(lua_State* L, int pos) { return ::lua_gettop(L) >= pos && !lua_isnil(L, pos); }

// Each position is read on its own. For Raycast(ray, nil, 8) pos is 2: the nil there keeps the
// infinite distance, the 8 at position 3 becomes the mask, and the missing position 4 keeps
// UseGlobal.
Limits ReadLimits(lua_State* L, int pos, int defaultMask) {
  Limits limits;
  limits.layerMask = defaultMask;
  if (Given(L, pos)) limits.maxDistance = LuaConvert<float>::Check(L, pos);
  if (Given(L, pos + 1)) limits.layerMask = LuaConvert<int>::Check(L, pos + 1);
  if (Given(L, pos + 2)) limits.triggers = LuaConvert<QueryTriggerInteraction>::Check(L, pos + 2);
  return limits;
}

// A Ray at `pos`, or an origin and a direction; the position after it.
int ReadRay(lua_State* L, int pos, Vector3& origin, Vector3& direction) {
  // The number of arguments used varies, so callers must read on from the returned position:
  // starting at 1, a Ray gives 2 and an origin with a direction gives 3.
  if (LuaConvert<engine::Ray>::Is(L, pos)) {
    engine::Ray ray = LuaConvert<engine::Ray>::Check(L, pos);
    origin = ray.origin;
    direction = ray.direction;
    return pos + 1;
  }
  origin = LuaConvert<Vector3>::Check(L, pos);
  direction = LuaConvert<Vector3>::Check(L, pos + 1);
  return pos + 2;
}

// Pushes two results in either case, so a script can always unpack `ok, hit`. On a miss the second
// is nil, and the unfilled hit never reaches Lua.
int PushHit(lua_State* L, bool found, const RaycastHit& hit) {
  ::lua_pushboolean(L, found);
  if (found)
    LuaConvert<RaycastHit>::Push(L, hit);
  else
    ::lua_pushnil(L);
  return 2;
}

int Raycast(lua_State* L) {
  return lua::LuaGuard::Run(L, [L] {
    Vector3 origin, direction;
    int next = ReadRay(L, 1, origin, direction);
    // The limits start where the ray ended, at 2 or 3, which lets one reader serve both call
    // forms.
    Limits limits = ReadLimits(L, next, Physics::kDefaultRaycastLayers);
    RaycastHit hit;
    bool found = Physics::Raycast(origin, direction, &hit, limits.maxDistance, limits.layerMask, limits.triggers);
    return PushHit(L, found, hit);
  });
}

// (ray, radius, ...) or (origin, radius, direction, ...).
int SphereCast(lua_State* L) {
  return lua::LuaGuard::Run(L, [L] {
    Vector3 origin, direction;
    float radius = 0.0f;
    int next = 0;
    // The radius sits in a different place in each form. After a Ray it is argument 2, and next++
    // leaves 3 for the limits. Otherwise it lies between the two vectors, so ReadRay cannot be
    // used, and the limits start at 4.
    if (LuaConvert<engine::Ray>::Is(L, 1)) {
      next = ReadRay(L, 1, origin, direction);
      radius = LuaConvert<float>::Check(L, next++);
    } else {
      origin = LuaConvert<Vector3>::Check(L, 1);
      radius = LuaConvert<float>::Check(L, 2);
      direction = LuaConvert<Vector3>::Check(L, 3);
      next = 4;
    }
    Limits limits = ReadLimits(L, next, Physics::kDefaultRaycastLayers);
    RaycastHit hit;
    bool found =
        Physics::SphereCast(origin, radius, direction, &hit, limits.maxDistance, limits.layerMask, limits.triggers);
    return PushHit(L, found, hit);
  });
}

// An array of hits, 1-based.
int RaycastAll(lua_State* L) {
  // Returns one table, not a flag and a hit. When nothing is hit the table is empty rather than
  // nil, so a script can loop over it without a test.
  return lua::LuaGuard::Run(L, [L] {
    Vector3 origin, direction;
    int next = ReadRay(L, 1, origin, direction);
    Limits limits = ReadLimits(L, next, Physics::kDefaultRaycastLayers);
    auto hits = Physics::RaycastAll(engine::Ray(origin, direction), limits.maxDistance, limits.layerMask,
                                    limits.triggers);
    ::lua_createtable(L, static_cast<int>(hits.size()), 0);
    // Element 0 goes to Lua index 1. After the push the table lies at -2, and lua_rawseti pops the
    // hit, so the table is back on top for the next turn.
    for (size_t i = 0; i < hits.size(); ++i) {
      LuaConvert<RaycastHit>::Push(L, hits[i]);
      ::lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
  });
}

int OverlapSphere(lua_State* L) {
  return lua::LuaGuard::Run(L, [L] {
    Vector3 position = LuaConvert<Vector3>::Check(L, 1);
    float radius = LuaConvert<float>::Check(L, 2);
    // There is no distance here, so the mask is argument 3 and the triggers argument 4, which
    // ReadLimits would read wrongly. The default mask also differs from the casts: all layers, not
    // the default raycast layers.
    int mask = Given(L, 3) ? LuaConvert<int>::Check(L, 3) : Physics::kAllLayers;
    auto triggers = Given(L, 4) ? LuaConvert<QueryTriggerInteraction>::Check(L, 4) : QueryTriggerInteraction::UseGlobal;
    auto colliders = Physics::OverlapSphere(position, radius, mask, triggers);
    ::lua_createtable(L, static_cast<int>(colliders.size()), 0);
    for (size_t i = 0; i < colliders.size(); ++i) {
      LuaConvert<std::shared_ptr<engine::Collider>>::Push(L, colliders[i]);
      ::lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
  });
}

// The two-argument form leaves the ignore flag to the engine's own default, so that default is not
// repeated here.
void IgnoreLayerCollision2(int a, int b) { Physics::IgnoreLayerCollision(a, b); }
void IgnoreLayerCollision3(int a, int b, bool ignore) { Physics::IgnoreLayerCollision(a, b, ignore); }

}  // namespace

void BindPhysics(lua::Registrar& registrar) {
  // The binder is kept in a variable, not used as a temporary, so the library stays open while the
  // functions below are registered directly.
  StaticLibBinder lib(registrar, "Physics");
  lib.Property<&Physics::gravity, &Physics::SetGravity>("gravity")
      .Property<&Physics::queriesHitTriggers, &Physics::SetQueriesHitTriggers>("queriesHitTriggers")
      .Function<&IgnoreLayerCollision2, &IgnoreLayerCollision3>("IgnoreLayerCollision")
      .Function<&Physics::GetIgnoreLayerCollision>("GetIgnoreLayerCollision");
  // Two results, or a table: more than the generated functions give.
  registrar.RegFunction("Raycast", &Raycast);
  registrar.RegFunction("SphereCast", &SphereCast);
  registrar.RegFunction("RaycastAll", &RaycastAll);
  registrar.RegFunction("OverlapSphere", &OverlapSphere);
  // Must come after the last RegFunction, since those calls add to the library that is open at the
  // time.
  lib.End();
}

}  // namespace moon::bindings
