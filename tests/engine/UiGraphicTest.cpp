/*
 * Checks the meshes that images and texts generate, and the pixels that canvases put on the
 * screen. UiGraphicTest calls UpdateGeometry() itself and reads the mesh that results, while
 * UiDrawTest steps a Player through whole frames and compares pixels. Both fixtures run the Player
 * on a ManualClock, so time moves only when a test advances it. In the drawing tests the panels
 * are set up first, Frame() renders them and copies the screen, and Pixel() reads that copy, so a
 * later change shows only after another Frame().
 */
#include <gtest/gtest.h>

#include <cmath>

#include "UiSystem.h"
#include "core/Exception.h"
#include "engine/render/Camera.h"
#include "engine/math/Mathf.h"
#include "engine/render/Graphics.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Texture2D.h"
#include "engine/runtime/Player.h"
#include "engine/runtime/Screen.h"
#include "engine/scene/GameObject.h"
#include "engine/time/ManualClock.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

using namespace moon::engine;

namespace {

// Signed area of a triangle (negative: clockwise, the UI's front faces).
float SignedArea(const Vector3& a, const Vector3& b, const Vector3& c) {
  // Half the cross product of the edges from a to b and from a to c; z is ignored. For (0, 0), (0,
  // 1), (1, 0) it gives 0.5 * (0 * 0 - 1 * 1) = -0.5, so that order is clockwise.
  return 0.5f * ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
}

// Total area of the mesh's triangles; every one must face the viewer.
float CoveredArea(const VertexHelper& vh) {
  float total = 0;
  const auto& v = vh.vertices();
  const auto& i = vh.indices();
  for (size_t t = 0; t + 2 < i.size(); t += 3) {
    float a = SignedArea(v[i[t]].position, v[i[t + 1]].position, v[i[t + 2]].position);
    // The small allowance lets triangles without area and rounding errors pass.
    EXPECT_LE(a, 1e-4f) << "triangle " << t / 3 << " winds counter-clockwise";
    // Overlapping triangles are each added in full, so an overlap raises the total above the area
    // really covered.
    total -= a;
  }
  return total;
}

// True when p lies in a clockwise triangle of the mesh: the three triangles p makes with its edges
// are then clockwise too. In (0, 0), (0, 10), (10, 0) the point (2, 2) gives -10, -30 and -10. A
// point on an edge gives 0 there and counts as covered.
bool Covers(const VertexHelper& vh, Vector2 p) {
  const auto& v = vh.vertices();
  const auto& i = vh.indices();
  for (size_t t = 0; t + 2 < i.size(); t += 3) {
    Vector3 a = v[i[t]].position, b = v[i[t + 1]].position, c = v[i[t + 2]].position;
    Vector3 q(p.x, p.y, 0);
    float d1 = SignedArea(q, a, b), d2 = SignedArea(q, b, c), d3 = SignedArea(q, c, a);
    if (d1 <= 0 && d2 <= 0 && d3 <= 0) return true;
  }
  return false;
}

// Supplies a sprite with four different borders, so that a swapped side shows in the numbers, and
// images whose meshes are read without drawing a frame.
class UiGraphicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    texture_ = std::make_shared<Texture2D>(64, 32, TextureFormat::RGBA32, false);
    // A 40 x 20 region at (8, 4) with borders left 4, bottom 2, right 6, top 8.
    sprite_ = Sprite::Create(texture_, Rect(8, 4, 40, 20), {0.5f, 0.5f}, 100, Vector4(4, 2, 6, 8));
  }
  std::shared_ptr<Image> MakeImage(Vector2 size) {
    auto go = GameObject::Create("image");
    auto image = go->AddComponent<Image>();
    image->rectTransform()->SetSizeDelta(size);
    // With the pivot in the lower-left corner the rect starts at (0, 0), so vertex positions read
    // as distances from that corner.
    image->rectTransform()->SetPivot({0, 0});
    return image;
  }

  // Declared before player_, which is constructed from it, and so destroyed after it.
  ManualClock clock_;
  Player player_{clock_};
  std::shared_ptr<Texture2D> texture_;
  std::shared_ptr<Sprite> sprite_;
};

