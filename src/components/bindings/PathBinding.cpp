// The path search's result as scripts read it (error, errorLog, vectorPath
// as a table of vectors), the path requester and the tween handle.
#include "bindings/Binding.h"
#include "components/bindings/ComponentsBindings.h"
#include "components/path/Seeker.h"
#include "engine/math/Vector3.h"
#include "lua/interop/LuaGuard.h"
#include "platform/pathfinding/PathSearch.h"
#include "platform/tween/TweenKit.h"

namespace moon::components {
namespace {

using platform::path::Path;

// Turns a null object into an exception, so the readers can use the reference directly. As it
// throws, it must be called inside LuaGuard::Run, as all three readers do.
const Path& SelfPath(lua_State* L) {
  const Path* path = lua::LuaStack::CheckObjectRaw<Path>(L, 1);
  if (!path) throw core::NullReferenceError("the Path read is null");
  return *path;
}

int PathError(lua_State* L) {
  return lua::LuaGuard::Run(L, [L] { return bindings::PushResult(L, SelfPath(L).error); });
}
int PathErrorLog(lua_State* L) {
  return lua::LuaGuard::Run(L, [L] { return bindings::PushResult(L, SelfPath(L).errorLog); });
}
int PathVectorPath(lua_State* L) {
  return lua::LuaGuard::Run(L, [L] {
    std::vector<engine::Vector3> points;
    // Each point is converted from three indexed numbers to a Vector3; a path without points gives
    // an empty list, not an error.
    for (const auto& p : SelfPath(L).vectorPath) points.emplace_back(p[0], p[1], p[2]);
    return bindings::PushResult(L, points);
  });
}

}  // namespace

void BindPath(lua::Registrar& registrar) {
  {
    // The braces bound the binder's life: the three RegVar calls run while it exists, and it is
    // destroyed before the next class is bound.
    bindings::ClassBinder<Path> path(registrar);
    registrar.RegVar<&PathError>("error");
    registrar.RegVar<&PathErrorLog>("errorLog");
    registrar.RegVar<&PathVectorPath>("vectorPath");
  }
  { bindings::ClassBinder<Seeker> seeker(registrar); }
  { bindings::ClassBinder<platform::tween::Tween> tween(registrar); }
}

}  // namespace moon::components
