/*
 * Renders real frames and checks the colours of single pixels. Each test places quads before an
 * orthographic camera, Frame steps the player so that the cameras draw, and Probe reads back the
 * pixel under a world point. The camera draws into a 64x64 texture unless a test sends it to the
 * screen. Active target, inverted culling and ambient light are static state, so they are reset
 * around the tests that use them.
 */
#include <gtest/gtest.h>

#include "engine/render/Camera.h"
#include "engine/render/GL.h"
#include "engine/render/Light.h"
#include "engine/render/RenderSettings.h"
#include "engine/render/Graphics.h"
#include "engine/render/Material.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/ScreenCapture.h"
#include "engine/render/Texture2D.h"
#include "engine/runtime/Player.h"
#include "engine/runtime/Screen.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/MonoBehaviour.h"
#include "engine/time/ManualClock.h"

using namespace moon::engine;

namespace {

// The view is 10 units wide, so one world unit covers 6.4 pixels.
constexpr int kSize = 64;

// Before its own object draws, gives another renderer a new material.
class Repainter : public MonoBehaviour {
 public:
  std::shared_ptr<MeshRenderer> other;
  Color colour;

 protected:
  // Runs while the frame's renderers are being gathered, so the other renderer may already have
  // been visited with its old material.
  void OnWillRenderObject() override {
    auto m = std::make_shared<Material>(Shader::Find("Unlit/Color"));
    m->SetColor("_Color", colour);
    other->SetSharedMaterial(m);
  }
};

std::shared_ptr<Mesh> UnitQuad() {
  auto m = std::make_shared<Mesh>("quad");
  // Edges of length 1 around the origin make an object's scale equal to the quad's size in world
  // units.
  m->SetVertices({{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}});
  m->SetUv({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  // The corners run clockwise as seen from the camera on the negative z side, which makes that
  // side the front. The inverted culling check depends on this.
  m->SetTriangles({0, 2, 1, 0, 3, 2});
  return m;
}

// An orthographic camera at z = -10 sees x and y in -5..5 on a 64x64 target.
class RenderGlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The same size as the render target, so Probe's arithmetic also holds for tests that draw to
    // the screen.
    Screen::SetResolution(kSize, kSize, false);
    GL::SetInvertCulling(false);
    mesh_ = UnitQuad();
    target_ = std::make_shared<RenderTexture>(kSize, kSize, 24);
    auto go = GameObject::Create("cam");
    go->transformRef().SetLocalPosition({0, 0, -10});
    cam_ = go->AddComponent<Camera>();
    cam_->SetOrthographic(true);
    // The orthographic size is half the height of the view, so 5 gives y from -5 to 5, and the
    // square target gives x the same range.
    cam_->SetOrthographicSize(5);
    cam_->SetClearFlags(CameraClearFlags::SolidColor);
    cam_->SetBackgroundColor(Color(0, 0, 0, 1));
    cam_->SetTargetTexture(target_);
  }
  void TearDown() override {
    RenderTexture::SetActive(nullptr);
    GL::SetInvertCulling(false);
  }

  // The position is the centre of the quad, so size 4 at x = -2.5 covers -4.5 to -0.5. The mesh is
  // shared by all quads, and a change to mesh_ shows on each of them.
  std::shared_ptr<MeshRenderer> Quad(Vector3 position, float size, std::shared_ptr<Material> m, int layer = 0) {
    auto go = GameObject::Create("quad");
    go->transformRef().SetLocalPosition(position);
    go->transformRef().SetLocalScale({size, size, 1});
    go->SetLayer(layer);
    go->AddComponent<MeshFilter>()->SetSharedMesh(mesh_);
    auto r = go->AddComponent<MeshRenderer>();
    r->SetSharedMaterial(std::move(m));
    return r;
  }
  static std::shared_ptr<Material> Colour(const char* shader, Color c) {
    auto m = std::make_shared<Material>(Shader::Find(shader));
    m->SetColor("_Color", c);
    return m;
  }
  void Frame() {
    clock_.Advance(0.02);
    player_.Step();
    // Without working graphics the probes would compare meaningless pixels, so the reason is
    // reported here. The ASSERT ends Frame but not the calling test.
    ASSERT_TRUE(Graphics::drawing()) << Graphics::drawingOffReason();
  }
  // The target's pixel under world point (x, y).
  Color32 Probe(float x, float y, const std::shared_ptr<RenderTexture>& from) {
    // ReadPixels reads from the active target, and null stands for the screen. The target is set
    // back to null before returning.
    RenderTexture::SetActive(from);
    Texture2D read(kSize, kSize, TextureFormat::RGBA32, false);
    read.ReadPixels(Rect(0, 0, kSize, kSize), 0, 0);
    RenderTexture::SetActive(nullptr);
    // Maps -5..5 to 0..64, with rows counted from the bottom: (-2.5, 0) becomes pixel (16, 32). A
    // coordinate of 5 would give 64, one past the last pixel. The point is relative to the
    // camera's centre.
    int px = static_cast<int>((x + 5) / 10 * kSize), py = static_cast<int>((y + 5) / 10 * kSize);
    return Color32(read.GetPixel(px, py));
  }
  Color32 Probe(float x, float y) { return Probe(x, y, target_); }

  ManualClock clock_;
  Player player_{clock_};
  std::shared_ptr<Mesh> mesh_;
  std::shared_ptr<RenderTexture> target_;
  std::shared_ptr<Camera> cam_;
};

TEST_F(RenderGlTest, ColouredAndTexturedQuadsLandWhereTheyShould) {
  Quad({-2.5f, 0, 0}, 4, Colour("Unlit/Color", Color(1, 0, 0, 1)));
  auto tex = std::make_shared<Texture2D>(2, 2, TextureFormat::RGBA32, false);
  // Point filtering keeps the four pixels from blending into each other, so the colours can be
  // compared exactly.
  tex->SetFilterMode(FilterMode::Point);
  // Rows run from the bottom up: green and blue below, white and yellow above.
  tex->SetPixels32(std::vector<Color32>{{0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}, {255, 255, 0, 255}});
  tex->Apply();
  auto textured = std::make_shared<Material>(Shader::Find("Unlit/Texture"));
  textured->SetMainTexture(tex);
  Quad({2.5f, 0, 0}, 4, textured);
  Frame();

  EXPECT_EQ(Probe(-2.5f, 0), Color32(255, 0, 0, 255));
  EXPECT_EQ(Probe(0, 4.5f), Color32(0, 0, 0, 255));   // background
  EXPECT_EQ(Probe(-4.8f, 0), Color32(0, 0, 0, 255));  // just left of the red quad
  EXPECT_EQ(Probe(1.5f, -1), Color32(0, 255, 0, 255));  // the texture's bottom-left pixel
  EXPECT_EQ(Probe(3.5f, -1), Color32(0, 0, 255, 255));
  EXPECT_EQ(Probe(1.5f, 1), Color32(255, 255, 255, 255));
  EXPECT_EQ(Probe(3.5f, 1), Color32(255, 255, 0, 255));

  // Scale and offset of the main texture: the right half, stretched.
  textured->SetMainTextureScale({0.5f, 1});
  // A coordinate u now becomes u * 0.5 + 0.5. The probe at x = 1.5 lies a quarter into the quad,
  // so 0.25 turns into 0.625 and hits the right column, which is blue at the bottom.
  textured->SetMainTextureOffset({0.5f, 0});
  Frame();
  EXPECT_EQ(Probe(1.5f, -1), Color32(0, 0, 255, 255));
  // A texture edit shows after Apply.
  tex->SetPixel(1, 0, Color(1, 0, 1, 1));
  Frame();
  // SetPixel changes the copy in memory, so the frame before Apply still shows blue.
  EXPECT_EQ(Probe(1.5f, -1), Color32(0, 0, 255, 255));
  tex->Apply();
  Frame();
  EXPECT_EQ(Probe(1.5f, -1), Color32(255, 0, 255, 255));
}

TEST_F(RenderGlTest, TransparentQuadsBlendBackToFrontOverOpaqueOnes) {
  // Given in the wrong order: the nearer quad first.
  Quad({0, 0, 1}, 4, Colour("UI/Default", Color(0, 1, 0, 0.5f)));
  Quad({0, 0, 2}, 4, Colour("UI/Default", Color(0, 0, 1, 0.5f)));
  Quad({0, 0, 5}, 8, Colour("Unlit/Color", Color(1, 0, 0, 1)));  // behind both
  Frame();
  // Red, then blue over it, then green over that.
  Color32 c = Probe(0, 0);
  EXPECT_NEAR(c.r, 64, 2);
  // Each layer covers half of what lies below: (255, 0, 0), then (128, 0, 128) after blue, then
  // (64, 128, 64) after green. Drawn in the order of creation, green and blue would trade values.
  EXPECT_NEAR(c.g, 128, 2);
  EXPECT_NEAR(c.b, 64, 2);
  // Only red outside the transparent quads.
  EXPECT_EQ(Probe(3, 3), Color32(255, 0, 0, 255));
}

TEST_F(RenderGlTest, VertexLitIsLitByTheDirectionalLightAndTheAmbient) {
  mesh_->SetNormals(std::vector<Vector3>(4, Vector3(0, 0, -1)));  // towards the camera
  RenderSettings::SetAmbientLight(Color(0.2f, 0.2f, 0.2f, 1));
  Quad({0, 0, 0}, 4, Colour("Legacy Shaders/Diffuse", Color(1, 0, 0, 1)));
  Frame();
  // The ambient term alone gives 0.2 * 255 = 51.
  EXPECT_NEAR(Probe(0, 0).r, 51, 1);  // ambient alone
  auto light = GameObject::Create("sun")->AddComponent<Light>();
  light->SetType(LightType::Directional);
  light->SetIntensity(0.5f);  // shining along +z, onto the quad's face
  Frame();
  // The light hits the face head-on and adds its full 0.5 to the ambient 0.2, and 0.7 * 255 is
  // 178.5.
  EXPECT_NEAR(Probe(0, 0).r, 179, 1);
  EXPECT_EQ(Probe(0, 0).g, 0);
  // Turned edge-on, only the ambient is left.
  light->gameObject()->transformRef().SetLocalRotation(Quaternion::Euler(0, 90, 0));
  Frame();
  EXPECT_NEAR(Probe(0, 0).r, 51, 1);
  // The ambient light is static and would otherwise tint lit objects in later tests.
  RenderSettings::Reset();
}

TEST_F(RenderGlTest, AHandlerMayReplaceMaterialsOfRenderersAlreadySeen) {
  auto first = Quad({-2.5f, 0, 0}, 2, Colour("Unlit/Color", Color(1, 0, 0, 1)));
  auto second = Quad({2.5f, 0, 0}, 2, Colour("Unlit/Color", Color(0, 0, 1, 1)));
  // Sits on the second quad, so the first has already been visited when the handler replaces its
  // material.
  auto painter = second->gameObject()->AddComponent<Repainter>();
  painter->other = first;
  painter->colour = Color(0, 1, 0, 1);
  Frame();  // the first quad's red material is gone by the time it is drawn
  EXPECT_EQ(Probe(-2.5f, 0), Color32(0, 255, 0, 255));
  EXPECT_EQ(Probe(2.5f, 0), Color32(0, 0, 255, 255));
}

TEST_F(RenderGlTest, DepthHidesTheFartherOpaqueQuad) {
  Quad({0, 0, 1}, 4, Colour("Unlit/Color", Color(0, 1, 0, 1)));
  Quad({0, 0, 0}, 2, Colour("Unlit/Color", Color(0, 0, 1, 1)));  // nearer, drawn over
  // Added last but farthest away, so drawing in order of creation without a depth test would cover
  // the other two. The quads reach 1, 2 and 3 units from the centre, and each probe falls into a
  // different ring.
  Quad({0, 0, 3}, 6, Colour("Unlit/Color", Color(1, 0, 0, 1)));
  Frame();
  EXPECT_EQ(Probe(0, 0), Color32(0, 0, 255, 255));
  EXPECT_EQ(Probe(1.5f, 0), Color32(0, 255, 0, 255));
  EXPECT_EQ(Probe(2.5f, 0), Color32(255, 0, 0, 255));
}

TEST_F(RenderGlTest, MaskCopiesCullingAndDrawMesh) {
  auto shared = Colour("Unlit/Color", Color(1, 0, 0, 1));
  auto left = Quad({-2.5f, 2.5f, 0}, 2, shared);
  auto right = Quad({2.5f, 2.5f, 0}, 2, shared);
  auto hidden = Quad({0, -2.5f, 0}, 2, Colour("Unlit/Color", Color(0, 1, 0, 1)), 9);
  // Clears bit 9 and leaves the other layers visible.
  cam_->SetCullingMask(~(1 << 9));
  // material() gives this renderer a copy of its own, so the left quad, which still uses the
  // shared material, stays red.
  right->material()->SetColor("_Color", Color(0, 0, 1, 1));
  // Queues the mesh for the coming frame and has to be called again for each frame that should
  // show it.
  Graphics::DrawMesh(mesh_, Matrix4x4::TRS({-2.5f, -2.5f, 0}, Quaternion::identity(), {2, 2, 1}),
                     Colour("Unlit/Color", Color(1, 1, 1, 1)), 0);
  Frame();
  EXPECT_EQ(Probe(-2.5f, 2.5f), Color32(255, 0, 0, 255));
  EXPECT_EQ(Probe(2.5f, 2.5f), Color32(0, 0, 255, 255));  // its own copy
  EXPECT_EQ(Probe(0, -2.5f), Color32(0, 0, 0, 255));      // layer 9 is masked
  EXPECT_FALSE(hidden->isVisible());
  EXPECT_EQ(Probe(-2.5f, -2.5f), Color32(255, 255, 255, 255));
  Frame();
  EXPECT_EQ(Probe(-2.5f, -2.5f), Color32(0, 0, 0, 255));  // DrawMesh lasts one frame

  // Inverted culling drops the front faces.
  GL::SetInvertCulling(true);
  Frame();
  EXPECT_EQ(Probe(-2.5f, 2.5f), Color32(0, 0, 0, 255));
  // Visibility doesn't depend on which faces are culled: the quad counts as visible though none of
  // its pixels were drawn.
  EXPECT_TRUE(left->isVisible());
}

TEST_F(RenderGlTest, CamerasDrawInDepthOrderAndTheScreenCanBeRead) {
  Quad({0, 0, 0}, 4, Colour("Unlit/Color", Color(1, 0, 0, 1)));
  cam_->SetTargetTexture(nullptr);  // the screen
  // A second camera drawn after the first, clearing only depth, in the right half.
  auto go = GameObject::Create("overlay");
  go->transformRef().SetLocalPosition({0, 0, -10});
  auto overlay = go->AddComponent<Camera>();
  overlay->SetOrthographic(true);
  overlay->SetOrthographicSize(5);
  // Cameras draw in rising order of depth, so this one comes after the first and its viewport
  // replaces what was there.
  overlay->SetDepth(1);
  overlay->SetClearFlags(CameraClearFlags::SolidColor);
  overlay->SetBackgroundColor(Color(0, 0, 1, 1));
  // The rectangle is in fractions of the screen: the right half at full height, pixel columns 32
  // to 63.
  overlay->SetRect(Rect(0.5f, 0, 0.5f, 1));
  Frame();
  EXPECT_EQ(Probe(-1, 0, nullptr), Color32(255, 0, 0, 255));
  EXPECT_EQ(Probe(-4, 0, nullptr), Color32(0, 0, 0, 255));
  // The overlay's viewport: its own clear colour, and the quad squeezed into half the width.
  EXPECT_EQ(Probe(4.5f, 4.5f, nullptr), Color32(0, 0, 255, 255));
  // x = 0.2 falls on column 33, just inside the overlay. The first camera drew its red quad there,
  // and the overlay's clear has covered it.
  EXPECT_EQ(Probe(0.2f, 0, nullptr), Color32(0, 0, 255, 255));
  EXPECT_EQ(Probe(2.5f, 0, nullptr), Color32(255, 0, 0, 255));

  auto shot = ScreenCapture::CaptureScreenshotAsTexture();
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(shot->width(), kSize);
  // Column 24 lies in the left half, inside the first camera's quad. The corner checked next
  // belongs to the overlay.
  EXPECT_EQ(Color32(shot->GetPixel(kSize / 2 - 8, kSize / 2)), Color32(255, 0, 0, 255));
  EXPECT_EQ(Color32(shot->GetPixel(kSize - 1, kSize - 1)), Color32(0, 0, 255, 255));
}

TEST_F(RenderGlTest, RenderTexturesAreSampledLikeTextures) {
  Quad({0, 0, 0}, 10, Colour("Unlit/Color", Color(0, 1, 0, 1)));
  // Fills target_ with green before any material samples it.
  Frame();
  // A second target shows the first on a quad on layer 3, seen by its own camera.
  auto second = std::make_shared<RenderTexture>(kSize, kSize, 16);
  auto go = GameObject::Create("cam2");
  // Far to the side of the first camera's view, so the two setups don't overlap.
  go->transformRef().SetLocalPosition({100, 0, -10});
  auto cam2 = go->AddComponent<Camera>();
  cam2->SetOrthographic(true);
  cam2->SetOrthographicSize(5);
  cam2->SetClearFlags(CameraClearFlags::SolidColor);
  cam2->SetBackgroundColor(Color(0, 0, 0, 1));
  cam2->SetTargetTexture(second);
  cam2->SetCullingMask(1 << 3);
  // Draws after the first camera, so target_ already holds this frame's image when it is sampled.
  cam2->SetDepth(5);
  auto shown = std::make_shared<Material>(Shader::Find("Unlit/Texture"));
  shown->SetMainTexture(target_);
  Quad({100, 0, 0}, 4, shown, 3);
  // Keeps the quad that shows target_ out of the camera that draws into target_, which would
  // otherwise sample the texture it is writing.
  cam_->SetCullingMask(~(1 << 3));
  Frame();
  EXPECT_EQ(Probe(0, 0, second), Color32(0, 255, 0, 255));
  // Relative to the second camera this is world x = 104, outside the quad's 98 to 102, so the
  // background shows.
  EXPECT_EQ(Probe(4, 4, second), Color32(0, 0, 0, 255));
}

}  // namespace
