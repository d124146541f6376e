// An input field on an overlay canvas edited through scripted input: focus
// by click, typed text, the editing keys, the content types, the end of
// editing, and the caret kept inside a field too narrow for its text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "UiSceneFixture.h"
#include "engine/input/InputFeed.h"
#include "engine/render/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"

using namespace moon::engine;

namespace {

// Holds a 200 x 30 field with its lower-left corner at (50, 100), so it reaches to (250, 130). The
// tests act through Focus(), Type() and Key(), which also run the frames that deliver the input,
// and then read the field or the events recorded in changes and ends.
class UiInputFieldTest : public test::UiSceneFixture {
 protected:
  void SetUp() override {
    UiSceneFixture::SetUp();
    auto go = Place("field", canvas, {0, 0}, {0, 0}, {0, 0}, {50, 100}, {200, 30});
    go->AddComponent<Image>();
    placeholder = Place("Placeholder", go->transform(), {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-10, -6})
                      ->AddComponent<Text>();
    placeholder->SetText("Enter text...");
    // Stretched over the field but 10 narrower and 6 lower, so the text gets 190 x 24, inset by 5
    // at the sides and 3 above and below.
    label = Place("Text", go->transform(), {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-10, -6})->AddComponent<Text>();
    // The texts lie over the field's Image; taking no raycasts, they leave the clicks to it.
    label->SetRaycastTarget(false);
    placeholder->SetRaycastTarget(false);
    field = go->AddComponent<InputField>();
    field->SetTextComponent(label);
    field->SetPlaceholder(placeholder);
    // Both listeners record the text in the order the events arrive. They capture this, so they
    // must not outlive the fixture.
    field->onValueChanged().AddListener([this](std::string s) { changes.push_back(std::move(s)); });
    field->onEndEdit().AddListener([this](std::string s) { ends.push_back(std::move(s)); });
    Frame();
  }
  // The player outlives these members and ends the editing as it closes.
  void TearDown() override {
    // changes and ends are destroyed before the base fixture's members, so an event raised after
    // that would write to vectors that no longer exist.
    field->onValueChanged().RemoveAllListeners();
    field->onEndEdit().RemoveAllListeners();
    UiSceneFixture::TearDown();
  }
  void Focus() {
    Click({150, 115});
    ASSERT_TRUE(field->isFocused());
  }
  // The whole string goes into a single frame; the field still takes it character by character.
  void Type(const std::string& text) {
    InputFeed::Text(text);
    Frame();
  }
  // Down and up get a frame each, so the key is seen as pressed and is not left held for the next
  // step.
  void Key(const std::string& key) {
    Frame("key down " + key);
    Frame("key up " + key);
  }

