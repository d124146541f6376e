// A dropdown on an overlay canvas driven by scripted input through the
// event system: the list it opens from its template, choosing an item,
// the blocker, the keys, and the hooks a subclass extends.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "UiSceneFixture.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"

using namespace moon::engine;

namespace {

// Records its hooks in order, each deferring to the engine's own.
class RecordingDropdown final : public Dropdown {
  MOON_OBJECT(RecordingDropdown)

 public:
  // One log shared by the hooks, so a test can compare their order across opening and closing.
  // Tests clear it between steps.
  std::vector<std::string> calls;
  bool refuseClicks = false;

  void OnPointerClick(PointerEventData& e) override {
    // Recorded before the check, so a refused click still shows in calls. Skipping the base call
    // is what keeps the list shut.
    calls.push_back("OnPointerClick");
    if (!refuseClicks) Dropdown::OnPointerClick(e);
  }

 protected:
  // As in the hooks below, the name is logged before the engine's version runs, so a hook called
  // from inside another is listed after it.
  std::shared_ptr<GameObject> CreateBlocker(Canvas& root) override {
    calls.push_back("CreateBlocker");
    return Dropdown::CreateBlocker(root);
  }
  void DestroyBlocker(const std::shared_ptr<GameObject>& b) override {
    calls.push_back("DestroyBlocker");
    Dropdown::DestroyBlocker(b);
  }
  std::shared_ptr<GameObject> CreateDropdownList(const std::shared_ptr<GameObject>& t) override {
    calls.push_back("CreateDropdownList");
    return Dropdown::CreateDropdownList(t);
  }
  void DestroyDropdownList(const std::shared_ptr<GameObject>& l) override {
    calls.push_back("DestroyDropdownList");
    Dropdown::DestroyDropdownList(l);
  }
  std::shared_ptr<DropdownItem> CreateItem(const std::shared_ptr<DropdownItem>& t) override {
    calls.push_back("CreateItem");
    return Dropdown::CreateItem(t);
  }
  void DestroyItem(const std::shared_ptr<DropdownItem>& i) override {
    calls.push_back("DestroyItem");
    Dropdown::DestroyItem(i);
  }
};

MOON_DEFINE_TYPE(RecordingDropdown, "Tests", Dropdown, Sealed)

class UiDropdownTest : public test::UiSceneFixture {
 protected:
  // A 160x30 dropdown at (50, 200) whose template hangs below it:
  // template > content > item (background, check mark, label).
  template <typename D = Dropdown>
  std::shared_ptr<D> MakeDropdown(const std::vector<std::string>& options) {
    // Anchored to the canvas's bottom left corner, it covers x 50 to 210 and y 200 to 230, so the
    // tests' click at (100, 215) lands on it.
    auto go = Place("dropdown", canvas, {0, 0}, {0, 0}, {0, 0}, {50, 200}, {160, 30});
    go->AddComponent<Image>();
    auto caption = Place("Label", go->transform(), {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0})->AddComponent<Text>();
    // Stretched to the dropdown's width with its pivot on the top edge, it starts 2 below the
    // dropdown's bottom, at y 198, and reaches 150 down.
    auto templ = Place("Template", go->transform(), {0, 0}, {1, 0}, {0.5f, 1}, {0, -2}, {0, 150});
    templ->AddComponent<Image>();
    // The content is 28 high around an item of 20. The spare 8 is kept when the list is sized for
    // its options, which the height check in the first test relies on.
    auto content = Place("Content", templ->transform(), {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 28});
    auto item = Place("Item", content->transform(), {0, 0.5f}, {1, 0.5f}, {0.5f, 0.5f}, {0, 0}, {0, 20});
    auto background = item->AddComponent<Image>();
    auto check = Place("Item Checkmark", item->transform(), {0, 0}, {0, 1}, {0, 0.5f}, {2, 0}, {16, 0});
    auto checkImage = check->AddComponent<Image>();
    // With raycasts off for the check mark and the label, the pointer hits the item's background,
    // which sits on the same object as the toggle.
    checkImage->SetRaycastTarget(false);
    auto label = Place("Item Label", item->transform(), {0, 0}, {1, 1}, {0.5f, 0.5f}, {10, 0}, {-20, 0});
    auto labelText = label->AddComponent<Text>();
    labelText->SetRaycastTarget(false);
    auto toggle = item->AddComponent<Toggle>();
    toggle->SetTargetGraphic(background);
    toggle->SetGraphic(checkImage);
    auto dropdown = go->AddComponent<D>();
    // transform() hands out the base Transform type, so the template's has to be cast down to the
    // RectTransform wanted here.
    dropdown->SetTemplate(std::dynamic_pointer_cast<RectTransform>(templ->transform()));
    dropdown->SetCaptionText(caption);
    dropdown->SetItemText(labelText);
    dropdown->AddOptions(options);
    // Switched off once its parts are wired up. The tests expect the template to stay inactive
    // while a list made from it is open.
    templ->SetActive(false);
    return dropdown;
  }