TEST_F(UiGraphicTest, SlicedImageKeepsBordersAndStretchesTheMiddle) {
  auto image = MakeImage({100, 50});
  image->SetSprite(sprite_);
  image->SetType(Image::Type::Sliced);
  image->UpdateGeometry();
  const VertexHelper& vh = image->mesh();
  // Nine cells of four vertices and two triangles each: 9 * 4 = 36 and 9 * 6 = 54.
  ASSERT_EQ(vh.currentVertCount(), 36);
  ASSERT_EQ(vh.currentIndexCount(), 54);
  EXPECT_NEAR(CoveredArea(vh), 100 * 50, 1e-2f);
  // The centre cell: from the left and bottom borders to 6 and 8 short of
  // the far edges; its uvs are the sprite's inner rectangle.
  UIVertex centre;
  // Cells are stored column by column, so cell (1, 1) is number 1 * 3 + 1 = 4 and starts at vertex
  // 16. Its vertex 0 is the lower-left corner and vertex 2 the opposite one.
  vh.PopulateUIVertex(centre, 4 * 4);  // x = 1, y = 1
  EXPECT_EQ(centre.position, Vector3(4, 2, 0));
  // The region's origin plus the border, over the texture's size: (8 + 4) / 64 and (4 + 2) / 32.
  // The far corner is (8 + 40 - 6) / 64 and (4 + 20 - 8) / 32.
  EXPECT_NEAR(centre.uv0.x, 12.0f / 64, 1e-6f);
  EXPECT_NEAR(centre.uv0.y, 6.0f / 32, 1e-6f);
  vh.PopulateUIVertex(centre, 4 * 4 + 2);
  EXPECT_EQ(centre.position, Vector3(94, 42, 0));
  EXPECT_NEAR(centre.uv0.x, 42.0f / 64, 1e-6f);
  EXPECT_NEAR(centre.uv0.y, 16.0f / 32, 1e-6f);

  // No centre: eight cells. A rect smaller than the borders shrinks them
  // in proportion.
  image->SetFillCenter(false);
  // The side borders want 4 + 6 = 10 but only 5 is there, so they halve to 2 and 3.
  image->rectTransform()->SetSizeDelta({5, 50});
  image->UpdateGeometry();
  EXPECT_EQ(image->mesh().currentVertCount(), 32);
  vh.PopulateUIVertex(centre, 4 * 3 + 2);  // x = 0, y = 2: the top-left cell's far corner
  EXPECT_NEAR(centre.position.x, 5 * 0.4f, 1e-4f);
  // The layout prefers the borders' size.
  EXPECT_FLOAT_EQ(image->preferredWidth(), 10);
  EXPECT_FLOAT_EQ(image->preferredHeight(), 10);
}

