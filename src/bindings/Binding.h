// The binding declarations a layer writes its binding files with:
// ClassBinder<T> for a class, StaticLibBinder for a static class. Each bound
// class or static library has one file in its layer's bindings/ folder with
// one Bind...(lua::Registrar&) function; a list per layer calls them.
#pragma once

#include "bindings/detail/ClassBinder.h"
#include "bindings/detail/StaticLibBinder.h"
#include "lua/runtime/Registrar.h"
