// The retained UI as scripts reach it: rect placement, layout sizes and
// graphics, and bad arguments raised as Lua errors.
#include <gtest/gtest.h>

#include "engine/scene/GameObject.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "support/BoundVmTest.h"

namespace moon::bindings {
namespace {

// Builds a small UI tree from Lua and reads it back through the engine's C++ types, so each
// checked value has crossed the binding. The prelude aliases GameObject and UI for the chunks.
// Chunks share one VM, so globals set by the first one, such as `preferred`, can be read by later
// ones.
class UiBindingTest : public test::BoundVmTest {
 protected:
  UiBindingTest() : BoundVmTest("GameObject = UnityEngine.GameObject; UI = UnityEngine.UI") {}
};

TEST_F(UiBindingTest, ScriptsPlaceRectsAndReadLayoutSizes) {
  vm_.DoString(R"(
    local root = GameObject.New('root')
    root:AddComponent('RectTransform').sizeDelta = Vector2.New(200, 100)
    local item = GameObject.New('item')
    local rect = item:AddComponent('RectTransform')
    rect:SetParent(root.transform, false)
    rect.anchorMin = Vector2.New(0, 1)
    rect.anchorMax = Vector2.New(0, 1)
    rect.pivot = Vector2.New(0, 1)
    rect:SetSizeWithCurrentAnchors(0, 30)
    rect:SetInsetAndSizeFromParentEdge(2, 5, 20)
    local label = item:AddComponent('Text')
    label.text = 'Hi'
    label.fontSize = 20
    preferred = UI.LayoutUtility.GetPreferredWidth(rect)
    own = label.preferredWidth
    item:AddComponent('Image')
  )");
  auto item = engine::GameObject::Find("root/item");
  ASSERT_TRUE(item);
  auto rect = std::dynamic_pointer_cast<engine::RectTransform>(item->transform());
  ASSERT_TRUE(rect);
  // Both anchors sit on one point, so sizeDelta is the size itself: width 30 from axis 0, height
  // 20 from the edge call. An inset of 5 from the top with a top pivot gives y = -5.
  EXPECT_EQ(rect->sizeDelta(), engine::Vector2(30, 20));
  EXPECT_EQ(rect->anchoredPosition(), engine::Vector2(0, -5));
  EXPECT_GT(Number("return preferred"), 10);
  EXPECT_EQ(Number("return preferred"), Number("return own"));
  EXPECT_EQ(Number("return own"), item->GetComponent<engine::Text>()->preferredWidth());

  // 7 names no parent edge; the binding has to raise an error instead of placing the rect.
  EXPECT_NE(ErrorOf("GameObject.Find('root/item').transform:SetInsetAndSizeFromParentEdge(7, 0, 1)").find("edge"),
            std::string::npos);
  EXPECT_NE(ErrorOf("GameObject.Find('root/item'):GetComponent('Image').fillOrigin = 9").find("origin"),
            std::string::npos);
}

}  // namespace
}  // namespace moon::bindings
