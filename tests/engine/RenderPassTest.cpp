/*
 * Drives the camera pass through whole player frames with drawing switched off, and judges it by
 * two results: each renderer's visibility flag and a tally of render callbacks per camera. The
 * fixture builds cameras and quads in a small world, and one call to its frame helper advances the
 * manual clock and steps the player, which runs the pass. The tally is a global map filled by a
 * probe component on every quad, so it is cleared before each test. Drawing is a static switch as
 * well and is turned back on afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "engine/log/Debug.h"
#include "engine/render/Camera.h"
#include "engine/render/Graphics.h"
#include "engine/render/Material.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/ScreenCapture.h"
#include "engine/runtime/Player.h"
#include "engine/runtime/Screen.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/MonoBehaviour.h"
#include "engine/time/ManualClock.h"

using namespace moon::engine;

namespace {

// Counts OnWillRenderObject per camera name, and checks Camera::current.
std::map<std::string, int> gWillRender;

class WillRenderProbe : public MonoBehaviour {
 protected:
  void OnWillRenderObject() override {
    // On failure this returns from the callback, so the line below does not dereference a null
    // camera.
    ASSERT_NE(Camera::current(), nullptr);
    ++gWillRender[Camera::current()->gameObject()->name()];
  }
};

std::shared_ptr<Mesh> UnitQuad() {
  auto m = std::make_shared<Mesh>("quad");
  m->SetVertices({{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}});
  // With x to the right and y up, 0, 2, 1 runs bottom left, top right, bottom right, which is
  // clockwise. The second triangle turns the same way, so both face the same side.
  m->SetTriangles({0, 2, 1, 0, 3, 2});
  return m;
}

class RenderPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No pixels here: the pass must work without a context.
    Graphics::DisableDrawing("test");
    // A square screen gives an aspect ratio of 1, so the view is as wide as it is high. The edge
    // case in the frustum test relies on that.
    Screen::SetResolution(100, 100, false);
    gWillRender.clear();
    mesh_ = UnitQuad();
    material_ = std::make_shared<Material>(Shader::Find("Unlit/Color"));
  }
  void TearDown() override { Graphics::EnableDrawing(); }

  std::shared_ptr<Camera> MakeCamera(const std::string& name, Vector3 position) {
    auto go = GameObject::Create(name);
    go->transformRef().SetLocalPosition(position);
    return go->AddComponent<Camera>();
  }
  std::shared_ptr<MeshRenderer> MakeQuad(const std::string& name, Vector3 position, int layer = 0) {
    auto go = GameObject::Create(name);
    go->transformRef().SetLocalPosition(position);
    go->SetLayer(layer);
    go->AddComponent<MeshFilter>()->SetSharedMesh(mesh_);
    auto r = go->AddComponent<MeshRenderer>();
    r->SetSharedMaterial(material_);
    go->AddComponent<WillRenderProbe>();
    return r;
  }
  void Frame() {
    clock_.Advance(0.02);
    player_.Step();
  }

  ManualClock clock_;
  // Must stay declared after clock_: members are constructed in declaration order, and the player
  // is given the clock.
  Player player_{clock_};
  std::shared_ptr<Mesh> mesh_;
  std::shared_ptr<Material> material_;
};

TEST_F(RenderPassTest, OnlyRenderersInTheFrustumAndMaskAreVisible) {
  auto cam = MakeCamera("cam", {0, 0, -10});
  // Clears bit 8 and leaves the other bits set, so the quad placed on layer 8 is culled although
  // it stands right in front of the camera.
  cam->SetCullingMask(~(1 << 8));
  auto inside = MakeQuad("inside", {0, 0, 0});
  auto behind = MakeQuad("behind", {0, 0, -20});
  auto aside = MakeQuad("aside", {50, 0, 0});
  auto masked = MakeQuad("masked", {0, 0, 0}, 8);
  auto far = MakeQuad("far", {0, 0, 2000});
  // The camera is 10 units away, so half the view width is 10 * tan(30°), about 5.77. The quad
  // spans x from 5.4 to 6.4: its centre is outside and its left edge inside, which shows that
  // extents are tested and not just the position.
  auto edge = MakeQuad("edge", {5.9f, 0, 0});  // its left edge is inside the 60-degree view
  EXPECT_FALSE(inside->isVisible());
  Frame();
  EXPECT_TRUE(inside->isVisible());
  EXPECT_TRUE(edge->isVisible());
  for (auto* r : {behind.get(), aside.get(), masked.get(), far.get()}) {
    EXPECT_FALSE(r->isVisible()) << r->gameObject()->name();
    EXPECT_EQ(gWillRender.count(r->gameObject()->name()), 0u);
  }

  // isVisible tells of the last frame only.
  inside->gameObject()->transformRef().SetLocalPosition({0, 0, -30});
  edge->SetEnabled(false);
  Frame();
  EXPECT_FALSE(inside->isVisible());
  EXPECT_FALSE(edge->isVisible());
  // The quad now moves to the origin, in plain view, but no enabled camera is left to see it.
  cam->SetEnabled(false);
  behind->gameObject()->transformRef().SetLocalPosition({0, 0, 0});
  Frame();
  EXPECT_FALSE(behind->isVisible());
}

TEST_F(RenderPassTest, OnWillRenderObjectOncePerCameraPerFrame) {
  auto a = MakeCamera("a", {0, 0, -10});
  auto b = MakeCamera("b", {0, 0, -5});
  MakeCamera("away", {0, 0, 10});  // looks away from the quad
  auto quad = MakeQuad("quad", {0, 0, 0});
  Frame();
  EXPECT_EQ(gWillRender["a"], 1);
  EXPECT_EQ(gWillRender["b"], 1);
  // count() looks without inserting; operator[] would create an entry with the value 0.
  EXPECT_EQ(gWillRender.count("away"), 0u);
  Frame();
  Frame();
  EXPECT_EQ(gWillRender["a"], 3);
  EXPECT_EQ(gWillRender["b"], 3);
  // The current camera is set just while a camera renders, so it is null between frames.
  EXPECT_EQ(Camera::current(), nullptr);

  // Render() draws one camera now, disabled or not.
  b->SetEnabled(false);
  // The callback comes from this call itself, with no player step, so the tally goes from 3 to 4.
  // The next frame skips the disabled camera and leaves it there.
  b->Render();
  EXPECT_EQ(gWillRender["b"], 4);
  Frame();
  EXPECT_EQ(gWillRender["b"], 4);
  EXPECT_EQ(gWillRender["a"], 4);
}

TEST_F(RenderPassTest, InactiveObjectsAndDisabledBehavioursAreSkipped) {
  MakeCamera("cam", {0, 0, -10});
  auto quad = MakeQuad("quad", {0, 0, 0});
  // Disabling the probe silences its callback, while the renderer beside it is still culled and
  // marked visible as usual.
  quad->GetComponent<WillRenderProbe>()->SetEnabled(false);
  Frame();
  EXPECT_TRUE(quad->isVisible());
  EXPECT_EQ(gWillRender.count("cam"), 0u);
  quad->gameObject()->SetActive(false);
  Frame();
  EXPECT_FALSE(quad->isVisible());
}

TEST_F(RenderPassTest, DrawingOffIsSaidOnceAndTheRestWorks) {
  std::vector<std::string> lines;
  int token = Debug::AddHandler([&lines](LogType, const std::string& m, const std::string&) { lines.push_back(m); });
  // SetUp has already turned drawing off with another reason. Turning it on first makes the next
  // call a real change, and the repeated call must not log a second line.
  Graphics::EnableDrawing();
  Graphics::DisableDrawing("--no-render");
  Graphics::DisableDrawing("--no-render");
  MakeCamera("cam", {0, 0, -10});
  auto quad = MakeQuad("quad", {0, 0, 0});
  Frame();
  Frame();
  // The handler holds a reference to the local vector, so it has to be removed before the vector
  // goes out of scope.
  Debug::RemoveHandler(token);
  EXPECT_FALSE(Graphics::drawing());
  EXPECT_EQ(ScreenCapture::CaptureScreenshotAsTexture(), nullptr);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Rendering: drawing is off (--no-render)"), 1);
  EXPECT_TRUE(quad->isVisible());
  EXPECT_EQ(gWillRender["cam"], 2);
}

}  // namespace