  std::shared_ptr<InputField> field;
  std::shared_ptr<Text> label, placeholder;
  std::vector<std::string> changes, ends;
};

TEST_F(UiInputFieldTest, AClickFocusesAndTypedTextArrives) {
  EXPECT_FALSE(field->isFocused());
  EXPECT_TRUE(placeholder->enabled());
  Type("ignored");  // not focused yet
  EXPECT_EQ(field->text(), "");
  Focus();
  // The caret's graphic exists while the field is edited and is gone again after the click
  // outside.
  ASSERT_TRUE(field->caretGraphic());
  Type("hi");
  Type(" you");
  EXPECT_EQ(field->text(), "hi you");
  EXPECT_EQ(label->text(), "hi you");
  EXPECT_FALSE(placeholder->enabled());
  // One event for each character, although the text came in just two batches.
  EXPECT_EQ(changes, (std::vector<std::string>{"h", "hi", "hi ", "hi y", "hi yo", "hi you"}));
  EXPECT_EQ(field->caretPosition(), 6);
  // A click elsewhere ends the editing.
  Click({350, 250});
  EXPECT_FALSE(field->isFocused());
  EXPECT_EQ(ends, std::vector<std::string>{"hi you"});
  EXPECT_FALSE(field->caretGraphic());
}

TEST_F(UiInputFieldTest, TheCharacterLimitHoldsForTypedAndSetText) {
  field->SetCharacterLimit(5);
  Focus();
  Type("abcdefgh");
  EXPECT_EQ(field->text(), "abcde");
  field->SetText("123456789");
  EXPECT_EQ(field->text(), "12345");
  // Lowering the limit cuts the present text at once and reports it as a change, without any
  // typing.
  field->SetCharacterLimit(3);
  EXPECT_EQ(field->text(), "123");
  EXPECT_EQ(changes.back(), "123");
  // Zero means no limit.
  field->SetCharacterLimit(0);
  field->SetText("no limit at all");
  EXPECT_EQ(field->text(), "no limit at all");
}

TEST_F(UiInputFieldTest, ContentTypesCheckEachTypedCharacter) {
  using C = InputField::ContentType;
  struct Case {
    C type;
    std::string typed, result;
  };
  // Characters that break the rule are dropped and the rest goes on. A minus counts only at the
  // front, so 12-3a4 gives 1234, and a second decimal point is lost. A name gets a capital at each
  // word's start, with one space between words and one apostrophe: joHN  o'ne'il becomes John
  // O'neil. An address keeps one @ and no two dots in a row.
  const Case cases[] = {
      {C::Standard, "a b-c", "a b-c"},
      {C::IntegerNumber, "12-3a4", "1234"},
      {C::IntegerNumber, "--5", "-5"},
      {C::DecimalNumber, "-1.2.3", "-1.23"},
      {C::Alphanumeric, "a b_c9!", "abc9"},
      {C::Name, "joHN  o'ne'il", "John O'neil"},
      {C::EmailAddress, "me@x@y..z", "me@xy.z"},
      {C::Password, "s3cret!", "s3cret!"},
  };
  field->SetOnFocusSelectAll(false);
  Focus();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    field->SetContentType(c.type);
    // Emptied for each case while the focus stays, because rules such as the leading minus depend
    // on what is already there.
    field->SetText("");
    Type(c.typed);
    EXPECT_EQ(field->text(), c.result);
  }
  // What is set is checked the same way.
  field->SetContentType(C::IntegerNumber);
  field->SetText("4x2");
  EXPECT_EQ(field->text(), "42");
  EXPECT_EQ(field->lineType(), InputField::LineType::SingleLine);
}

TEST_F(UiInputFieldTest, APasswordShowsAsterisks) {
  field->SetContentType(InputField::ContentType::Password);
  field->SetText("secret");
  EXPECT_EQ(field->text(), "secret");
  EXPECT_EQ(label->text(), "******");
  // Only the label is masked, with one mark for each character; a new mark shows at once, without
  // a frame.
  field->SetAsteriskChar(U'\u2022');
  EXPECT_EQ(label->text(), "\u2022\u2022\u2022\u2022\u2022\u2022");
}

TEST_F(UiInputFieldTest, EditingKeysMoveTheCaretAndDelete) {
  Focus();
  Type("hello");
  Key("Home");
  Type("X");
  EXPECT_EQ(field->text(), "Xhello");
  Key("End");
  Key("Backspace");
  EXPECT_EQ(field->text(), "Xhell");
  // The caret stands at 5 in Xhell. Two steps left bring it to 3, and Delete takes the l after it
  // without moving the caret.
  Key("LeftArrow");
  Key("LeftArrow");
  Key("Delete");
  EXPECT_EQ(field->text(), "Xhel");
  EXPECT_EQ(field->caretPosition(), 3);
  Key("RightArrow");
  EXPECT_EQ(field->caretPosition(), 4);
  Key("RightArrow");  // already at the end
  EXPECT_EQ(field->caretPosition(), 4);
  // Shift extends a selection; typing replaces it, Backspace removes it.
  Frame("key down LeftShift;key down LeftArrow");
  // Shift stays down across these frames. The anchor holds at 4 while the focus end goes to 3 and
  // then to 0, so all of Xhel is selected.
  Frame("key up LeftArrow;key down Home");
  Frame("key up Home;key up LeftShift");
  EXPECT_EQ(field->selectionAnchorPosition(), 4);
  EXPECT_EQ(field->selectionFocusPosition(), 0);
  Type("Y");
  EXPECT_EQ(field->text(), "Y");
  Type("ab\bc");  // typed text may carry backspaces
  EXPECT_EQ(field->text(), "Yac");
  Frame("key down LeftControl;key down A");
  Frame("key up A;key up LeftControl");
  Key("Backspace");
  EXPECT_EQ(field->text(), "");
  Key("Backspace");  // nothing left
  EXPECT_EQ(changes.back(), "");
}