  // Collects the toggles of the open list, in the order of the options, so Items(d)[2] belongs to
  // option 2. Call it only while the dropdown is expanded, since it goes through list() without a
  // null check.
  static std::vector<std::shared_ptr<Toggle>> Items(const Dropdown& d) {
    std::vector<std::shared_ptr<Toggle>> out;
    for (const auto& t : d.list()->GetComponentsInChildren<Toggle>()) out.push_back(t);
    return out;
  }

};

TEST_F(UiDropdownTest, AClickOpensOneItemPerOptionWithTheCurrentOneOnAboveABlocker) {
  auto dropdown = MakeDropdown({"red", "green", "blue"});
  dropdown->SetValue(1);
  Frame();
  EXPECT_EQ(dropdown->captionText()->text(), "green");
  Click({100, 215});
  ASSERT_TRUE(dropdown->IsExpanded());
  const auto items = Items(*dropdown);
  // Stops the test here on a wrong count, because the checks below index items[0] and items[1]
  // directly.
  ASSERT_EQ(items.size(), 3u);
  std::vector<std::string> labels;
  for (size_t i = 0; i < items.size(); ++i) {
    labels.push_back(items[i]->GetComponentInChildren<Text>()->text());
    EXPECT_EQ(items[i]->isOn(), i == 1) << i;
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"red", "green", "blue"}));
  // Stacked top down from just under the dropdown; the list fits them.
  EXPECT_GT(Centre(items[0]->transform()).y, Centre(items[1]->transform()).y);
  // 200 is the dropdown's bottom edge.
  EXPECT_LT(Centre(items[0]->transform()).y, 200);
  // Three items of 20 plus the 8 by which the template's content exceeds its item: 68, not the
  // template's own 150.
  EXPECT_FLOAT_EQ(std::dynamic_pointer_cast<RectTransform>(dropdown->list()->transform())->rect().height, 3 * 20 + 8);
  // Opening moves the selection to the current option's item, so keys act on the list from there.
  EXPECT_EQ(system->currentSelectedGameObject(), items[1]->gameObject());
  EXPECT_FALSE(dropdown->templateRect()->gameObject()->activeSelf());
  // The blocker covers the root canvas, and the list lies above it.
  auto blocker = dropdown->blocker();
  ASSERT_TRUE(blocker);
  EXPECT_EQ(blocker->transform()->parent(), canvas);
  EXPECT_EQ(dropdown->list()->transform()->parent(), canvas);
  // Later siblings are drawn on top and take the pointer first. Were the blocker the later one, it
  // would swallow the clicks meant for the items.
  EXPECT_LT(blocker->transform()->GetSiblingIndex(), dropdown->list()->transform()->GetSiblingIndex());
}

