/*
 * Maps indexes 0 to 3 to r, g, b and a, and throws for others. The non-const overload returns a
 * reference, so assigning through it changes the colour.
 */
#include "engine/math/Color.h"

#include "core/Exception.h"

namespace moon::engine {

float Color::operator[](int index) const {
  switch (index) {
    case 0: return r;
    case 1: return g;
    case 2: return b;
    case 3: return a;
    default: throw core::ArgumentOutOfRangeError("Invalid Color index!");
  }
}

float& Color::operator[](int index) {
  switch (index) {
    case 0: return r;
    case 1: return g;
    case 2: return b;
    case 3: return a;
    default: throw core::ArgumentOutOfRangeError("Invalid Color index!");
  }
}

}  // namespace moon::engine