TEST_F(UiInputFieldTest, ReturnEndsEditingOnOneLineAndEscapeRestores) {
  field->SetText("start");
  Focus();
  // Focusing selects everything: typing replaces it.
  Type("new");
  Key("Return");
  EXPECT_FALSE(field->isFocused());
  EXPECT_EQ(ends, std::vector<std::string>{"new"});
  Focus();
  Type("discarded");
  // Escape puts back the text the field had when it was focused and still reports an end, which is
  // why ends receives "new" a second time.
  Key("Escape");
  EXPECT_FALSE(field->isFocused());
  EXPECT_TRUE(field->wasCanceled());
  EXPECT_EQ(field->text(), "new");
  EXPECT_EQ(ends, (std::vector<std::string>{"new", "new"}));
  // A multi-line field takes Return as a line break.
  field->SetLineType(InputField::LineType::MultiLineNewline);
  field->SetText("");
  Focus();
  Type("a");
  Key("Return");
  Type("b");
  EXPECT_TRUE(field->isFocused());
  EXPECT_EQ(field->text(), "a\nb");
  // From position 3, column 1 of the second line, to column 1 of the first, which is position 1.
  Key("UpArrow");
  EXPECT_EQ(field->caretPosition(), 1);
}

TEST_F(UiInputFieldTest, TheCaretStaysVisibleInALongText) {
  field->SetOnFocusSelectAll(false);
  Focus();
  const std::string longText = "the quick brown fox jumps over the lazy dog again and again";
  Type(longText);
  EXPECT_EQ(field->text(), longText);
  const int n = static_cast<int>(longText.size());
  // The end is shown, the start scrolled away, and what shows fits the rect.
  EXPECT_GT(field->drawStart(), 0);
  EXPECT_EQ(field->drawEnd(), n);
  // The label holds only the visible part, while the field keeps the whole text.
  EXPECT_EQ(label->text(), longText.substr(static_cast<size_t>(field->drawStart())));
  const float width = label->rectTransform()->rect().width;
  EXPECT_LE(label->preferredWidth(), width);
  // The caret is one quad inside the text's rect, at its right end.
  auto caret = field->caretGraphic();
  ASSERT_TRUE(caret);
  // Brings the mesh up to date with the caret before its vertices are read.
  caret->UpdateGeometry();
  ASSERT_EQ(caret->mesh().currentVertCount(), 4);
  // The pivot is in the middle, so the 190 wide rect runs from -95 to 95.
  const float right = width / 2, left = -width / 2;
  const float caretX = caret->mesh().vertices()[0].position.x;
  EXPECT_LE(caretX, right);
  EXPECT_GT(caretX, right - 15);
  // Home scrolls back to the start, the caret at the left edge.
  Key("Home");
  EXPECT_EQ(field->drawStart(), 0);
  EXPECT_LT(field->drawEnd(), n);
  EXPECT_EQ(label->text(), longText.substr(0, static_cast<size_t>(field->drawEnd())));
  caret->UpdateGeometry();
  EXPECT_NEAR(caret->mesh().vertices()[0].position.x, left, 1.0f);
  // A selection draws a band instead.
  Frame("key down LeftShift;key down RightArrow");
  Frame("key up RightArrow;key up LeftShift");
  caret->UpdateGeometry();
  ASSERT_EQ(caret->mesh().currentVertCount(), 4);
  // Caret and band both have four vertices, so the width tells them apart: the selected t is more
  // than 3 units wide.
  EXPECT_GT(caret->mesh().vertices()[1].position.x - caret->mesh().vertices()[0].position.x, 3);
}

