// The binding declarations a layer writes its binding files with:
// ClassBinder<T> for a class, StaticLibBinder for a static class. Each bound
// class or static library has one file in its layer's bindings/ folder with
// one Bind...(lua::Registrar&) function; a list per layer calls them.
#pragma once

#include "bindings/detail/ClassBinder.h"
#include "bindings/detail/StaticLibBinder.h"
#include "lua/runtime/Registrar.h"

#include <type_traits>
#include <utility>

namespace moon::bindings {

// Getter and setter of a static variable, for a static property whose
// value is a plain variable rather than a pair of functions.
template <auto* V>
std::remove_pointer_t<decltype(V)> VariableGet() {
  return *V;
}
template <auto* V>
void VariableSet(std::remove_pointer_t<decltype(V)> value) {
  *V = std::move(value);
}

}  // namespace moon::bindings
