// The gradient effect over a known vertex stream, vertex by vertex, in each
// mode; flat and empty streams; and the effect inside a graphic's rebuild.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "components/UiGradientEffect.h"
#include "core/Exception.h"
#include "engine/runtime/Player.h"
#include "engine/scene/ComponentFactory.h"
#include "engine/time/ManualClock.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"

namespace moon::components {
namespace {

using engine::Color32;
using engine::UIVertex;

// Puts the vertex at z 0, white and opaque unless told otherwise; a white vertex shows the tint
// itself after multiplication.
UIVertex V(float x, float y, Color32 c = {255, 255, 255, 255}) {
  UIVertex v;
  v.position = {x, y, 0};
  v.color = c;
  return v;
}

// Two triangles over a 20 x 10 box: its four corners, its centre with alpha
// 128, and (5, 7.5) with alpha 77.
std::vector<UIVertex> Stream() {
  return {V(0, 0), V(0, 10), V(20, 10), V(10, 5, {255, 255, 255, 128}), V(5, 7.5f, {255, 255, 255, 77}), V(20, 0)};
}

// Feeds the stream to a new helper, runs ModifyMesh once and reads the colours back in stream
// order, so index i of the result belongs to vertex i of the input. The input vector is const and
// stays unchanged.
std::vector<Color32> Modified(UiGradientEffect& effect, const std::vector<UIVertex>& stream) {
  engine::VertexHelper vh;
  vh.AddUIVertexTriangleStream(stream);
  effect.ModifyMesh(vh);
  std::vector<UIVertex> out;
  vh.GetUIVertexStream(out);
  std::vector<Color32> colors;
  for (const auto& v : out) colors.push_back(v.color);
  return colors;
}

class UiGradientEffectTest : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse: the player is constructed on the
  // clock, so the clock must be declared first.
  engine::ManualClock clock_;
  engine::Player player_{clock_};
  std::shared_ptr<engine::GameObject> go_ = engine::GameObject::Create("label");
  // This object has no graphic. The typed AddComponent accepts that, unlike the factory's add by
  // name in the last test, so ModifyMesh can be called directly here.
  std::shared_ptr<UiGradientEffect> effect_ = go_->AddComponent<UiGradientEffect>();
  // The destructor body runs before the members go, so the object is destroyed while player and
  // clock still exist.
  ~UiGradientEffectTest() override { engine::EngineObject::DestroyImmediate(go_); }
};

TEST_F(UiGradientEffectTest, EachModeTintsEveryVertexAndKeepsItsAlpha) {
  struct Case {
    int mode;
    std::vector<Color32> expected;
  };
  // Vertical is black to white upwards, horizontal red to blue rightwards;
  // bytes are truncated (0.25 x 255 = 63.75 gives 63).
  const std::vector<Case> cases{
      {2, {{0, 0, 0, 255}, {255, 0, 0, 255}, {0, 0, 255, 255}, {63, 0, 63, 128}, {143, 0, 47, 77}, {0, 0, 0, 255}}},
      {0,
       {{0, 0, 0, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}, {127, 127, 127, 128}, {191, 191, 191, 77},
        {0, 0, 0, 255}}},
      {1, {{255, 0, 0, 255}, {255, 0, 0, 255}, {0, 0, 255, 255}, {127, 0, 127, 128}, {191, 0, 63, 77}, {0, 0, 255, 255}}},
      {3,
       {{255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 128}, {255, 255, 255, 77},
        {255, 255, 255, 255}}},
      {-1,
       {{255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 128}, {255, 255, 255, 77},
        {255, 255, 255, 255}}},
  };
  // Must come before the loop, which overwrites mode.
  EXPECT_EQ(effect_->mode, 2) << "the default";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    effect_->mode = c.mode;
    // Stream() builds new white vertices for each case, so tints don't pile up from one mode to
    // the next.
    const auto got = Modified(*effect_, Stream());
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i], c.expected[i]);
    }
  }
}

TEST_F(UiGradientEffectTest, AVertexColourMultipliesAndOwnColoursApply) {
  effect_->mode = 0;
  // Both ends have the same colour, so the vertex's height has no effect and the result shows the
  // multiplication alone.
  effect_->topColor = {0.5f, 1, 0, 1};
  effect_->bottomColor = {0.5f, 1, 0, 1};
  // (200, 100, 50) x (0.5, 1, 0): 100, 100, 0.
  EXPECT_EQ(Modified(*effect_, {V(0, 0, {200, 100, 50, 9}), V(0, 1), V(1, 1)})[0], Color32(100, 100, 0, 9));
}

