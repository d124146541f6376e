// FuzzCheck: a property every input must keep; a broken one aborts, so
// libFuzzer keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace moon::fuzz {

inline void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

}  // namespace moon::fuzz