TEST_F(UiGraphicTest, FilledImageCutsByMethodOriginAndAmount) {
  auto image = MakeImage({100, 100});
  image->SetType(Image::Type::Filled);
  struct Case {
    const char* what;
    Image::FillMethod method;
    int origin;
    bool clockwise;
    float amount;
    // The radial cases stop at multiples of 45 degrees in a square, which is why the swept share
    // of the angle is also the share of the area.
    float area;  // fraction of the rect
    // Points to probe with Covers(); a negative x leaves that probe out, as when nothing or
    // everything is filled.
    Vector2 inside, outside;
  };
  using M = Image::FillMethod;
  // An eighth from the left, clockwise, is the triangle (50, 50), (0, 50), (0, 100): 0.5 * 50 * 50
  // = 1250, or 0.125 of 10000. It rises from the middle of the left edge, so (10, 60) is in and
  // (10, 40) is out.
  const Case cases[] = {
      {"horizontal from the left", M::Horizontal, 0, true, 0.3f, 0.3f, {29, 50}, {31, 50}},
      {"horizontal from the right", M::Horizontal, 1, true, 0.3f, 0.3f, {71, 50}, {69, 50}},
      {"vertical from the top", M::Vertical, 1, true, 0.5f, 0.5f, {50, 60}, {50, 40}},
      {"quarter turn from the bottom, clockwise", M::Radial360, 0, true, 0.25f, 0.25f, {25, 25}, {75, 25}},
      {"quarter turn from the bottom, counter-clockwise", M::Radial360, 0, false, 0.25f, 0.25f, {75, 25}, {25, 25}},
      {"three quarters from the top", M::Radial360, 2, true, 0.75f, 0.75f, {75, 25}, {25, 75}},
      {"half of a corner fill", M::Radial90, 0, true, 0.5f, 0.5f, {20, 60}, {60, 20}},
      {"half of an edge fill", M::Radial180, 0, true, 0.5f, 0.5f, {25, 50}, {75, 50}},
      {"an eighth from the left", M::Radial360, 1, true, 0.125f, 0.125f, {10, 60}, {10, 40}},
      {"nothing", M::Radial360, 0, true, 0.0f, 0.0f, {-1, -1}, {50, 50}},
      {"all", M::Radial90, 2, false, 1.0f, 1.0f, {1, 1}, {-1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The method goes first because the valid origins depend on it: 2 is accepted for Radial90 but
    // throws for Horizontal.
    image->SetFillMethod(c.method);
    image->SetFillOrigin(c.origin);
    image->SetFillClockwise(c.clockwise);
    image->SetFillAmount(c.amount);
    image->UpdateGeometry();
    EXPECT_NEAR(CoveredArea(image->mesh()), c.area * 100 * 100, 0.5f);
    if (c.inside.x >= 0) {
      EXPECT_TRUE(Covers(image->mesh(), c.inside));
    }
    if (c.outside.x >= 0) {
      EXPECT_FALSE(Covers(image->mesh(), c.outside));
    }
  }
  EXPECT_THROW(image->SetFillOrigin(4), moon::core::ArgumentOutOfRangeError);
  image->SetFillMethod(M::Horizontal);
  EXPECT_THROW(image->SetFillOrigin(2), moon::core::ArgumentOutOfRangeError);
}

TEST_F(UiGraphicTest, TiledImageRepeatsTheSpriteAndCutsTheLastTile) {
  auto plain = Sprite::Create(texture_, Rect(0, 0, 32, 16), {0.5f, 0.5f}, 100);
  auto image = MakeImage({80, 16});
  image->SetSprite(plain);
  image->SetType(Image::Type::Tiled);
  image->UpdateGeometry();
  const VertexHelper& vh = image->mesh();
  ASSERT_EQ(vh.currentVertCount(), 12);  // 32 + 32 + 16
  EXPECT_NEAR(CoveredArea(vh), 80 * 16, 1e-2f);
  UIVertex last;
  vh.PopulateUIVertex(last, 10);  // far corner of the cut tile
  EXPECT_EQ(last.position, Vector3(80, 16, 0));
  // A full tile runs from u = 0 to 32 / 64 = 0.5; the cut one shows 16 of its 32 pixels and stops
  // at 16 / 64.
  EXPECT_NEAR(last.uv0.x, 0.25f, 1e-6f);  // half of the sprite's 0.5 width
}

// Turns every vertex of its graphic green.
class Greener : public BaseMeshEffect {
 public:
  int calls = 0;
  // Takes the mesh apart into loose triangles of three vertices each, recolours them with their
  // alpha kept, and writes them back. Clear() has to come between reading and adding, or the
  // original quad would stay in the mesh beside the green one.
  void ModifyMesh(VertexHelper& vh) override {
    ++calls;
    std::vector<UIVertex> stream;
    vh.GetUIVertexStream(stream);
    for (UIVertex& v : stream) v.color = Color32(0, 255, 0, v.color.a);
    vh.Clear();
    vh.AddUIVertexTriangleStream(stream);
  }
};

TEST_F(UiGraphicTest, MeshEffectsEditTheMeshAndRebuildsHappenOnlyOnChange) {
  auto image = MakeImage({10, 10});
  image->SetColor(Color(1, 0, 0, 0.5f));
  auto effect = image->gameObject()->AddComponent<Greener>();
  EXPECT_TRUE(image->UpdateGeometry());
  EXPECT_EQ(effect->calls, 1);
  ASSERT_EQ(image->mesh().currentVertCount(), 6);  // the triangle stream
  for (const UIVertex& v : image->mesh().vertices()) EXPECT_EQ(v.color, Color32(0, 255, 0, 128));
  // Nothing has changed since the last build, so the mesh is kept and the effect is not called.
  EXPECT_FALSE(image->UpdateGeometry());
  image->rectTransform()->SetSizeDelta({20, 10});
  EXPECT_TRUE(image->UpdateGeometry());
  // Switching the effect off counts as a change. The rebuild leaves it out, so calls stays at 2
  // and the image's own red comes back.
  effect->SetEnabled(false);
  EXPECT_TRUE(image->UpdateGeometry());
  EXPECT_EQ(effect->calls, 2);
  EXPECT_EQ(image->mesh().vertices()[0].color, Color32(255, 0, 0, 128));
  VertexHelper vh;
  // The helper is empty, so the indices 0 to 2 name no vertex.
  EXPECT_THROW(vh.AddTriangle(0, 1, 2), moon::core::ArgumentOutOfRangeError);
  EXPECT_THROW(vh.AddUIVertexTriangleStream(std::vector<UIVertex>(2)), moon::core::ArgumentError);
}

// An overlay canvas over a 64 x 64 screen, drawn for real.
class UiDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // At this size the canvas and the screen share their numbers: a panel's rect can be compared
    // directly with pixel positions.
    Screen::SetResolution(64, 64, false);
    // Clears the screen each frame and draws nothing of the scene.
    auto cam = GameObject::Create("camera")->AddComponent<Camera>();
    cam->SetClearFlags(CameraClearFlags::SolidColor);
    cam->SetBackgroundColor(Color(0, 0, 0, 1));
    cam->SetCullingMask(0);
    auto go = GameObject::Create("canvas");
    canvas_ = go->AddComponent<Canvas>();
  }
  // The resolution is global and would otherwise carry over into the next test.
  void TearDown() override { Screen::SetResolution(640, 480, false); }

  // Places a panel so that r is measured from the parent's lower-left corner: anchors and pivot
  // sit there, which leaves the anchored position and size delta as plain position and size. A
  // caller that needs the Image receives it through image.
  std::shared_ptr<RectTransform> Panel(const std::shared_ptr<Transform>& under, Rect r, Color c,
                                       std::shared_ptr<Image>* image = nullptr) {
    auto go = GameObject::Create("panel");
    auto& rt = RequireRectTransform(*go);
    rt.SetParent(under, false);
    rt.SetAnchorMin({0, 0});
    rt.SetAnchorMax({0, 0});
    rt.SetPivot({0, 0});
    rt.SetSizeDelta(r.size());
    rt.SetAnchoredPosition(r.position());
    auto img = go->AddComponent<Image>();
    img->SetColor(c);
    if (image) *image = img;
    return std::static_pointer_cast<RectTransform>(rt.shared_from_this());
  }
  // Renders one frame 0.02 seconds on and copies the screen into screen_. It returns void because
  // ASSERT_TRUE can only be used in such a function.
  void Frame() {
    clock_.Advance(0.02);
    player_.Step();
    ASSERT_TRUE(Graphics::drawing()) << Graphics::drawingOffReason();
    screen_ = std::make_unique<Texture2D>(64, 64, TextureFormat::RGBA32, false);
    // ReadPixels() reads from the active target, and null stands for the screen.
    RenderTexture::SetActive(nullptr);
    screen_->ReadPixels(Rect(0, 0, 64, 64), 0, 0);
  }
  // Needs a Frame() first, since screen_ is null until then. (0, 0) is the lower-left pixel.
  Color32 Pixel(int x, int y) const { return Color32(screen_->GetPixel(x, y)); }

  ManualClock clock_;
  Player player_{clock_};
  std::shared_ptr<Canvas> canvas_;
  std::unique_ptr<Texture2D> screen_;
};

