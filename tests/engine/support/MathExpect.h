// Component-wise closeness of the engine's vectors and colours in tests.
#pragma once

#include <gtest/gtest.h>

#include "engine/math/Color.h"
#include "engine/math/Vector3.h"

namespace moon::engine::test {

// EXPECT rather than ASSERT, so one call reports each component that is off, not just the first.
inline void ExpectNear(const Vector3& expected, const Vector3& actual, float eps = 1e-4f) {
  EXPECT_NEAR(expected.x, actual.x, eps);
  EXPECT_NEAR(expected.y, actual.y, eps);
  EXPECT_NEAR(expected.z, actual.z, eps);
}

// The tolerance has no default here, so each caller states how exact a colour must be.
inline void ExpectNear(const Color& expected, const Color& actual, float eps) {
  EXPECT_NEAR(expected.r, actual.r, eps);
  EXPECT_NEAR(expected.g, actual.g, eps);
  EXPECT_NEAR(expected.b, actual.b, eps);
  EXPECT_NEAR(expected.a, actual.a, eps);
}

}  // namespace moon::engine::test