TEST_F(UiDropdownTest, ChoosingAnItemSetsTheValueOnceAndCloses) {
  auto dropdown = MakeDropdown({"red", "green", "blue"});
  std::vector<int> changes;
  dropdown->onValueChanged().AddListener([&](int v) { changes.push_back(v); });
  Frame();
  Click({100, 215});
  // Held from before the click, so the list can still be asked whether it was destroyed after the
  // dropdown has closed.
  auto list = dropdown->list();
  Click(Centre(Items(*dropdown)[2]->transform()));
  // Exactly one entry: switching the old item off and the new one on must not report twice.
  EXPECT_EQ(changes, std::vector<int>{2});
  EXPECT_EQ(dropdown->value(), 2);
  EXPECT_EQ(dropdown->captionText()->text(), "blue");
  EXPECT_FALSE(dropdown->IsExpanded());
  EXPECT_TRUE(list->IsDestroyed());
  EXPECT_EQ(system->currentSelectedGameObject(), dropdown->gameObject());
  // The item already on closes the list without a change.
  Click({100, 215});
  Click(Centre(Items(*dropdown)[2]->transform()));
  EXPECT_FALSE(dropdown->IsExpanded());
  EXPECT_EQ(changes, std::vector<int>{2});
  // A click beside the list lands on the blocker: closed, unchanged.
  Click({100, 215});
  auto blocker = dropdown->blocker();
  // Well to the right of the dropdown and its list, which end at x 210.
  Click({350, 50});
  EXPECT_FALSE(dropdown->IsExpanded());
  EXPECT_TRUE(blocker->IsDestroyed());
  EXPECT_EQ(changes, std::vector<int>{2});
}

TEST_F(UiDropdownTest, SubmitOpensAndCancelFromTheSelectedItemCloses) {
  auto dropdown = MakeDropdown({"a", "b"});
  Frame();
  // Return is delivered to the selected object, so without this the key would open nothing.
  dropdown->Select();
  Frame("key down Return");
  ASSERT_TRUE(dropdown->IsExpanded());
  // Return is released in the same frame so that Escape is the only key held. Opening has moved
  // the selection to an item, so the cancel starts there and has to reach the dropdown.
  Frame("key up Return;key down Escape");
  EXPECT_FALSE(dropdown->IsExpanded());
  EXPECT_EQ(dropdown->value(), 0);
}

TEST_F(UiDropdownTest, TheValueIsClampedToTheOptionsAndReportedOnlyWhenItChanges) {
  auto dropdown = MakeDropdown({"a", "b", "c"});
  std::vector<int> changes;
  dropdown->onValueChanged().AddListener([&](int v) { changes.push_back(v); });
  struct Case {
    int set, value;
    bool reported;
  };
  // The order matters, as each row starts from the value the row before left. 7 is clamped to the
  // last index 2, a change from 1, while 9 is clamped to 2 again and reports nothing. -3 then
  // falls to 0.
  for (const Case& c : {Case{1, 1, true}, Case{7, 2, true}, Case{9, 2, false}, Case{-3, 0, true}, Case{0, 0, false}}) {
    SCOPED_TRACE(c.set);
    changes.clear();
    dropdown->SetValue(c.set);
    EXPECT_EQ(dropdown->value(), c.value);
    EXPECT_EQ(changes, c.reported ? std::vector<int>{c.value} : std::vector<int>{});
  }
  dropdown->SetValueWithoutNotify(2);
  EXPECT_EQ(dropdown->value(), 2);
  EXPECT_EQ(dropdown->captionText()->text(), "c");
  dropdown->ClearOptions();
  // Cleared after the options go, so that only a report made by the SetValue below would count.
  changes.clear();
  dropdown->SetValue(1);  // nothing to choose from
  EXPECT_EQ(dropdown->value(), 0);
  EXPECT_TRUE(changes.empty());
}