// kBlack is also the camera's clear colour, so a black pixel means that nothing was drawn there.
const Color32 kRed(255, 0, 0, 255), kBlue(0, 0, 255, 255), kBlack(0, 0, 0, 255);

TEST_F(UiDrawTest, MasksClipWhatIsBelowThem) {
  // A stencil mask over the left half of the screen, its graphic hidden.
  std::shared_ptr<Image> maskImage;
  auto left = Panel(canvas_->rectTransform(), {0, 0, 32, 64}, Color(1, 1, 1, 1), &maskImage);
  left->gameObject()->AddComponent<Mask>()->SetShowMaskGraphic(false);
  // Spans x 8 to 56 and y 8 to 24, across the mask's edge at 32: (20, 16) is in both, (40, 16)
  // only in the panel and (4, 40) only in the mask.
  Panel(left, {8, 8, 48, 16}, Color(1, 0, 0, 1));
  // A rect mask over the top quarter.
  auto top = GameObject::Create("top");
  // Set up without Panel(), which would add an Image; this mask clips by its rect alone.
  auto& topRect = RequireRectTransform(*top);
  topRect.SetParent(canvas_->rectTransform(), false);
  topRect.SetAnchorMin({0, 0});
  topRect.SetAnchorMax({0, 0});
  topRect.SetPivot({0, 0});
  topRect.SetSizeDelta({64, 16});
  topRect.SetAnchoredPosition({0, 48});
  top->AddComponent<RectMask2D>();
  // Starts 8 below its parent and covers y 40 to 60, while the mask begins at 48: row 55 shows and
  // row 44 is cut.
  Panel(topRect.transform(), {8, -8, 48, 20}, Color(0, 0, 1, 1));

  Frame();
  EXPECT_EQ(Pixel(20, 16), kRed);
  EXPECT_EQ(Pixel(40, 16), kBlack) << "the red panel leaks past its mask";
  EXPECT_EQ(Pixel(4, 40), kBlack) << "the mask's own graphic shows";
  EXPECT_EQ(Pixel(20, 55), kBlue);
  EXPECT_EQ(Pixel(20, 44), kBlack) << "the blue panel leaks below its rect mask";

  // Without the mask the panel draws whole, and the mask graphic shows.
  left->gameObject()->GetComponent<Mask>()->SetEnabled(false);
  Frame();
  EXPECT_EQ(Pixel(40, 16), kRed);
  EXPECT_EQ(Pixel(4, 40), Color32(255, 255, 255, 255));
}

