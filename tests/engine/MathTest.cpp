/*
 * Compares the math types with known values, or with a second way of computing the same result, to
 * fix their conventions: left-handed axes with y up, angles in degrees, and the rightmost factor
 * of a product applied first. Degenerate input such as a zero vector, a singular matrix or an
 * unnamed layer has a defined result that is pinned here too. Two helpers carry the tolerant
 * comparisons, one by component and one by rotation. Where EXPECT_EQ is used on vectors it goes
 * through their own operator==, which has a small tolerance itself.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/Exception.h"
#include "engine/math/Bounds.h"
#include "engine/math/Color.h"
#include "engine/math/LayerMask.h"
#include "engine/math/Mathf.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Ray.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"
#include "engine/math/Vector4.h"

using namespace moon::engine;

namespace {

// The tolerance is absolute and applies to each component alone, so callers with larger numbers,
// such as angles in degrees, pass a wider one.
void ExpectNear(const Vector3& expected, const Vector3& actual, float eps = 1e-4f) {
  EXPECT_NEAR(expected.x, actual.x, eps);
  EXPECT_NEAR(expected.y, actual.y, eps);
  EXPECT_NEAR(expected.z, actual.z, eps);
}

// A quaternion and its negative are the same rotation, so the dot product may be 1 or -1 and only
// its size counts. The dot is the cosine of half the angle between them, so a slack of 1e-5 lets
// through a difference of about half a degree.
void ExpectSameRotation(const Quaternion& expected, const Quaternion& actual) {
  EXPECT_NEAR(std::fabs(Quaternion::Dot(expected, actual)), 1.0f, 1e-5f)
      << "expected (" << expected.x << ", " << expected.y << ", " << expected.z << ", " << expected.w
      << ") got (" << actual.x << ", " << actual.y << ", " << actual.z << ", " << actual.w << ")";
}

}  // namespace

TEST(Vector3Test, EqualityUsesTheSquaredDistanceThreshold) {
  Vector3 a(1, 2, 3);
  EXPECT_TRUE(a == Vector3(1, 2, 3.000005f));   // distance^2 = 2.5e-11
  EXPECT_FALSE(a == Vector3(1, 2, 3.00002f));   // distance^2 = 4e-10
  EXPECT_TRUE(a != Vector3(1.001f, 2, 3));
}

// A length of 0.000009 counts as having no direction, so the result is zero; dividing by the
// length would have given a unit vector.
TEST(Vector3Test, NormalisingATinyVectorGivesZero) {
  EXPECT_EQ(Vector3::zero(), Vector3(0.000009f, 0, 0).normalized());
  ExpectNear({0.6f, 0.8f, 0}, Vector3(3, 4, 0).normalized());
  EXPECT_FLOAT_EQ(5.0f, Vector3(3, 4, 0).magnitude());
}

TEST(Vector3Test, ProductsAnglesAndProjections) {
  EXPECT_EQ(Vector3::forward(), Vector3::Cross(Vector3::right(), Vector3::up()));
  EXPECT_FLOAT_EQ(32.0f, Vector3::Dot({1, 2, 3}, {4, 5, 6}));
  EXPECT_NEAR(90.0f, Vector3::Angle(Vector3::right(), Vector3::up()), 1e-4f);
  // Cross(up, right) is (0, 0, -1), which points against the given axis, and that makes the sign
  // negative.
  EXPECT_NEAR(-90.0f, Vector3::SignedAngle(Vector3::up(), Vector3::right(), Vector3::forward()), 1e-4f);
  // A zero vector has no direction; the angle is defined as 0 where a plain division by the
  // lengths would give NaN.
  EXPECT_FLOAT_EQ(0.0f, Vector3::Angle(Vector3::zero(), Vector3::up()));
  // Only the direction of the second vector matters: dot 10 over squared length 25, times 5, is 2.
  ExpectNear({2, 0, 0}, Vector3::Project({2, 3, 0}, {5, 0, 0}));
  ExpectNear({0, 3, 4}, Vector3::ProjectOnPlane({2, 3, 4}, {1, 0, 0}));
  // The dot with the normal is -1, so subtracting twice that along the normal turns y from -1 into
  // 1.
  ExpectNear({1, 1, 0}, Vector3::Reflect({1, -1, 0}, Vector3::up()));
  ExpectNear({1, 0, 0}, Vector3::MoveTowards({0, 0, 0}, {10, 0, 0}, 1));
  // Only 0.5 is left and the step is 1, so the result stops at the target and does not overshoot
  // to 10.5.
  ExpectNear({10, 0, 0}, Vector3::MoveTowards({9.5f, 0, 0}, {10, 0, 0}, 1));
  ExpectNear({5, 0, 0}, Vector3::Lerp({0, 0, 0}, {10, 0, 0}, 0.5f));
  // Lerp clamps t to 1 and ends at 10, while LerpUnclamped below carries on to 20.
  ExpectNear({10, 0, 0}, Vector3::Lerp({0, 0, 0}, {10, 0, 0}, 2.0f));
  ExpectNear({20, 0, 0}, Vector3::LerpUnclamped({0, 0, 0}, {10, 0, 0}, 2.0f));
  ExpectNear({0, 3, 0}, Vector3::ClampMagnitude({0, 10, 0}, 3));
  EXPECT_THROW(Vector3()[3], moon::core::ArgumentOutOfRangeError);
}

TEST(Vector2And4Test, BasicsMatchVector3) {
  EXPECT_EQ(Vector2(0.6f, 0.8f), Vector2(3, 4).normalized());
  EXPECT_NEAR(90.0f, Vector2::Angle({1, 0}, {0, 1}), 1e-4f);
  EXPECT_NEAR(-90.0f, Vector2::SignedAngle({0, 1}, {1, 0}), 1e-4f);
  // The conversion is implicit and fills z with 0; likewise a Vector4 made from a Vector3 gets w =
  // 0.
  Vector3 widened = Vector2(1, 2);
  EXPECT_EQ(Vector3(1, 2, 0), widened);
  EXPECT_EQ(Vector4(1, 2, 3, 0), Vector4(Vector3(1, 2, 3)));
  EXPECT_FLOAT_EQ(2.0f, Vector4(1, 1, 1, 1).magnitude());
  EXPECT_EQ(Vector4::zero(), Vector4(0, 0, 0, 0.000001f).normalized());
}

TEST(QuaternionTest, EulerFollowsZThenXThenY) {
  // y-rotation of 90 degrees turns forward into right (left-handed, y up).
  ExpectNear(Vector3::right(), Quaternion::Euler(0, 90, 0) * Vector3::forward());
  // x-rotation of 90 degrees turns forward into down.
  ExpectNear(Vector3::down(), Quaternion::Euler(90, 0, 0) * Vector3::forward());
  // z-rotation of 90 degrees turns right into up.
  ExpectNear(Vector3::up(), Quaternion::Euler(0, 0, 90) * Vector3::right());
  // Combined: z first, then x, then y.
  Quaternion combined = Quaternion::Euler(30, 60, 45);
  // The rightmost factor acts first: 45 degrees about z, then 30 about x, then 60 about y.
  Quaternion composed = Quaternion::AngleAxis(60, Vector3::up()) * Quaternion::AngleAxis(30, Vector3::right()) *
                        Quaternion::AngleAxis(45, Vector3::forward());
  ExpectSameRotation(composed, combined);
}

// Angles come back unchanged only if x lies within 90 degrees of zero, as in these cases (350
// stands for -10). Past that range a different triple describes the same rotation.
TEST(QuaternionTest, EulerAnglesRoundTripIntoZeroTo360) {
  const Vector3 cases[] = {{30, 60, 45}, {10, 200, 300}, {350, 5, 90}, {0, 0, 0}, {80, 270, 10}};
  for (const Vector3& e : cases) {
    Vector3 back = Quaternion::Euler(e).eulerAngles();
    for (int i = 0; i < 3; ++i) {
      EXPECT_GE(back[i], 0.0f);
      EXPECT_LT(back[i], 360.0f);
    }
    ExpectSameRotation(Quaternion::Euler(e), Quaternion::Euler(back));
    // Compared as plain numbers, so a 0 read back as 359.999 would fail here although the rotation
    // is the same.
    ExpectNear(e, back, 2e-3f);
  }
  // -90 about x reads back as 270.
  ExpectNear({270, 0, 0}, Quaternion::Euler(-90, 0, 0).eulerAngles(), 2e-3f);
  // Gimbal lock keeps the rotation even though the angles change.
  Quaternion locked = Quaternion::Euler(90, 30, 20);
  ExpectSameRotation(locked, Quaternion::Euler(locked.eulerAngles()));
}

TEST(QuaternionTest, LookRotationInverseSlerpAndEquality) {
  Quaternion look = Quaternion::LookRotation(Vector3::right());
  ExpectNear(Vector3::right(), look * Vector3::forward());
  ExpectNear(Vector3::up(), look * Vector3::up());
  Quaternion tilted = Quaternion::LookRotation({0, 1, 1}, Vector3::up());
  ExpectNear(Vector3(0, 1, 1).normalized(), tilted * Vector3::forward());
  // No direction to look along gives the identity.
  EXPECT_EQ(Quaternion::identity(), Quaternion::LookRotation(Vector3::zero()));
  // Looking straight up leaves the sideways axis undefined when up is also the hint, so only the
  // forward direction is checked.
  ExpectNear(Vector3::up(), Quaternion::LookRotation(Vector3::up()) * Vector3::forward());

  Quaternion q = Quaternion::Euler(10, 20, 30);
  ExpectSameRotation(Quaternion::identity(), q * Quaternion::Inverse(q));
  // The same rotation with the opposite sign: == follows the engine and says
  // no, while the angle between them is zero.
  EXPECT_FALSE(q == Quaternion(-q.x, -q.y, -q.z, -q.w));
  // The angle ignores the sign of the dot product, in contrast to == above.
  EXPECT_FLOAT_EQ(0.0f, Quaternion::Angle(q, Quaternion(-q.x, -q.y, -q.z, -q.w)));

  Quaternion half = Quaternion::Slerp(Quaternion::identity(), Quaternion::Euler(0, 90, 0), 0.5f);
  ExpectSameRotation(Quaternion::Euler(0, 45, 0), half);
  EXPECT_NEAR(90.0f, Quaternion::Angle(Quaternion::identity(), Quaternion::Euler(0, 90, 0)), 1e-3f);
  ExpectNear({0, 1, 0}, Quaternion::FromToRotation({1, 0, 0}, {0, 1, 0}) * Vector3(1, 0, 0));
  // For opposite vectors the cross product is zero and gives no axis. Many half turns would do, so
  // the check is on where the vector lands.
  ExpectNear({-1, 0, 0}, Quaternion::FromToRotation({1, 0, 0}, {-1, 0, 0}) * Vector3(1, 0, 0));
  Quaternion toward = Quaternion::RotateTowards(Quaternion::identity(), Quaternion::Euler(0, 90, 0), 30);
  EXPECT_NEAR(30.0f, Quaternion::Angle(Quaternion::identity(), toward), 1e-3f);

  float angle;
  Vector3 axis;
  // The axis has length 2 on the way in and must come back with length 1, the angle unaffected.
  Quaternion::AngleAxis(120, {0, 0, 2}).ToAngleAxis(angle, axis);
  EXPECT_NEAR(120.0f, angle, 1e-3f);
  ExpectNear(Vector3::forward(), axis);
}

// A point is scaled, then rotated, then moved. MultiplyVector leaves out the move, which is why
// its expected value has no t.
TEST(Matrix4x4Test, TrsMatchesQuaternionAndScale) {
  Vector3 t(1, 2, 3);
  Quaternion r = Quaternion::Euler(20, 40, 60);
  Vector3 s(2, 3, 4);
  Matrix4x4 m = Matrix4x4::TRS(t, r, s);
  Vector3 p(0.5f, -1, 2);
  ExpectNear(t + r * Vector3::Scale(s, p), m.MultiplyPoint3x4(p));
  ExpectNear(t + r * Vector3::Scale(s, p), m.MultiplyPoint(p));
  ExpectNear(r * Vector3::Scale(s, p), m.MultiplyVector(p));
  EXPECT_EQ(m, Matrix4x4::Translate(t) * Matrix4x4::Rotate(r) * Matrix4x4::Scale(s));
  // A rotation has determinant 1 and a translation adds nothing, leaving 2 * 3 * 4 = 24.
  EXPECT_NEAR(24.0f, m.determinant(), 1e-3f);
  EXPECT_FLOAT_EQ(1.0f, m(0, 3));  // translation sits in the last column
  EXPECT_EQ(Vector4(1, 2, 3, 1), m.GetColumn(3));
}

TEST(Matrix4x4Test, InverseUndoesTheTransform) {
  Matrix4x4 m = Matrix4x4::TRS({5, -2, 7}, Quaternion::Euler(33, 71, 12), {1.5f, 0.5f, 3});
  Matrix4x4 inv = m.inverse();
  EXPECT_TRUE((m * inv).isIdentity());
  EXPECT_TRUE((inv * m).isIdentity());
  Vector3 p(3, 4, 5);
  ExpectNear(p, inv.MultiplyPoint3x4(m.MultiplyPoint3x4(p)));
  // A zero scale on y makes the matrix singular; the inverse is then the zero matrix, not
  // infinities.
  EXPECT_EQ(Matrix4x4::zero(), Matrix4x4::Scale({1, 0, 1}).inverse());
  // A general (projective) matrix too.
  Matrix4x4 g;
  // Whether these are read by rows or by columns, the bottom row is not 0, 0, 0, 1, so an inverse
  // that assumed an affine matrix would fail.
  const float values[16] = {2, 0, 1, 0.5f, 1, 3, 0, 0, 0, 1, 4, 0.25f, 1, 2, 3, 1};
  for (int i = 0; i < 16; ++i) g.m[i] = values[i];
  EXPECT_TRUE((g * g.inverse()).isIdentity());
  EXPECT_EQ(g, g.transpose().transpose());
  EXPECT_FLOAT_EQ(g(1, 0), g.transpose()(0, 1));
}

TEST(BoundsAndRayTest, GeometryQueries) {
  // The second argument is the full size, so the extents are half of it.
  Bounds b({0, 0, 0}, {2, 4, 6});
  EXPECT_EQ(Vector3(1, 2, 3), b.extents);
  EXPECT_EQ(Vector3(-1, -2, -3), b.min());
  // A corner counts as inside.
  EXPECT_TRUE(b.Contains({1, 2, 3}));
  EXPECT_FALSE(b.Contains({1.1f, 0, 0}));
  // Only the x maximum moves, from 1 to 3, so the centre shifts to x = 1 and the x size becomes 4.
  b.Encapsulate(Vector3(3, 0, 0));
  EXPECT_EQ(Vector3(-1, -2, -3), b.min());
  EXPECT_EQ(Vector3(3, 2, 3), b.max());
  EXPECT_EQ(Vector3(1, 0, 0), b.center);
  // The amount is added to the full size, 1 on each side: (4, 4, 6) becomes (6, 6, 8).
  b.Expand(2);
  EXPECT_EQ(Vector3(6, 6, 8), b.size());
  // The boxes share just the face x = 1, and touching counts as intersecting.
  EXPECT_TRUE(Bounds({0, 0, 0}, {2, 2, 2}).Intersects(Bounds({1.5f, 0, 0}, {1, 1, 1})));
  EXPECT_FALSE(Bounds({0, 0, 0}, {2, 2, 2}).Intersects(Bounds({3, 0, 0}, {1, 1, 1})));
  EXPECT_NEAR(1.0f, Bounds({0, 0, 0}, {2, 2, 2}).SqrDistance({2, 0, 0}), 1e-6f);

  Ray ray({-5, 0, 0}, {10, 0, 0});
  EXPECT_EQ(Vector3::right(), ray.direction);  // normalised
  EXPECT_EQ(Vector3(-3, 0, 0), ray.GetPoint(2));
  float distance = -1;
  Bounds box({0, 0, 0}, {2, 2, 2});
  // From x = -5 to the near face at x = -1 is 4, measured along the unit direction.
  ASSERT_TRUE(box.IntersectRay(ray, distance));
  EXPECT_NEAR(4.0f, distance, 1e-5f);
  EXPECT_FALSE(box.IntersectRay(Ray({-5, 2, 0}, {1, 0, 0})));
  EXPECT_FALSE(box.IntersectRay(Ray({-5, 0, 0}, {-1, 0, 0})));
  // A ray that starts inside hits at distance 0, not at the face where it leaves.
  ASSERT_TRUE(box.IntersectRay(Ray({0, 0, 0}, {0, 1, 0}), distance));
  EXPECT_FLOAT_EQ(0.0f, distance);
}

TEST(MathfTest, RoundingAndAngles) {
  // Halves go to the even neighbour: 2.5 to 2, but 3.5 to 4.
  EXPECT_EQ(2, Mathf::RoundToInt(2.5f));
  EXPECT_EQ(4, Mathf::RoundToInt(3.5f));
  EXPECT_EQ(-2, Mathf::RoundToInt(-2.5f));
  EXPECT_EQ(-3, Mathf::FloorToInt(-2.5f));
  EXPECT_EQ(-2, Mathf::CeilToInt(-2.5f));
  EXPECT_FLOAT_EQ(0.5f, Mathf::Repeat(2.5f, 1.0f));
  EXPECT_FLOAT_EQ(0.5f, Mathf::Repeat(-0.5f, 1.0f));
  // The plain difference of -340 wraps to the short way round, +20, and a quarter of that gives
  // 355 below.
  EXPECT_FLOAT_EQ(20.0f, Mathf::DeltaAngle(350, 10));
  EXPECT_FLOAT_EQ(355.0f, Mathf::LerpAngle(350, 10, 0.25f));
  EXPECT_FLOAT_EQ(0.25f, Mathf::InverseLerp(10, 20, 12.5f));
  // The sum rounds to the next float above 1, so the values differ by one step.
  EXPECT_TRUE(Mathf::Approximately(1.0f, 1.0f + 1e-7f));
  EXPECT_FALSE(Mathf::Approximately(1.0f, 1.0001f));
}

TEST(ColorAndLayerMaskTest, ValuesAndNames) {
  EXPECT_EQ(Color(0.5f, 0.5f, 0.5f, 0.5f), Color::Lerp(Color::black(), Color(1, 1, 1, 0), 0.5f));
  EXPECT_NEAR(0.299f, Color::red().grayscale(), 1e-6f);
  EXPECT_EQ(Color(0.5f, 1, 0, 1), Color(1, 2, 0, 2) * 0.5f);

  EXPECT_EQ("Ignore Raycast", LayerMask::LayerToName(2));
  EXPECT_EQ("", LayerMask::LayerToName(3));
  // Reading a name out of range gives an empty string, while setting one at 32 throws.
  EXPECT_EQ("", LayerMask::LayerToName(40));
  EXPECT_EQ(4, LayerMask::NameToLayer("Water"));
  EXPECT_EQ(-1, LayerMask::NameToLayer("Nope"));
  LayerMask::SetLayerName(8, "Player");
  // The unknown name adds no bit, leaving 256 + 1 = 257.
  EXPECT_EQ((1 << 8) | (1 << 0), LayerMask::GetMask({"Player", "Default", "Unknown"}));
  EXPECT_THROW(LayerMask::SetLayerName(32, "x"), moon::core::ArgumentOutOfRangeError);
  // The number is the raw bits, layers 0 and 2, not layer 5.
  LayerMask mask = 5;
  EXPECT_EQ(5, static_cast<int>(mask));
}
