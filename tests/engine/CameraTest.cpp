/*
 * Checks a camera's matrices, its conversions between world, viewport and screen points, its rays,
 * and the spheres a culling group finds in its view, against fixed numbers. Each test begins with
 * a new camera at the origin looking along +z, on a 200 by 100 screen. With a 90 degree field of
 * view, the view at distance d reaches d up and down and 2d to each side, and many expected values
 * follow from that. Within a test the changes add up, so later expectations depend on earlier
 * setters. The player is never stepped, so a setter has to show its effect at once.
 */
#include <gtest/gtest.h>

#include "engine/support/MathExpect.h"

#include "core/Exception.h"
#include "engine/render/Camera.h"
#include "engine/render/CullingGroup.h"
#include "engine/render/RenderTexture.h"
#include "engine/runtime/Player.h"
#include "engine/runtime/Screen.h"
#include "engine/scene/GameObject.h"
#include "engine/time/ManualClock.h"

using namespace moon::engine;
using moon::engine::test::ExpectNear;

namespace {

class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The resolution is what gives the camera its aspect of 2, since it has no target texture yet.
    Screen::SetResolution(200, 100, false);
    go_ = GameObject::Create("cam");
    cam_ = go_->AddComponent<Camera>();
    cam_->SetFieldOfView(90);
    cam_->SetNearClipPlane(1);
    cam_->SetFarClipPlane(101);
  }

  ManualClock clock_;
  // Constructed from clock_, so it has to stay declared after it.
  Player player_{clock_};
  std::shared_ptr<GameObject> go_;
  std::shared_ptr<Camera> cam_;
};

TEST_F(CameraTest, MatricesFollowTheSettings) {
  EXPECT_FLOAT_EQ(cam_->aspect(), 2.0f);
  Matrix4x4 p = cam_->projectionMatrix();
  // The tangent of half the field of view is 1, so the y scale is 1 and the x scale 1 / aspect =
  // 0.5. With planes at 1 and 101 the depth terms are -102 / 100 and -2 * 101 / 100.
  EXPECT_FLOAT_EQ(p(0, 0), 0.5f);
  EXPECT_FLOAT_EQ(p(1, 1), 1.0f);
  EXPECT_FLOAT_EQ(p(2, 2), -1.02f);
  EXPECT_FLOAT_EQ(p(2, 3), -2.02f);
  EXPECT_FLOAT_EQ(p(3, 2), -1.0f);
  EXPECT_FLOAT_EQ(p(3, 3), 0.0f);

  go_->transformRef().SetLocalPosition({0, 0, -10});
  // In front of the camera is -z in camera space.
  ExpectNear(cam_->worldToCameraMatrix().MultiplyPoint({0, 0, 0}), {0, 0, -10});
  ExpectNear(cam_->cameraToWorldMatrix().MultiplyPoint({0, 0, -10}), {0, 0, 0});

  cam_->SetOrthographic(true);
  p = cam_->projectionMatrix();
  // The half height is 5, which no test here sets, so it is the default; times the aspect it gives
  // a half width of 10. Depth is now linear: -2 / 100.
  EXPECT_FLOAT_EQ(p(0, 0), 1.0f / 10);
  EXPECT_FLOAT_EQ(p(1, 1), 1.0f / 5);
  EXPECT_FLOAT_EQ(p(2, 2), -0.02f);
  EXPECT_FLOAT_EQ(p(3, 3), 1.0f);

  // A target texture gives the aspect and the pixel size.
  auto rt = std::make_shared<RenderTexture>(64, 64, 16);
  cam_->SetTargetTexture(rt);
  EXPECT_EQ(cam_->pixelWidth(), 64);
  EXPECT_FLOAT_EQ(cam_->aspect(), 1.0f);
  cam_->SetRect(Rect(0.5f, 0, 0.75f, 0.5f));  // clipped to the target
  // The rect runs from 0.5 to 1.25 across and is cut at 1, which leaves half of the 64 pixels in
  // width.
  EXPECT_EQ(cam_->pixelRect(), Rect(32, 0, 32, 32));
}