TEST_F(UiDropdownTest, AddAndClearOptionsRefreshTheCaption) {
  auto dropdown = MakeDropdown({});
  auto captionImage = Place("icon", dropdown->transform(), {0, 0}, {0, 0}, {0, 0}, {0, 0}, {20, 20})->AddComponent<Image>();
  dropdown->SetCaptionImage(captionImage);
  EXPECT_EQ(dropdown->captionText()->text(), "");
  EXPECT_FALSE(captionImage->enabled());
  auto texture = std::make_shared<Texture2D>(4, 4);
  auto sprite = Sprite::Create(texture, {0, 0, 4, 4}, {0.5f, 0.5f});
  dropdown->AddOptions(std::vector<std::string>{"one"});
  // The vector types are spelled out to pick an overload: texts, text with sprite, or sprites
  // alone. A sprite alone makes an option with empty text.
  dropdown->AddOptions(std::vector<Dropdown::OptionData>{{"two", sprite}});
  dropdown->AddOptions(std::vector<std::shared_ptr<Sprite>>{sprite});
  ASSERT_EQ(dropdown->options().size(), 3u);
  EXPECT_EQ(dropdown->options()[1], (Dropdown::OptionData{"two", sprite}));
  EXPECT_EQ(dropdown->options()[2], (Dropdown::OptionData{"", sprite}));
  EXPECT_EQ(dropdown->captionText()->text(), "one");
  // The first option has no sprite and this one does, so the caption image has to be switched on
  // as well as given its sprite.
  dropdown->SetValue(1);
  EXPECT_EQ(dropdown->captionText()->text(), "two");
  EXPECT_TRUE(captionImage->enabled());
  EXPECT_EQ(captionImage->sprite(), sprite);
  dropdown->ClearOptions();
  EXPECT_TRUE(dropdown->options().empty());
  EXPECT_EQ(dropdown->value(), 0);
  EXPECT_EQ(dropdown->captionText()->text(), "");
  EXPECT_FALSE(captionImage->enabled());
}

TEST_F(UiDropdownTest, ASubclassSeesItsHooksInOrderAndMayRefuseAClick) {
  auto dropdown = MakeDropdown<RecordingDropdown>({"a", "b"});
  Frame();
  Click({100, 215});
  // The list and its items, one for each of the two options, come before the blocker.
  EXPECT_EQ(dropdown->calls, (std::vector<std::string>{"OnPointerClick", "CreateDropdownList", "CreateItem",
                                                       "CreateItem", "CreateBlocker"}));
  dropdown->calls.clear();
  // Hide is called directly, so no click is logged. Items go before the list that holds them, and
  // the blocker goes last.
  dropdown->Hide();
  EXPECT_EQ(dropdown->calls,
            (std::vector<std::string>{"DestroyItem", "DestroyItem", "DestroyDropdownList", "DestroyBlocker"}));
  // A refused click keeps the list shut; a submit still opens it.
  dropdown->refuseClicks = true;
  dropdown->calls.clear();
  Click({100, 215});
  EXPECT_EQ(dropdown->calls, std::vector<std::string>{"OnPointerClick"});
  EXPECT_FALSE(dropdown->IsExpanded());
  // The submit does not pass through OnPointerClick, the one place where refuseClicks is read.
  Frame("key down Return");
  EXPECT_TRUE(dropdown->IsExpanded());
}

TEST_F(UiDropdownTest, ATemplateWithoutAToggleItemOpensNothing) {
  auto dropdown = MakeDropdown({"a"});
  auto bare = Place("bare", dropdown->transform(), {0, 0}, {1, 0}, {0.5f, 1}, {0, 0}, {0, 100});
  dropdown->SetTemplate(std::dynamic_pointer_cast<RectTransform>(bare->transform()));
  Frame();
  dropdown->Show();
  EXPECT_FALSE(dropdown->IsExpanded());
  // It was placed active, so a template that cannot be used is still hidden.
  EXPECT_FALSE(bare->activeSelf());
}

TEST_F(UiDropdownTest, ACopyKeepsItsOptionsValueAndTemplate) {
  // A line break, an empty text and a backslash must each come through the copy unchanged.
  auto dropdown = MakeDropdown({"x\ny", "", "back\\slash"});
  dropdown->SetValue(2);
  Frame();
  auto copy = std::dynamic_pointer_cast<Dropdown>(EngineObject::Instantiate(dropdown, canvas));
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->options().size(), 3u);
  EXPECT_EQ(copy->options()[0].text, "x\ny");
  EXPECT_EQ(copy->options()[1].text, "");
  EXPECT_EQ(copy->options()[2].text, "back\\slash");
  EXPECT_EQ(copy->value(), 2);
  // The copy must point at the template cloned along with it. Sharing the original's would tie its
  // list to another dropdown's objects.
  EXPECT_NE(copy->templateRect(), dropdown->templateRect());
  EXPECT_TRUE(copy->templateRect()->IsChildOf(*copy->transform()));
  copy->Show();
  EXPECT_TRUE(copy->IsExpanded());
}

}  // namespace