TEST_F(UiDrawTest, PanelWithTextSnapshot) {
  auto panel = Panel(canvas_->rectTransform(), {4, 20, 56, 24}, Color(0, 0, 1, 1));
  auto label = GameObject::Create("label");
  auto& lr = RequireRectTransform(*label);
  lr.SetParent(panel, false);
  lr.SetAnchorMin({0, 0});
  lr.SetAnchorMax({1, 1});
  // With the anchors at the parent's corners, a zero size delta makes the label exactly as large
  // as the panel.
  lr.SetSizeDelta({0, 0});
  auto text = label->AddComponent<Text>();
  text->SetText("\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88");  // full blocks: solid glyphs to probe
  text->SetFontSize(16);
  text->SetColor(Color(1, 1, 1, 1));
  text->SetAlignment(TextAnchor::MiddleCenter);
  Frame();
  // Background: blue around the text, black outside the panel.
  EXPECT_EQ(Pixel(6, 22), kBlue);
  EXPECT_EQ(Pixel(2, 10), kBlack);
  // The blocks' middle is white; the glyphs sit inside the panel's centre.
  EXPECT_EQ(Pixel(32, 32), Color32(255, 255, 255, 255));
  ASSERT_GT(text->cachedTextGenerator().vertexCount(), 0);
  // Three characters of four vertices each, although the string holds nine bytes.
  EXPECT_EQ(text->mesh().currentVertCount(), 12);
}

TEST_F(UiDrawTest, AnUnchangedFrameKeepsItsBatchesAndOrderDecidesOverlap) {
  std::shared_ptr<Image> first;
  Panel(canvas_->rectTransform(), {0, 0, 40, 40}, Color(1, 0, 0, 1), &first);
  Panel(canvas_->rectTransform(), {20, 20, 40, 40}, Color(0, 0, 1, 1));
  Frame();
  EXPECT_EQ(Pixel(30, 30), kBlue);  // later siblings draw over earlier ones
  EXPECT_EQ(Pixel(10, 10), kRed);
  // Read after the first frame, so the cost of building the panels is not counted.
  auto rebuilds = canvas_->drawList().rebuilds;
  Frame();
  EXPECT_EQ(canvas_->drawList().rebuilds, rebuilds);
  // Only the order changes, which costs one rebuild and brings red to the top where both panels
  // cover (30, 30).
  first->rectTransform()->SetAsLastSibling();
  Frame();
  EXPECT_EQ(Pixel(30, 30), kRed);
  EXPECT_EQ(canvas_->drawList().rebuilds, rebuilds + 1);
  // Sorting order puts a second canvas above.
  auto top = GameObject::Create("top")->AddComponent<Canvas>();
  top->SetSortingOrder(1);
  Panel(top->rectTransform(), {25, 25, 10, 10}, Color(0, 1, 0, 1));
  // With 2 against 1 this canvas draws after the newer one, so its red panel hides the green one
  // at (30, 30).
  canvas_->SetSortingOrder(2);
  Frame();
  EXPECT_EQ(Pixel(30, 30), kRed);
  EXPECT_EQ(Pixel(50, 50), kBlue);
}