TEST_F(CameraTest, PointConversionsInPerspective) {
  ExpectNear(cam_->WorldToViewportPoint({0, 0, 10}), {0.5f, 0.5f, 10});
  // At distance 10 the view reaches 20 sideways and 10 up, so x is 0.5 + 0.5 * 10 / 20 and y is
  // 0.5 + 0.5 * 5 / 10. The z returned is the distance in front of the camera, not a depth buffer
  // value.
  ExpectNear(cam_->WorldToViewportPoint({10, 5, 10}), {0.75f, 0.75f, 10});
  ExpectNear(cam_->WorldToScreenPoint({10, 5, 10}), {150, 75, 10});
  ExpectNear(cam_->WorldToScreenPoint({-20, -10, 10}), {0, 0, 10});
  ExpectNear(cam_->ScreenToWorldPoint({150, 75, 10}), {10, 5, 10});
  // The left top corner at distance 4, where the view reaches 8 sideways and 4 up.
  ExpectNear(cam_->ViewportToWorldPoint({0, 1, 4}), {-8, 4, 4});
  ExpectNear(cam_->ScreenToViewportPoint({50, 25, 3}), {0.25f, 0.25f, 3});
  ExpectNear(cam_->ViewportToScreenPoint({0.25f, 0.25f, 3}), {50, 25, 3});

  // Turned to look down +x from (5, 0, 0): its right is -z.
  go_->transformRef().SetLocalPosition({5, 0, 0});
  go_->transformRef().SetLocalRotation(Quaternion::Euler(0, 90, 0));
  ExpectNear(cam_->WorldToViewportPoint({15, 0, 0}), {0.5f, 0.5f, 10});
  ExpectNear(cam_->WorldToViewportPoint({15, 0, -10}), {0.75f, 0.5f, 10});
  ExpectNear(cam_->ViewportToWorldPoint({0.75f, 0.5f, 10}), {15, 0, -10});
}

TEST_F(CameraTest, RaysStartOnTheNearPlane) {
  Ray centre = cam_->ScreenPointToRay({100, 50, 0});
  ExpectNear(centre.origin, {0, 0, 1});
  ExpectNear(centre.direction, {0, 0, 1});
  Ray corner = cam_->ViewportPointToRay({1, 1, 0});
  // The near plane is at distance 1, so its corner lies 2 to the right and 1 up. The ray starts
  // there and not at the camera's position.
  ExpectNear(corner.origin, {2, 1, 1});
  ExpectNear(corner.direction, Vector3(2, 1, 1).normalized());

  cam_->SetOrthographic(true);
  Ray o = cam_->ViewportPointToRay({0.75f, 0.25f, 0});
  // Half of the 10 to the right and half of the 5 down. Orthographic rays are all parallel, so
  // only the origin depends on the point.
  ExpectNear(o.origin, {5, -2.5f, 1});
  ExpectNear(o.direction, {0, 0, 1});
  ExpectNear(cam_->WorldToViewportPoint({5, 2.5f, 3}), {0.75f, 0.75f, 3});
}

TEST_F(CameraTest, SetMatricesOverrideUntilReset) {
  Matrix4x4 view = Matrix4x4::Translate({0, 0, -20});  // camera space: 20 in front
  cam_->SetWorldToCameraMatrix(view);
  ExpectNear(cam_->WorldToViewportPoint({0, 0, 0}), {0.5f, 0.5f, 20});
  go_->transformRef().SetLocalPosition({100, 0, 0});  // ignored while set
  ExpectNear(cam_->WorldToViewportPoint({0, 0, 0}), {0.5f, 0.5f, 20});
  cam_->ResetWorldToCameraMatrix();
  // The reset brings in the position that was set while the override was active.
  ExpectNear(cam_->WorldToViewportPoint({100, 0, 10}), {0.5f, 0.5f, 10});

  Matrix4x4 p = cam_->projectionMatrix();
  p(0, 0) = 1.0f;  // aspect 1
  cam_->SetProjectionMatrix(p);
  // The point is 5 to the right at distance 10, so an x scale of 1 gives 0.5 + 0.5 * 5 / 10 =
  // 0.75. The camera's own scale of 0.5 would give 0.625.
  ExpectNear(cam_->WorldToViewportPoint({105, 0, 10}), {0.75f, 0.5f, 10});
  cam_->SetFieldOfView(30);  // no effect while set
  ExpectNear(cam_->WorldToViewportPoint({105, 0, 10}), {0.75f, 0.5f, 10});
  cam_->ResetProjectionMatrix();
  ExpectNear(cam_->WorldToViewportPoint({100, 0, 10}), {0.5f, 0.5f, 10});
}

