// The dropdown and the input field as scripts reach them.
#include <gtest/gtest.h>

#include "engine/scene/GameObject.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "support/BoundVmTest.h"

namespace moon::bindings {
namespace {

class DropdownInputBindingTest : public test::BoundVmTest {
 protected:
  DropdownInputBindingTest() : BoundVmTest("GameObject = UnityEngine.GameObject; UI = UnityEngine.UI") {}
  // A chunk without results reads as "(nothing)", which no expectation here matches.
  std::string Text(const std::string& chunk) {
    auto results = vm_.DoString(chunk);
    return results && !results->empty() ? (*results)[0].ToString() : "(nothing)";
  }
};

TEST_F(DropdownInputBindingTest, ScriptsFillADropdownAndSetItsValue) {
  // With three options the last index is 2. The script assigns 7 and then 2, and the listener must
  // hear one single "2": 7 is never reported as a value. The caption and value are saved before
  // SetValueWithoutNotify(0), which changes the value without adding to heard.
  vm_.DoString(R"(
    local go = GameObject.New('choice')
    local caption = GameObject.New('caption'):AddComponent('Text')
    local dropdown = go:AddComponent('Dropdown')
    dropdown.captionText = caption
    dropdown:AddOptions({'low', 'mid', 'high'})
    heard = {}
    dropdown.onValueChanged:AddListener(function(v) heard[#heard + 1] = v end)
    dropdown.value = 7
    dropdown.value = 2
    shown = caption.text
    value = dropdown.value
    dropdown:SetValueWithoutNotify(0)
  )");
  auto dropdown = engine::GameObject::Find("choice")->GetComponent<engine::Dropdown>();
  ASSERT_TRUE(dropdown);
  EXPECT_EQ(dropdown->options().size(), 3u);
  EXPECT_EQ(Text("return shown"), "high");
  EXPECT_EQ(Number("return value"), 2);
  EXPECT_EQ(Text("return table.concat(heard, ',')"), "2");
  EXPECT_EQ(dropdown->value(), 0);
  vm_.DoString("GameObject.Find('choice'):GetComponent('Dropdown'):ClearOptions()");
  EXPECT_TRUE(dropdown->options().empty());
  // The options must be strings. Numbers in the table are refused, although Lua itself would
  // readily turn them into text.
  EXPECT_NE(ErrorOf("GameObject.Find('choice'):GetComponent('Dropdown'):AddOptions({1, 2})"), "");
}

TEST_F(DropdownInputBindingTest, ScriptsSetAnInputFieldsTextAndSettings) {
  // The content type and limit are set before the text, since they shape it: '12a345' loses its
  // letter and is then cut to four characters, giving 1234. Cutting first would leave '12a3' and
  // so 123.
  vm_.DoString(R"(
    local go = GameObject.New('entry')
    local label = GameObject.New('label'):AddComponent('Text')
    local field = go:AddComponent('InputField')
    field.textComponent = label
    field.contentType = 2
    field.characterLimit = 4
    changed, ended = {}, {}
    field.onValueChanged:AddListener(function(t) changed[#changed + 1] = t end)
    field.onEndEdit:AddListener(function(t) ended[#ended + 1] = t end)
    field.text = '12a345'
    text = field.text
    shown = label.text
    field.caretPosition = 1
    caret = field.caretPosition
    focused = field.isFocused
  )");
  auto field = engine::GameObject::Find("entry")->GetComponent<engine::InputField>();
  ASSERT_TRUE(field);
  EXPECT_EQ(field->contentType(), engine::InputField::ContentType::IntegerNumber);
  EXPECT_EQ(Text("return text"), "1234");
  EXPECT_EQ(Text("return shown"), "1234");
  EXPECT_EQ(Number("return caret"), 1);
  EXPECT_EQ(Text("return tostring(focused)"), "false");
  // Setting the caret from the script moves the selection anchor with it, so nothing is left
  // selected.
  EXPECT_EQ(field->selectionAnchorPosition(), 1);
  // One assignment gives one notification, and it carries the filtered text, not the text
  // assigned.
  EXPECT_EQ(Text("return table.concat(changed, ',')"), "1234");
  // The list ends up holding only "done", which also shows that assigning the text earlier did not
  // count as ending the edit.
  vm_.DoString("GameObject.Find('entry'):GetComponent('InputField').onEndEdit:Invoke('done')");
  EXPECT_EQ(Text("return table.concat(ended, ',')"), "done");
}

}  // namespace
}  // namespace moon::bindings