TEST_F(UiGradientEffectTest, AFlatOrEmptyStreamAndADisabledEffectAreSafe) {
  // One line of text: no height, every vertex at the bottom colour.
  effect_->mode = 0;
  // The height is 0, so a plain (y - bottom) / height would be 0 / 0; the expected black means the
  // fraction counts as 0.
  EXPECT_EQ(Modified(*effect_, {V(0, 3), V(5, 3), V(10, 3)}), std::vector<Color32>(3, Color32(0, 0, 0, 255)));
  effect_->mode = 2;
  // Here width and height are both 0. Black from the vertical gradient makes the product black
  // whatever the horizontal one gives.
  EXPECT_EQ(Modified(*effect_, {V(4, 3), V(4, 3), V(4, 3)}), std::vector<Color32>(3, Color32(0, 0, 0, 255)));
  // With no vertices there is no first one to take bounds from; the stream must come back empty.
  EXPECT_TRUE(Modified(*effect_, {}).empty());
  effect_->SetEnabled(false);
  // Mode is still 2, in which this top left vertex would turn red, so white shows that the
  // disabled effect did nothing.
  EXPECT_EQ(Modified(*effect_, Stream())[1], Color32(255, 255, 255, 255));
}

TEST_F(UiGradientEffectTest, AGraphicsRebuildRunsTheEffectAndRefreshAsksForOne) {
  auto go = engine::GameObject::Create("image");
  auto& rt = engine::RequireRectTransform(*go);
  // The rect's size sets the quad's extent, so it is set before the geometry is built.
  rt.SetSizeDelta({20, 10});
  auto image = go->AddComponent<engine::Image>();
  auto effect = go->AddComponent<UiGradientEffect>();
  image->UpdateGeometry();
  // The image's quad: bottom left, top left, top right, bottom right.
  ASSERT_EQ(image->mesh().vertices().size(), 6u);
  std::vector<UIVertex> stream;
  image->mesh().GetUIVertexStream(stream);
  // Default mode 2: the top edge's white times red at the left and blue at the right.
  EXPECT_EQ(stream[1].color, Color32(255, 0, 0, 255));
  EXPECT_EQ(stream[2].color, Color32(0, 0, 255, 255));
  // Nothing has changed since the first build, so no rebuild happens. This gives the baseline for
  // the true expected after Refresh.
  EXPECT_FALSE(image->UpdateGeometry());
  effect->mode = 1;
  effect->Refresh();
  EXPECT_TRUE(image->UpdateGeometry());
  // The vector still holds the first read, so the check on index 0 needs this call to replace the
  // contents, not append to them.
  image->mesh().GetUIVertexStream(stream);
  // Bottom left is black in mode 2 and red in mode 1, so red proves the rebuild used the new mode.
  EXPECT_EQ(stream[0].color, Color32(255, 0, 0, 255));
  engine::EngineObject::DestroyImmediate(go);
}

TEST_F(UiGradientEffectTest, AddedByNameOnlyBesideAGraphicWithItsStoredFields) {
  UiGradientEffect::Register();
  auto bare = engine::GameObject::Create("bare");
  // The refusal concerns the missing graphic: the same call on the same object succeeds once an
  // Image is added.
  EXPECT_THROW(engine::ComponentFactory::Add(*bare, "UiGradientEffect"), core::ArgumentError);
  bare->AddComponent<engine::Image>();
  auto added = std::dynamic_pointer_cast<UiGradientEffect>(engine::ComponentFactory::Add(*bare, "UiGradientEffect"));
  ASSERT_TRUE(added);
  std::vector<std::string> names;
  for (const auto& f : engine::ComponentFactory::FieldsOf(core::TypeOf<UiGradientEffect>())) names.push_back(f->name);
  for (const char* name : {"mode", "topColor", "bottomColor", "leftColor", "rightColor"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  // Relies on rightColor being the last stored field. std::get throws if the getter yields
  // something other than a Color.
  const auto* right = engine::ComponentFactory::FieldsOf(core::TypeOf<UiGradientEffect>()).back().get();
  EXPECT_EQ(std::get<engine::Color>(right->get(*added)), engine::Color(0, 0, 1, 1));
  engine::EngineObject::DestroyImmediate(bare);
}

}  // namespace
}  // namespace moon::components