TEST_F(CameraTest, ObliqueProjectionClipsOnTheGivenPlane) {
  // Camera-space plane 0.6 y - 0.8 z - 4 = 0, seen side positive.
  Vector4 plane(0, 0.6f, -0.8f, -4);
  Matrix4x4 m = cam_->CalculateObliqueMatrix(plane);
  // Depth after the perspective divide. A result of -1 is on the near plane, more is beyond it,
  // and less is clipped.
  auto ndcZ = [&m](Vector3 p) {
    Vector4 c = m * Vector4(p.x, p.y, p.z, 1);
    return c.z / c.w;
  };
  // This point and the next lie on the plane: 0.8 * 5 - 4 = 0, and 0.6 * 5 + 0.8 * 1.25 - 4 = 0.
  // The second is off the axis, so the plane's tilt is tested too.
  EXPECT_NEAR(ndcZ({0, 0, -5}), -1.0f, 1e-4f);
  EXPECT_NEAR(ndcZ({3, 5, -1.25f}), -1.0f, 1e-4f);
  EXPECT_GT(ndcZ({0, 0, -20}), -1.0f);
  EXPECT_LT(ndcZ({0, 0, -2}), -1.0f);
  // x and y project as before.
  Matrix4x4 p = cam_->projectionMatrix();
  EXPECT_EQ(m.GetColumn(0).x, p.GetColumn(0).x);
  EXPECT_EQ(m(1, 1), p(1, 1));
}

TEST_F(CameraTest, CurrentAndMain) {
  EXPECT_EQ(Camera::main(), nullptr);
  go_->SetTag("MainCamera");
  EXPECT_EQ(Camera::main(), cam_);
  // A disabled camera drops out of both main() and the list of cameras, though its object and tag
  // remain.
  cam_->SetEnabled(false);
  EXPECT_EQ(Camera::main(), nullptr);
  EXPECT_EQ(Camera::allCamerasCount(), 0);
  cam_->SetEnabled(true);
  EXPECT_EQ(Camera::allCameras().size(), 1u);
  EXPECT_EQ(Camera::current(), nullptr);
}

TEST_F(CameraTest, CullingGroupAnswersForItsCamera) {
  // The last two share a centre just outside the right edge. At depth 10 the edge is at x = 20,
  // and the slanted side plane is 1 / sqrt(5), about 0.45, away: radius 0.3 misses it and radius 2
  // reaches in. The array is declared before the group, which reads it for as long as it is in
  // use.
  BoundingSphere spheres[4] = {{{0, 0, 10}, 1}, {{0, 0, -10}, 1}, {{21, 0, 10}, 0.3f}, {{21, 0, 10}, 2}};
  CullingGroup group;
  group.SetBoundingSpheres(spheres);
  int out[4] = {-1, -1, -1, -1};
  EXPECT_EQ(group.QueryIndices(true, out), 0);  // no camera: nothing visible
  group.SetTargetCamera(cam_);
  EXPECT_EQ(group.QueryIndices(true, out), 2);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 3);
  EXPECT_EQ(group.QueryIndices(false, out, 1), 2);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2);
  // The spheres are read in place.
  spheres[1].position = {0, 0, 50};
  EXPECT_TRUE(group.IsVisible(1));
  // Spheres 0, 1 and 3 are visible now, but the result is limited to the room in the span.
  EXPECT_EQ(group.QueryIndices(true, std::span<int>(out, 1)), 1);
  group.SetBoundingSphereCount(2);
  // The range follows the count of 2 that was just set, even though the array has a sphere 3. The
  // count in turn cannot exceed the array's four.
  EXPECT_THROW(group.IsVisible(3), moon::core::ArgumentOutOfRangeError);
  EXPECT_THROW(group.SetBoundingSphereCount(5), moon::core::ArgumentOutOfRangeError);
  group.Dispose();
  EXPECT_EQ(group.boundingSphereCount(), 0);
}

}  // namespace