TEST_F(UiDrawTest, CameraCanvasStandsBeforeItsCameraAndDrawsAfterTheScene) {
  auto target = std::make_shared<RenderTexture>(64, 64, 24);
  auto camObject = GameObject::Create("ui camera");
  camObject->transformRef().SetLocalPosition({0, 0, -10});
  auto cam = camObject->AddComponent<Camera>();
  cam->SetTargetTexture(target);
  cam->SetClearFlags(CameraClearFlags::SolidColor);
  cam->SetBackgroundColor(Color(0, 0, 0, 1));
  auto go = GameObject::Create("camera canvas");
  auto canvas = go->AddComponent<Canvas>();
  canvas->SetRenderMode(RenderMode::ScreenSpaceCamera);
  canvas->SetWorldCamera(cam);
  canvas->SetPlaneDistance(5);
  Panel(canvas->rectTransform(), {32, 0, 32, 32}, Color(0, 1, 0, 1));
  // Keeps the overlay out of the way, so a green pixel on the screen could only come from the
  // camera canvas.
  canvas_->gameObject()->SetActive(false);
  Frame();
  // Five in front of the camera, scaled so that a canvas unit is a pixel.
  EXPECT_NEAR(canvas->rectTransform()->position().z, -5, 1e-4f);
  // A 60 degree view is 2 * 5 * tan(30) = 5.77 high at distance 5; over 64 pixels that makes about
  // 0.09 world units for each canvas unit.
  EXPECT_NEAR(canvas->rectTransform()->localScale().x, 2 * 5 * std::tan(30 * Mathf::Deg2Rad) / 64, 1e-6f);
  RenderTexture::SetActive(target);
  Texture2D read(64, 64, TextureFormat::RGBA32, false);
  read.ReadPixels(Rect(0, 0, 64, 64), 0, 0);
  RenderTexture::SetActive(nullptr);
  EXPECT_EQ(Color32(read.GetPixel(48, 16)), Color32(0, 255, 0, 255));
  EXPECT_EQ(Color32(read.GetPixel(16, 16)), kBlack);
  EXPECT_EQ(Color32(read.GetPixel(48, 48)), kBlack);
  EXPECT_EQ(Pixel(48, 16), kBlack) << "a camera canvas drew on the screen";
}

TEST_F(UiGraphicTest, BestFitPicksTheLargestSizeThatFits) {
  auto go = GameObject::Create("label");
  auto text = go->AddComponent<Text>();
  text->rectTransform()->SetSizeDelta({120, 40});
  text->SetText("A few words that wrap over lines");
  text->SetResizeTextForBestFit(true);
  text->SetResizeTextMinSize(4);
  text->SetResizeTextMaxSize(60);
  text->UpdateGeometry();
  int size = text->bestFitSize();
  // Strictly between the limits, so that the box decided the size and not the clamp at 4 or 60.
  ASSERT_GT(size, 4);
  ASSERT_LT(size, 60);
  // Measures the text at font size s in the same box, with a generator of its own so that the
  // component's cached one is left alone.
  auto heightAt = [&](int s) {
    TextGenerator g;
    TextGenerationSettings settings = text->GetGenerationSettings({120, 40});
    settings.fontSize = s;
    return g.GetPreferredHeight(text->text(), settings);
  };
  EXPECT_LE(heightAt(size), 40);
  // If the next size fitted too, the search would have stopped too early.
  EXPECT_GT(heightAt(size + 1), 40);
  // Four vertices per character (spaces too) at that size: no line was cut.
  EXPECT_EQ(text->mesh().currentVertCount(), 4 * static_cast<int>(text->text().size()));
}

}  // namespace
