// StaticLibBinder: the binding declaration of a static class (functions,
// properties, constants and no instances), a static-library table in Lua.
//
//   StaticLibBinder(registrar, "Time").Property<&Time::time>("time")
//       .Property<&Time::timeScale, &Time::SetTimeScale>("timeScale");
#pragma once

#include "bindings/detail/BindingCall.h"
#include "lua/runtime/Registrar.h"

namespace moon::bindings {

// Opens the table on construction and closes it on End() or destruction, so a chained temporary is
// complete at its semicolon. Unlike ClassBinder it records no reflection entries.
class StaticLibBinder {
 public:
  StaticLibBinder(lua::Registrar& registrar, const char* name) : registrar_(registrar) { registrar_.BeginStaticLibs(name); }
  ~StaticLibBinder() { End(); }
  // A copy would carry its own open_ flag and close the same table a second time.
  StaticLibBinder(const StaticLibBinder&) = delete;
  StaticLibBinder& operator=(const StaticLibBinder&) = delete;

  // The flag makes a repeated call, or the destructor after an explicit End(), do nothing.
  void End() {
    if (!open_) return;
    open_ = false;
    registrar_.EndStaticLibs();
  }

  template <auto... Fs>
  StaticLibBinder& Function(const char* name) {
    static_assert(sizeof...(Fs) > 0);
    registrar_.template RegFunction<&LuaFunction<void, Overload<void, Fs, CallKind::Static>...>>(name);
    return *this;
  }

  template <auto G, auto S = nullptr>
  StaticLibBinder& Property(const char* name) {
    registrar_.template RegVar<&LuaGetter<void, G, true>, SetterFunction<void, S, true>()>(name);
    return *this;
  }

  StaticLibBinder& Constant(const char* name, double value) {
    registrar_.RegConstant(name, value);
    return *this;
  }
  // An int argument converts equally well to double and bool and does not compile; write 1.0 or
  // true.
  StaticLibBinder& Constant(const char* name, bool value) {
    registrar_.RegConstantBool(name, value);
    return *this;
  }

 private:
  lua::Registrar& registrar_;
  bool open_ = true;
};

}  // namespace moon::bindings