TEST_F(UiInputFieldTest, AClickInAFocusedFieldPlacesTheCaret) {
  field->SetText("abcdef");
  Focus();
  // Focusing selected everything, with the anchor at the start and the caret at the end.
  EXPECT_EQ(field->caretPosition(), 6);
  EXPECT_EQ(field->selectionAnchorPosition(), 0);
  // The label starts 5 pixels in: a click at its left edge goes before the first character.
  Click({56, 115});
  EXPECT_EQ(field->caretPosition(), 0);
  EXPECT_EQ(field->selectionAnchorPosition(), 0);
}

// The same click on a camera canvas: the pointer goes through the canvas's camera.
TEST_F(UiInputFieldTest, AClickPlacesTheCaretOnACameraCanvas) {
  // The first field lies at the same place on the screen and could otherwise take the clicks.
  canvas->gameObject()->SetActive(false);
  auto camObject = GameObject::Create("ui camera");
  // Off the axis, so that screen and world positions cannot agree by chance.
  camObject->transformRef().SetLocalPosition({3, -2, -10});
  auto cam = camObject->AddComponent<Camera>();
  auto canvasGo = GameObject::Create("camera canvas");
  auto cameraCanvas = canvasGo->AddComponent<Canvas>();
  canvasGo->AddComponent<GraphicRaycaster>();
  cameraCanvas->SetRenderMode(RenderMode::ScreenSpaceCamera);
  cameraCanvas->SetWorldCamera(cam);
  cameraCanvas->SetPlaneDistance(7);
  // The same place and size as the fixture's field, so the same click points apply.
  auto go = Place("field", cameraCanvas->transform(), {0, 0}, {0, 0}, {0, 0}, {50, 100}, {200, 30});
  go->AddComponent<Image>();
  auto text = Place("Text", go->transform(), {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-10, -6})->AddComponent<Text>();
  text->SetRaycastTarget(false);
  auto onCamera = go->AddComponent<InputField>();
  onCamera->SetTextComponent(text);
  onCamera->SetText("abcdef");
  // Lets the canvas take its place before the camera ahead of the first click.
  Frame();
  Click({150, 115});
  ASSERT_TRUE(onCamera->isFocused());
  Click({56, 115});
  EXPECT_EQ(onCamera->caretPosition(), 0);
  // The right edge of the field, past the last character, so the caret goes to the end.
  Click({250, 115});
  EXPECT_EQ(onCamera->caretPosition(), 6);
}

TEST_F(UiInputFieldTest, ACopyKeepsItsSettingsAndText) {
  field->SetCharacterLimit(8);
  // Pin also makes the input type Password, which is why the copy's label shows asterisks.
  field->SetContentType(InputField::ContentType::Pin);
  field->SetText("1234");
  auto copy = std::dynamic_pointer_cast<InputField>(EngineObject::Instantiate(field, canvas));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->contentType(), InputField::ContentType::Pin);
  EXPECT_EQ(copy->inputType(), InputField::InputType::Password);
  EXPECT_EQ(copy->characterLimit(), 8);
  EXPECT_EQ(copy->text(), "1234");
  // The copy has to use its own cloned label; with a shared one, two fields would write into the
  // same Text.
  EXPECT_NE(copy->textComponent(), label);
  EXPECT_EQ(copy->textComponent()->text(), "****");
}

}  // namespace
