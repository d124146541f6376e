/*
 * Checks how local position, rotation and scale combine into world values through a parent, how
 * setting a world value is carried back through that parent, and which axes the moving and turning
 * calls use. Make builds the transforms, and the expected vectors are worked out by hand where the
 * angles allow it.
 */
#include <gtest/gtest.h>

#include "engine/support/MathExpect.h"

#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/time/ManualClock.h"

using namespace moon::engine;
using moon::engine::test::ExpectNear;

namespace {

class TransformTest : public ::testing::Test {
 protected:
  // Parents first and sets the local values afterwards, so they are read in the parent's space. A
  // null parent leaves the transform a root.
  std::shared_ptr<Transform> Make(const std::shared_ptr<Transform>& parent, Vector3 position, Vector3 euler,
                                  Vector3 scale) {
    auto t = GameObject::Create("t")->transform();
    if (parent) t->SetParent(parent, false);
    t->SetLocalPosition(position);
    t->SetLocalEulerAngles(euler);
    t->SetLocalScale(scale);
    return t;
  }

  ManualClock clock_;
  // Must stay below clock_, which it is built from: members are initialised in declaration order.
  Player player_{clock_};
};

TEST_F(TransformTest, WorldValuesComposeThroughTheHierarchy) {
  auto root = Make(nullptr, {10, 0, 0}, {0, 90, 0}, {2, 2, 2});
  auto child = Make(root, {0, 0, 1}, {0, 90, 0}, {1, 1, 1});
  // The child's local origin sits one unit along the root's +z (world +x
  // after 90 degrees about y), at twice the length.
  ExpectNear({12, 0, 0}, child->position());
  ExpectNear(Vector3::back(), child->forward());  // 180 degrees about y in all
  ExpectNear(Vector3::left(), child->right());
  ExpectNear({2, 2, 2}, child->lossyScale());
  ExpectNear({0, 180, 0}, child->eulerAngles(), 1e-3f);

  // TransformPoint applies scale, rotation and translation; the inverse undoes it.
  // Child-local +x points along world -x, scaled by the root's 2.
  ExpectNear({10, 0, 0}, child->TransformPoint({1, 0, 0}));
  // Local y 1 doubles to 2, and local z 2 becomes 4 along world -z, both added to the child's
  // position (12, 0, 0).
  ExpectNear({12, 2, -4}, child->TransformPoint({0, 1, 2}));
  ExpectNear({1, 0, 0}, child->InverseTransformPoint({10, 0, 0}));
  ExpectNear({0, 1, 2}, child->InverseTransformPoint({12, 2, -4}));
  // A direction is only rotated and keeps length 1, while the vector below also takes the root's
  // scale of 2.
  ExpectNear({-1, 0, 0}, child->TransformDirection({1, 0, 0}));
  ExpectNear({-2, 0, 0}, child->TransformVector({1, 0, 0}));
  ExpectNear({1, 0, 0}, child->InverseTransformVector({-2, 0, 0}));
  ExpectNear({1, 0, 0}, child->InverseTransformDirection({-1, 0, 0}));

  Matrix4x4 expected = root->localToWorldMatrix() *
                       Matrix4x4::TRS(child->localPosition(), child->localRotation(), child->localScale());
  EXPECT_EQ(expected, child->localToWorldMatrix());
  EXPECT_TRUE((child->localToWorldMatrix() * child->worldToLocalMatrix()).isIdentity());
}

TEST_F(TransformTest, SettingWorldValuesUnderAParent) {
  auto root = Make(nullptr, {1, 2, 3}, {30, 40, 50}, {1, 2, 3});
  auto child = Make(root, {0, 0, 0}, {0, 0, 0}, {1, 1, 1});
  // The parent is turned and unevenly scaled, so a world position stored as a local one would
  // miss.
  child->SetPosition({-4, 5, 6});
  ExpectNear({-4, 5, 6}, child->position());
  Quaternion target = Quaternion::Euler(10, 20, 30);
  child->SetRotation(target);
  // Compared by the angle between them, since q and -q are the same rotation with different
  // components.
  EXPECT_NEAR(0.0f, Quaternion::Angle(target, child->rotation()), 1e-2f);
  ExpectNear(target * Vector3::forward(), child->forward());
}

TEST_F(TransformTest, TranslateRotateAndLookAt) {
  auto t = Make(nullptr, {0, 0, 0}, {0, 90, 0}, {1, 1, 1});
  t->Translate({0, 0, 1});  // along its own forward (+x)
  ExpectNear({1, 0, 0}, t->position());
  t->Translate({0, 0, 1}, Space::World);
  ExpectNear({1, 0, 1}, t->position());

  t->Rotate({90, 0, 0});  // about its own x (world -z): forward goes down
  ExpectNear(Vector3::down(), t->forward());
  t->SetRotation(Quaternion::identity());
  t->Rotate(Vector3::up(), 90, Space::World);
  ExpectNear(Vector3::right(), t->forward());

  // The transform stands at (1, 0, 1) here, so this target is straight overhead, parallel to the
  // usual up vector. Roll is ambiguous there, so only forward is checked. The next target is
  // offset by (3, 0, 4).
  t->LookAt({1, 5, 1});
  ExpectNear(Vector3::up(), t->forward());
  t->LookAt({4, 0, 5});
  ExpectNear(Vector3(3, 0, 4).normalized(), t->forward());
  ExpectNear(Vector3::up(), t->up());
}

}  // namespace
