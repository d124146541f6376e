// The utility table from scripts: its fixed values, the text and number
// functions, object trees and field copies, tweens over stepped frames, path
// searches answered on a later frame, the iOS notifications and the
// forwarders.
#include <gtest/gtest.h>

#include <cstdlib>

#include "bindings/Binding.h"
#include "components/bindings/ComponentsBindings.h"
#include "components/path/Seeker.h"
#include "components/util/LuaUtil.h"
#include "core/TypeInfo.h"
#include "engine/render/Material.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Shader.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Layout.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "platform/handheld/Handheld.h"
#include "platform/pay/AlipaySDK.h"
#include "platform/ios/LocalNotifications.h"
#include "platform/pathfinding/PathSearch.h"
#include "platform/plugin/RuntimePlatform.h"
#include "platform/tween/TweenKit.h"
#include "resources/LuaAssetBridge.h"
#include "sdk/PlatformPluginBridge.h"
#include "sdk/support/SdkVmTest.h"
#include "sdk/support/TestKeys.h"
#include "support/LogCapture.h"

namespace moon::components {

// A component with public fields, as the field copy sees them.
class FieldHolder final : public engine::MonoBehaviour {
  MOON_OBJECT(FieldHolder)

 public:
  int count = 0;
  std::string label;
  // Static, so one value serves all instances, and its accessors below ignore the target they are
  // given.
  static inline int shared = 0;
};
MOON_DEFINE_TYPE(FieldHolder, "", engine::MonoBehaviour, Sealed)

namespace {

// Adds the three fields to the type's reflection data. That data is shared by the whole process
// while each test's constructor calls this function, so the work sits in the initialiser of a
// function-local static and runs once; otherwise the fields would be added again for each test.
void DeclareFields() {
  static const bool declared = [] {
    auto& type = core::MutableTypeOf<FieldHolder>();
    const auto holder = [](const core::Variant& v) { return core::FromVariant<std::shared_ptr<FieldHolder>>(v); };
    // The first flag is false for the two instance fields and true for the static one. The getter
    // and setter take the component as a Variant and unwrap it through holder.
    type.AddField(core::FieldInfo{"count", &core::TypeOf<int>(), false, true,
                                  [holder](const core::Variant& t) { return core::Variant(holder(t)->count); },
                                  [holder](const core::Variant& t, const core::Variant& v) {
                                    // Numbers arrive as doubles and the cast drops the fraction,
                                    // so 2.9 would be stored as 2.
                                    holder(t)->count = static_cast<int>(v.ToDouble());
                                  }});
    type.AddField(core::FieldInfo{"label", &core::TypeOf<std::string>(), false, true,
                                  [holder](const core::Variant& t) { return core::Variant(holder(t)->label); },
                                  [holder](const core::Variant& t, const core::Variant& v) {
                                    holder(t)->label = v.ToString();
                                  }});
    type.AddField(core::FieldInfo{"shared", &core::TypeOf<int>(), true, true,
                                  [](const core::Variant&) { return core::Variant(FieldHolder::shared); },
                                  [](const core::Variant&, const core::Variant& v) {
                                    FieldHolder::shared = static_cast<int>(v.ToDouble());
                                  }});
    return true;
  }();
  (void)declared;
}

// Fixture for the utility table: it binds the components and FieldHolder into a VM for each test,
// and its destructor clears the process-wide services that the tests drive.
class LuaUtilTest : public sdk::test::SdkVmTest {
 protected:
  // The merchant key setting comes from the environment, read once per process.
  static void SetUpTestSuite() {
    // LuaUtilPathTest inherits this set-up, so it runs once per suite. The static keeps a single
    // key pair for both, which matters because the setting is read just once.
    static const sdk::test::TestKeys keys = sdk::test::MakeTestKeys();
    ::setenv("MOON_ALIPAY_PRIVATE_KEY", keys.privateBody.c_str(), 1);
  }
  LuaUtilTest() {
    DeclareFields();
    // The binder lives in a block of its own so that it is destroyed before EndModule closes the
    // module.
    vm_.GetRegistrar().BeginModule(nullptr);
    { bindings::ClassBinder<FieldHolder> holder(vm_.GetRegistrar()); }
    vm_.GetRegistrar().EndModule();
    BindComponents(vm_.GetRegistrar());
  }
  ~LuaUtilTest() override {
    // These services outlive the test, so a leftover tween, search or platform setting would leak
    // into the next one. The body runs before the base destructor, while vm_ still exists, which
    // matters for any Lua callback still pending.
    platform::tween::TweenKit::Shared().Reset();
    platform::path::PathSearch::Shared().Reset();
    platform::ios::NotificationServices::Reset();
    platform::Handheld::Reset();
    platform::SetCurrentPlatform(platform::RuntimePlatform::LinuxPlayer);
    LuaUtil::ResetState();
  }
  void Global(const std::string& name, std::shared_ptr<core::Object> object) {
    vm_.SetGlobalPath(name, core::Variant(std::move(object)));
  }
  struct Case {
    std::string chunk;
    std::string expected;
  };
  // Each chunk's first result as text.
  void ExpectTexts(std::initializer_list<Case> cases) {
    // The chunk is placed inside tostring(...), so it must be an expression that yields a value,
    // not a statement: "#t" runs as "return tostring(#t)". The trace names the failing chunk, as
    // the cases share one assertion.
    for (const Case& c : cases) {
      SCOPED_TRACE(c.chunk);
      EXPECT_EQ(Text("return tostring(" + c.chunk + ")"), c.expected);
    }
  }
};

TEST_F(LuaUtilTest, FixedValuesAndReadOnlyFlags) {
  ExpectTexts({{"LuaUtil.DateCode", "20180109"},
               {"LuaUtil.FlagA", "true"},
               {"LuaUtil.FlagB", "false"},
               {"LuaUtil.FlagC", "false"},
               {"LuaUtil.ConstantA()", "192"}});
  // Writing to the flag must raise an error, and the read that follows shows that the value did
  // not change.
  EXPECT_NE(ErrorOf("LuaUtil.FlagA = false"), "");
  ExpectTexts({{"LuaUtil.FlagA", "true"}});
  // The constant sits in the table itself.
  ExpectTexts({{"rawget(LuaUtil, 'DateCode')", "20180109"}});
}

TEST_F(LuaUtilTest, NumbersAndDates) {
  // The date functions drop the fraction before comparing: 20180801.99 counts as 20180801 and is
  // not after the cutoff, while 20180802.99 counts as 20180802 and is still before the limit. NaN
  // is not after the cutoff, and the infinities compare as usual. FormatPositiveNumber keeps at
  // most two decimals, without trailing zeros, and gives "--" for zero, negatives and NaN. Days of
  // the week count from Sunday as 0, so Monday 1 January 2018 is 1.
  ExpectTexts({
      {"LuaUtil.IsAfterCutoff(20180801)", "false"},
      {"LuaUtil.IsAfterCutoff(20180801.99)", "false"},
      {"LuaUtil.IsAfterCutoff(20180802)", "true"},
      {"LuaUtil.IsAfterCutoff(0/0)", "false"},
      {"LuaUtil.IsAfterCutoff(math.huge)", "true"},
      {"LuaUtil.IsBeforeLimit(20180802)", "true"},
      {"LuaUtil.IsBeforeLimit(20180802.99)", "true"},
      {"LuaUtil.IsBeforeLimit(20180803)", "false"},
      {"LuaUtil.IsBeforeLimit(-math.huge)", "true"},
      {"LuaUtil.FormatPositiveNumber(0)", "--"},
      {"LuaUtil.FormatPositiveNumber(-3)", "--"},
      {"LuaUtil.FormatPositiveNumber(0/0)", "--"},
      {"LuaUtil.FormatPositiveNumber(1.5)", "1.5"},
      {"LuaUtil.FormatPositiveNumber(2)", "2"},
      {"LuaUtil.FormatPositiveNumber(1234567.891)", "1234567.89"},
      {"LuaUtil.GetDayOfWeek({year = 2018, month = 1, day = 1})", "1"},
      {"LuaUtil.GetDayOfWeek({year = 2018, month = 1, day = 7})", "0"},
      {"LuaUtil.GetDayOfWeek({year = 2024, month = 2, day = 29})", "4"},
      {"LuaUtil.GetDayOfWeek(os.date('*t', 0))", "4"},
  });
  // An impossible month is an error, not rolled over into the next year, and so is an argument
  // that is not a table.
  EXPECT_NE(ErrorOf("LuaUtil.GetDayOfWeek({year = 2018, month = 13, day = 1})"), "");
  EXPECT_NE(ErrorOf("LuaUtil.GetDayOfWeek(5)"), "");
}

TEST_F(LuaUtilTest, StringsAndEncodings) {
  // Replace takes its search text literally, so '.' is no pattern, and matches from the left
  // without overlap: 'aaa' becomes 'ba'. BytesToUnicodeString reads two bytes per unit, low byte
  // first, and returns UTF-8. A surrogate pair becomes one character; a lone half or an odd last
  // byte becomes the replacement character. That expected text is split before "A" because A is a
  // hex digit and would otherwise be read as part of the \xBD escape.
  ExpectTexts({
      {"'[' .. LuaUtil.Trim(' \\t a b \\r\\n') .. ']'", "[a b]"},
      {"'[' .. LuaUtil.Trim('\\227\\128\\128x\\194\\160') .. ']'", "[x]"},
      {"'[' .. LuaUtil.Trim('\\t\\n ') .. ']'", "[]"},
      {"LuaUtil.Replace('a.b..c', '.', '--')", "a--b----c"},
      {"LuaUtil.Replace('aaa', 'aa', 'b')", "ba"},
      {"LuaUtil.EscapeUrl('a b&c/d')", "a%20b%26c%2Fd"},
      {"LuaUtil.Md5OfString('abc')", "900150983cd24fb0d6963f7d28e17f72"},
      {"LuaUtil.Md5OfString('')", "d41d8cd98f00b204e9800998ecf8427e"},
      {"LuaUtil.BytesToUnicodeString(LuaUtil.Utf8Bytes('A\\0\\233\\0'))", "A\xC3\xA9"},
      {"LuaUtil.BytesToUnicodeString('A\\0\\233\\0')", "A\xC3\xA9"},
      {"LuaUtil.BytesToUnicodeString('\\61\\216\\0\\222')", "\xF0\x9F\x98\x80"},
      {"LuaUtil.BytesToUnicodeString('\\0\\216A\\0')", "\xEF\xBF\xBD" "A"},
      {"LuaUtil.BytesToUnicodeString('A\\0B')", "A\xEF\xBF\xBD"},
      {"LuaUtil.BytesToUnicodeString('')", ""},
  });
  // Empty search text has no sensible match position, so it is refused.
  EXPECT_NE(ErrorOf("LuaUtil.Replace('abc', '', 'x')"), "");
}

TEST_F(LuaUtilTest, TheNameSetStartsWithItsPresets) {
  for (const auto& name : LuaUtil::PresetNames()) {
    EXPECT_EQ(Text("return tostring(LuaUtil.HasName('" + name + "'))"), "true") << name;
  }
  EXPECT_EQ(LuaUtil::PresetNames().size(), 26u);
  // Adding 'extra' twice and removing it once further down leaves it absent, so names are held
  // once and not counted. Removing an unknown name is no error.
  vm_.DoString("LuaUtil.AddName('extra') LuaUtil.AddName('extra') LuaUtil.RemoveName('" + LuaUtil::PresetNames()[0] +
               "') LuaUtil.RemoveName('never there')");
  ExpectTexts({{"LuaUtil.HasName('extra')", "true"},
               {"LuaUtil.HasName('" + LuaUtil::PresetNames()[0] + "')", "false"}});
  vm_.DoString("LuaUtil.RemoveName('extra')");
  ExpectTexts({{"LuaUtil.HasName('extra')", "false"}, {"LuaUtil.HasName('Extra')", "false"}});
}

TEST_F(LuaUtilTest, FloatTablesColoursAndVectors) {
  // The arguments are pairs of a zero-based index and a value: entry 3 gets 0.5 and entry 31 gets
  // 1. The last index, 7, has no value and is ignored, so t[8] stays 0.
  vm_.DoString("t = LuaUtil.MakeFloatTable32(3, 0.5, 31, 1, 7)");
  // A table, so entry i is t[i + 1].
  ExpectTexts({{"#t", "32"}, {"t[4]", "0.5"}, {"t[32]", "1"}, {"t[8]", "0"}, {"t[1]", "0"},
               {"LuaUtil.MakeFloatTable32(2.9, 4)[3]", "4"},
               {"#LuaUtil.MakeFloatTable32()", "32"}});
  // Indexes must be finite numbers from 0 to 31; 32 is one past the end.
  for (const char* bad : {"32, 1", "-1, 1", "0/0, 1", "math.huge, 1", "'x', 1"}) {
    EXPECT_NE(ErrorOf(std::string("LuaUtil.MakeFloatTable32(") + bad + ")"), "") << bad;
  }
  // Each byte is cut to a whole number and divided by 255: 51 gives 0.2, and 127.9 counts as 127.
  // The comparisons allow a small error because neither quotient is exact in floating point.
  vm_.DoString("c = LuaUtil.ColorFromBytes(255, 0, 51, 127.9)");
  ExpectTexts({{"c.r", "1"}, {"c.g", "0"}, {"math.abs(c.b - 0.2) < 1e-6", "true"},
               {"math.abs(c.a - 127 / 255) < 1e-6", "true"}});
  EXPECT_NE(ErrorOf("LuaUtil.ColorFromBytes(256, 0, 0, 0)"), "");
  EXPECT_NE(ErrorOf("LuaUtil.ColorFromBytes(-1, 0, 0, 0)"), "");
  vm_.DoString("a = LuaUtil.ToVectorArray(Vector3(1, 2, 3), Vector3(4, 5, 6)) l = LuaUtil.NewVectorList()");
  ExpectTexts({{"#a", "2"}, {"a[2].y", "5"}, {"type(l)", "table"}, {"#l", "0"}});
  // One argument that is not a vector fails the whole call.
  EXPECT_NE(ErrorOf("LuaUtil.ToVectorArray(Vector3(1, 2, 3), 4)"), "");
}

TEST_F(LuaUtilTest, ObjectTrees) {
  auto root = engine::GameObject::Create("root");
  auto a = engine::GameObject::Create("a");
  auto a1 = engine::GameObject::Create("a1");
  auto b = engine::GameObject::Create("b");
  // Shares its name with a1 but sits under b, so a search by name has two candidates.
  auto twin = engine::GameObject::Create("a1");
  a->transform()->SetParent(root->transform());
  a1->transform()->SetParent(a->transform());
  b->transform()->SetParent(root->transform());
  twin->transform()->SetParent(b->transform());
  // Inactive objects must still be listed, found and given the layer.
  a1->SetActive(false);
  Global("root", root->transform());
  vm_.DoString(R"(
    names = {}
    for _, t in ipairs(LuaUtil.GetChildTransforms(root)) do names[#names + 1] = t.name end
    names = table.concat(names, ',')
  )");
  // The list begins with the root itself and goes depth first, parents before children, inactive
  // ones included. FindChildByName returns the first match in that order, hence a/a1 and not b/a1,
  // and it respects case.
  ExpectTexts({{"names", "root,a,a1,b,a1"},
               {"LuaUtil.FindChildByName(root, 'a1') == root:Find('a/a1')", "true"},
               {"LuaUtil.FindChildByName(root, 'root') == root", "true"},
               {"LuaUtil.FindChildByName(root, 'A1')", "nil"}});
  vm_.DoString("LuaUtil.SetLayerRecursively(root, 5)");
  for (const auto& object : {root, a, a1, b, twin}) EXPECT_EQ(object->layer(), 5) << object->name();
  // Layers end at 31, so 32 is refused.
  EXPECT_NE(ErrorOf("LuaUtil.SetLayerRecursively(root, 32)"), "");
  EXPECT_NE(ErrorOf("LuaUtil.GetChildTransforms(nil)"), "");
}

TEST_F(LuaUtilTest, CopyComponentFieldsCopiesEachPublicField) {
  auto source = engine::GameObject::Create("source");
  auto holder = source->AddComponent<FieldHolder>();
  holder->count = 7;
  holder->label = "seven";
  auto target = engine::GameObject::Create("target");
  // The copy needs a component of the same type already on the target. The values go into this
  // one, and none is added when it is missing, as the bare object shows.
  auto copy = target->AddComponent<FieldHolder>();
  auto bare = engine::GameObject::Create("bare");
  Global("holder", holder);
  Global("target", target);
  Global("bare", bare);
  vm_.DoString("LuaUtil.CopyComponentFields(holder, target)");
  EXPECT_EQ(copy->count, 7);
  EXPECT_EQ(copy->label, "seven");
  EXPECT_EQ(holder->count, 7);
  const std::string error = ErrorOf("LuaUtil.CopyComponentFields(holder, bare)");
  // The message names both the target object and the missing type.
  EXPECT_NE(error.find("bare has no FieldHolder"), std::string::npos) << error;
}

TEST_F(LuaUtilTest, CurvesMoviesAndVibration) {
  // The length is measured in time: this curve runs from time 0 to 2.5, and its end value of 1
  // plays no part.
  ExpectTexts({{"LuaUtil.GetCurveLength(UnityEngine.AnimationCurve.Linear(0, 0, 2.5, 1))", "2.5"}});
  // A curve without keys has no length to give, so it is an error rather than 0.
  EXPECT_NE(ErrorOf("LuaUtil.GetCurveLength(UnityEngine.AnimationCurve.New())"), "");
  vm_.DoString("LuaUtil.PlayMovie('intro.mp4') LuaUtil.Vibrate() LuaUtil.Vibrate() LuaUtil.IgnoreText('x')");
  const auto movies = platform::Handheld::Movies();
  // An assertion that ends the test, since the lines below index the first movie.
  ASSERT_EQ(movies.size(), 1u);
  EXPECT_EQ(movies[0].path, "intro.mp4");
  EXPECT_EQ(movies[0].controlMode, 3);
  EXPECT_EQ(movies[0].scalingMode, 1);
  EXPECT_EQ(movies[0].background[0] + movies[0].background[1] + movies[0].background[2], 0.0f);
  EXPECT_EQ(platform::Handheld::VibrateCount(), 2);
}

TEST_F(LuaUtilTest, ShaderKeywordsOnEveryMaterialInstance) {
  auto shader = engine::Shader::Find("Standard");
  ASSERT_NE(shader, nullptr);
  auto root = engine::GameObject::Create("root");
  auto child = engine::GameObject::Create("child");
  child->transform()->SetParent(root->transform());
  child->SetActive(false);
  auto shared = std::make_shared<engine::Material>(shader);
  shared->SetShaderKeywords({"A", "B"});
  auto rootRenderer = root->AddComponent<engine::MeshRenderer>();
  // Two slots holding the same material, plus one on the inactive child, make three slots to
  // change.
  rootRenderer->SetSharedMaterials({shared, shared});
  auto childRenderer = child->AddComponent<engine::MeshRenderer>();
  childRenderer->SetSharedMaterials({shared});
  Global("root", root);
  using List = std::vector<std::string>;
  // Reads the keywords from what the slots hold now, so it sees the instances that replaced the
  // shared material.
  const auto all = [&] {
    std::vector<List> lists;
    for (auto& r : {rootRenderer, childRenderer}) {
      for (auto& m : r->sharedMaterials()) lists.push_back(m->shaderKeywords());
    }
    return lists;
  };
  // B is already on, and enabling it again must not list it twice.
  vm_.DoString("LuaUtil.SetShaderKeyword(root, 'B', true)");
  for (const auto& list : all()) EXPECT_EQ(list, (List{"A", "B"}));
  // Turning off Z, which was never on, changes nothing.
  vm_.DoString("LuaUtil.SetShaderKeyword(root, 'A', false) LuaUtil.SetShaderKeyword(root, 'Z', false)");
  for (const auto& list : all()) EXPECT_EQ(list, (List{"B"}));
  // A newly enabled keyword goes to the end of the list.
  vm_.DoString("LuaUtil.SetShaderKeyword(root, 'C', true)");
  for (const auto& list : all()) EXPECT_EQ(list, (List{"B", "C"}));
  // Instances, not the shared material.
  EXPECT_EQ(shared->shaderKeywords(), (List{"A", "B"}));
  // Without this count, the loops above would also pass on an empty list.
  EXPECT_EQ(all().size(), 3u);
}

TEST_F(LuaUtilTest, TweensStepWithFrameTimeAndCompleteWithTheirArguments) {
  // After the setter come the start, the end, the duration in seconds, the ease number, the
  // completion function and then any extra arguments, which are handed to that function.
  vm_.DoString(R"(
    values = {}
    t = LuaUtil.TweenVector(function(v) values[#values + 1] = string.format('%.2f', v.x) end,
                            Vector3(0, 0, 0), Vector3(1, 2, 3), 1, 1, record('done'), 'x', 7)
  )");
  ExpectTexts({{"LuaUtil.IsTweenPlaying(t)", "true"}});
  // Four steps of 0.25 fill the one second. The first value is 0.25 and not 0, so creating the
  // tween does not call the setter.
  for (int i = 0; i < 4; ++i) Step(0.25f);
  ExpectTexts({{"table.concat(values, ',')", "0.25,0.50,0.75,1.00"}, {"LuaUtil.IsTweenPlaying(t)", "false"}});
  EXPECT_EQ(Got(), "done:x:7");
  // A finished tween calls neither its setter nor its completion function again.
  Step(0.25f);
  EXPECT_EQ(Got(), "");
  ExpectTexts({{"#values", "4"}});
}

TEST_F(LuaUtilTest, ColourTweensEaseAndKill) {
  vm_.DoString(R"(
    last = nil
    t = LuaUtil.TweenColor(function(c) last = c end, Color(0, 0, 0, 0), Color(1, 1, 1, 1), 1, 5, record('done'))
  )");
  // Two steps reach half of the one second duration; squared by the ease, 0.5 becomes 0.25.
  Step(0.25f);
  Step(0.25f);
  // InQuad: a quarter of the way at half the time.
  ExpectTexts({{"string.format('%.3f', last.r)", "0.250"}});
  // Killing with true completes the tween: the setter gets the end value and the completion
  // function runs.
  vm_.DoString("LuaUtil.KillTween(t, true)");
  ExpectTexts({{"last.a", "1"}, {"LuaUtil.IsTweenPlaying(t)", "false"}});
  EXPECT_EQ(Got(), "done");
  // Killing with false drops the tween without completing it. Killing nil or a tween that is
  // already dead does nothing, so the last call with true must not complete u either.
  vm_.DoString(R"(
    u = LuaUtil.TweenColor(function(c) last = c end, Color(0, 0, 0, 0), Color(1, 1, 1, 1), 1, 1, record('u'))
    LuaUtil.KillTween(u, false) LuaUtil.KillTween(nil, true) LuaUtil.KillTween(u, true)
  )");
  Step(0.5f);
  EXPECT_EQ(Got(), "");
  // The colour is still the end value of the first tween, since u never called its setter.
  ExpectTexts({{"last.a", "1"}, {"LuaUtil.IsTweenPlaying(nil)", "false"}});
  // The four calls fail on a missing completion function, a missing setter, an unknown ease and a
  // negative duration, in that order.
  EXPECT_NE(ErrorOf("LuaUtil.TweenColor(print, Color(0,0,0,0), Color(1,1,1,1), 1, 1, nil)"), "");
  EXPECT_NE(ErrorOf("LuaUtil.TweenColor(nil, Color(0,0,0,0), Color(1,1,1,1), 1, 1, print)"), "");
  EXPECT_NE(ErrorOf("LuaUtil.TweenColor(print, Color(0,0,0,0), Color(1,1,1,1), 1, 99, print)"), "");
  EXPECT_NE(ErrorOf("LuaUtil.TweenColor(print, Color(0,0,0,0), Color(1,1,1,1), -1, 1, print)"), "");
  // The rejected calls must not leave a half-made tween behind.
  EXPECT_EQ(platform::tween::TweenKit::Shared().LiveCount(), 0);
}

// A setter that fails ends its own tween only, and the failure is logged.
TEST_F(LuaUtilTest, AFailingSetterEndsItsTweenAlone) {
  moon::test::LogCapture log;
  vm_.DoString(R"(
    bad = LuaUtil.TweenVector(function(v) error('setter broke') end, Vector3(0, 0, 0), Vector3(1, 1, 1), 0.5, 1,
                              record('bad'))
    good = LuaUtil.TweenVector(function(v) x = v.x end, Vector3(0, 0, 0), Vector3(1, 1, 1), 0.5, 1, record('good'))
  )");
  // Both tweens are due in this step. The bad one fails and ends while the good one still
  // advances, reaching 0.25 of its 0.5 seconds, so x is 0.5.
  Step(0.25f);
  ExpectTexts({{"LuaUtil.IsTweenPlaying(bad)", "false"}, {"LuaUtil.IsTweenPlaying(good)", "true"}, {"x", "0.5"}});
  Step(0.25f);
  // The failed tween does not report completion.
  EXPECT_EQ(Got(), "good");
  bool logged = false;
  for (const auto& m : log.messages) logged = logged || m.text.find("setter broke") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(LuaUtilTest, TweenAlongPointsSplitsTheTimeEvenly) {
  // The start is passed separately and the array holds the points to visit. Two seconds over four
  // points give 0.5 seconds per leg, so steps of 0.25 land on the middle and the end of each one.
  vm_.DoString(R"(
    values = {}
    local points = LuaUtil.ToVectorArray(Vector3(1, 0, 0), Vector3(1, 1, 0), Vector3(0, 1, 0), Vector3(0, 0, 0))
    t = LuaUtil.TweenAlongPoints(function(v) values[#values + 1] = string.format('%g/%g', v.x, v.y) end,
                                 Vector3(0, 0, 0), points, 2, 1, record('end'))
  )");
  for (int i = 0; i < 8; ++i) Step(0.25f);
  ExpectTexts({{"table.concat(values, ' ')", "0.5/0 1/0 1/0.5 1/1 0.5/1 0/1 0/0.5 0/0"}});
  EXPECT_EQ(Got(), "end");
  // A table of vectors serves as well.
  vm_.DoString(R"(
    values = {}
    LuaUtil.TweenAlongPoints(function(v) values[#values + 1] = v.x end, Vector3(0, 0, 0),
                             {Vector3(2, 0, 0)}, 1, 1, record('table'))
  )");
  // With a single point, the whole second goes to one leg, so x grows by 0.5 per step.
  for (int i = 0; i < 4; ++i) Step(0.25f);
  ExpectTexts({{"table.concat(values, ' ')", "0.5 1 1.5 2"}});
  EXPECT_EQ(Got(), "table");
  // With no points there is no leg to share the time, so the call is refused.
  EXPECT_NE(ErrorOf("LuaUtil.TweenAlongPoints(print, Vector3(0,0,0), {}, 1, 1, print)"), "");
}

// Adds a small grid and a seeker on it to the base fixture, with a Lua callback that turns a path
// into one line of text.
class LuaUtilPathTest : public LuaUtilTest {
 protected:
  LuaUtilPathTest() {
    // 5 x 5 cells of 1, a wall along x = 2 but for z = 4.
    auto graph = std::make_shared<platform::path::GridGraph>();
    graph->width = 5;
    graph->depth = 5;
    graph->walkable.assign(25, true);
    // Cells are stored row by row as z * 5 + x, so this blocks indexes 2, 7, 12 and 17 and leaves
    // 22, the gap at z = 4, open.
    for (int z = 0; z < 4; ++z) graph->walkable[static_cast<std::size_t>(z * 5 + 2)] = false;
    // The grid is filled in before it is shared; from here on the fixture and the seeker refer to
    // it through a pointer to const.
    graph_ = graph;
    agent_ = engine::GameObject::Create("agent");
    seeker_ = agent_->AddComponent<Seeker>();
    seeker_->SetGraph(graph_);
    Global("seeker", seeker_);
    // The callback records the error flag, the end points, the length, the soundness flag, the
    // number of extra arguments and the extras themselves. The limit of 1.5 admits a diagonal step
    // of about 1.414 but not a jump of two cells. An empty path gives no end points, length 0 and
    // soundness true, because its loop never runs.
    vm_.DoString(R"(
      -- The path as its error flag, its length and whether each step is one
      -- cell over walkable ground (x = 2 is a wall below z = 4).
      function answer(tag) return function(path, extra)
        local points, length, sound = path.vectorPath, 0, true
        for i = 2, #points do
          local a, b = points[i - 1], points[i]
          local step = math.sqrt((a.x - b.x) ^ 2 + (a.z - b.z) ^ 2)
          length = length + step
          sound = sound and step < 1.5 and not (b.x > 2 and b.x < 3 and b.z < 4)
        end
        local ends = #points > 0 and string.format('%g/%g>%g/%g', points[1].x, points[1].z,
                                                   points[#points].x, points[#points].z) or ''
        record(tag)(tostring(path.error), ends, string.format('%.3f', length), tostring(sound), #extra, unpack(extra))
      end end
    )");
  }
  std::shared_ptr<const platform::path::GridGraph> graph_;
  std::shared_ptr<engine::GameObject> agent_;
  std::shared_ptr<Seeker> seeker_;
};

TEST_F(LuaUtilPathTest, APathIsFoundAndAnsweredOnALaterFrame) {
  vm_.DoString("LuaUtil.StartPath(seeker, Vector3(0.5, 0, 0.5), Vector3(4.5, 0, 0.5), answer('p'), 'x', 3)");
  // The search has not answered yet: the callback waits for a frame, even for a grid this small.
  EXPECT_EQ(Got(), "");
  Step();
  // Each side of the wall takes four straight steps and one diagonal, 4 + 1.414. The moves in and
  // out of the gap are straight, since a diagonal there would cut the corner of the wall cell
  // below it. Both sides together make 10.828.
  const std::string got = Got();
  // Round the wall through the gap at z = 4: 8 straight steps and 2 diagonal ones at best.
  EXPECT_EQ(got, "p:false:0.5/0.5>4.5/0.5:10.828:true:2:x:3");
  // The answer comes once and is not repeated on later frames.
  Step();
  EXPECT_EQ(Got(), "");
}

TEST_F(LuaUtilPathTest, FailedAndCancelledSearches) {
  // The goal lies in a wall cell. That is reported through the path's error flag with no points,
  // not raised as a Lua error.
  vm_.DoString(R"(
    LuaUtil.StartPath(seeker, Vector3(0.5, 0, 0.5), Vector3(2.5, 0, 0.5), answer('blocked'))
  )");
  Step();
  EXPECT_EQ(Got(), "blocked:true::0.000:true:0");
  // A second start cancels the first: one answer, the second's.
  vm_.DoString(R"(
    LuaUtil.StartPath(seeker, Vector3(0.5, 0, 0.5), Vector3(1.5, 0, 0.5), answer('first'))
    LuaUtil.StartPath(seeker, Vector3(0.5, 0, 0.5), Vector3(0.5, 0, 1.5), answer('second'))
  )");
  // The cancelled search gets no answer at all, not even one with the error flag set.
  Step();
  EXPECT_EQ(Got(), "second:false:0.5/0.5>0.5/1.5:1.000:true:0");
  // A start outside the grid and a goal that is not a number also come back as a failed path on
  // the next frame.
  vm_.DoString("LuaUtil.StartPath(seeker, Vector3(-9, 0, 0), Vector3(0/0, 0, 0), answer('off'))");
  Step();
  EXPECT_EQ(Got(), "off:true::0.000:true:0");
  // A missing seeker or callback, by contrast, raises at once, as there is nothing to search with
  // or nobody to answer.
  EXPECT_NE(ErrorOf("LuaUtil.StartPath(nil, Vector3(0, 0, 0), Vector3(1, 0, 0), print)"), "");
  EXPECT_NE(ErrorOf("LuaUtil.StartPath(seeker, Vector3(0, 0, 0), Vector3(1, 0, 0), nil)"), "");
}

TEST_F(LuaUtilTest, NotificationsAreRecordedOnIosOnly) {
  using platform::ios::NotificationServices;
  const char* chunk = R"(
    LuaUtil.RegisterNotifications() LuaUtil.RegisterNotifications()
    LuaUtil.ScheduleNotification(60, 'Open', 'Energy is full')
  )";
  vm_.DoString(chunk);
  vm_.DoString("LuaUtil.ClearNotifications()");
  // The fixture's platform is not iOS, so none of the calls reaches the service.
  EXPECT_TRUE(NotificationServices::Calls().empty());
  platform::SetCurrentPlatform(platform::RuntimePlatform::IPhonePlayer);
  // Taken before the chunk runs, so the fire date is at least 60 seconds after it. The upper bound
  // of 70 leaves ten seconds for a slow machine.
  const auto before = core::DateTime::Now().ticks;
  vm_.DoString(chunk);
  // Two calls make one registration, and the earlier calls off iOS did not use it up.
  EXPECT_EQ(NotificationServices::Registrations(), std::vector<int>{7});
  const auto scheduled = NotificationServices::ScheduledLocalNotifications();
  ASSERT_EQ(scheduled.size(), 1u);
  EXPECT_EQ(scheduled[0].alertAction, "Open");
  EXPECT_EQ(scheduled[0].alertBody, "Energy is full");
  EXPECT_EQ(scheduled[0].applicationIconBadgeNumber, -1);
  EXPECT_TRUE(scheduled[0].hasAction);
  EXPECT_EQ(scheduled[0].soundName, platform::ios::kDefaultSoundName);
  const auto ahead = scheduled[0].fireDate.ticks - before;
  EXPECT_GE(ahead, 60 * core::DateTime::kTicksPerSecond);
  EXPECT_LT(ahead, 70 * core::DateTime::kTicksPerSecond);
  vm_.DoString("LuaUtil.ClearNotifications() LuaUtil.RegisterNotifications()");
  // Clearing presents a notification, cancels the scheduled ones and then clears, in that order.
  // The registration asked for afterwards adds no second "register", so clearing does not undo the
  // first.
  EXPECT_EQ(NotificationServices::Calls(), (std::vector<std::string>{"register", "schedule", "present", "cancelAll", "clear"}));
  ASSERT_EQ(NotificationServices::Presented().size(), 1u);
  EXPECT_EQ(NotificationServices::Presented()[0].applicationIconBadgeNumber, -1);
  EXPECT_TRUE(NotificationServices::ScheduledLocalNotifications().empty());
}

TEST_F(LuaUtilTest, ForwardersReachTheBridges) {
  // In Lua, record 'A' is the call record('A'), which gives a function that records under that
  // tag. The result sent below must reach the second of the three.
  vm_.DoString("LuaUtil.PluginInit(record 'A', record 'B', record 'C')");
  ASSERT_NE(sdk::PlatformPluginBridge::ReceiverObject(), nullptr);
  sdk::PlatformPluginBridge::OnResultB("b");
  EXPECT_EQ(Got(), "B:b");
  vm_.DoString("LuaUtil.RegisterBridgeCallbacks(record 'reply', record 'message')");
  EXPECT_NE(res::LuaAssetBridge::hostObject(), nullptr);
  res::LuaAssetBridge::OnMessage("plain text");
  EXPECT_EQ(Got(), "message:plain text");
  // The first argument must fit in 16 bits without a sign: 65536 is one too many and -1 too few.
  EXPECT_NE(ErrorOf("LuaUtil.PluginCall(65536, 'a', 'b')"), "");
  EXPECT_NE(ErrorOf("LuaUtil.PluginCall(-1, 'a', 'b')"), "");
  // 2^31 is one more than the largest 32-bit signed integer.
  EXPECT_NE(ErrorOf("LuaUtil.SdkInvoke(2^31)"), "");
  // Seven arguments are one short of the eight that the payment test at the end passes.
  EXPECT_NE(ErrorOf("LuaUtil.PayWithOrder('a', 'b', 'c', 'd', 'e', 'f', 'g')"), "");
  vm_.DoString("LuaUtil.PayStub() LuaUtil.BridgeEmptyCall('a', 'b', true)");
  auto type = vm_.DoString("return LuaUtil.GetTypeByName('Seeker')");
  // Ends the test if the chunk gave no result, because the next line reads the first one.
  ASSERT_TRUE(type && !type->empty());
  // Compares addresses: the script gets the type object itself, not a copy.
  EXPECT_EQ((*type)[0].AsObject().get(), &Seeker::StaticType());
  ExpectTexts({{"LuaUtil.GetTypeByName('No.Such')", "nil"}});
}

TEST_F(LuaUtilTest, PreferredWidthAndGraphicColour) {
  auto panel = engine::GameObject::Create("panel");
  auto rect = panel->AddComponent<engine::RectTransform>();
  auto image = panel->AddComponent<engine::Image>();
  Global("rect", rect);
  Global("image", image);
  // Nothing on the panel asks for a width yet, so the answer is 0 and not an error.
  ExpectTexts({{"LuaUtil.GetPreferredWidth(rect)", "0"}});
  // The highest-priority element's opinion wins.
  panel->AddComponent<engine::LayoutElement>()->SetPreferredWidth(120);
  ExpectTexts({{"LuaUtil.GetPreferredWidth(rect)", "120"}});
  vm_.DoString("LuaUtil.SetGraphicColor(image, LuaUtil.ColorFromBytes(255, 0, 0, 51))");
  // 255 and 0 map exactly to 1 and 0, while 51 / 255 is 0.2 only to within rounding, hence the
  // tolerant comparison for alpha.
  EXPECT_EQ(image->color().r, 1.0f);
  EXPECT_EQ(image->color().g, 0.0f);
  EXPECT_FLOAT_EQ(image->color().a, 0.2f);
  EXPECT_NE(ErrorOf("LuaUtil.SetGraphicColor(nil, Color(1, 1, 1, 1))"), "");
}

TEST_F(LuaUtilTest, OnToggleChangedCallsTheFunctionWithTheNewValue) {
  auto go = engine::GameObject::Create("toggle");
  go->AddComponent<engine::RectTransform>();
  auto toggle = go->AddComponent<engine::Toggle>();
  Global("toggle", toggle);
  vm_.DoString("seen = {}; LuaUtil.OnToggleChanged(toggle, function(on) seen[#seen + 1] = tostring(on) end)");
  toggle->SetIsOn(true);
  // Switches the toggle off silently, so the next call finds it off already and the one after that
  // is a real change. Two calls are seen in all, both with true.
  toggle->SetIsOnWithoutNotify(false);
  toggle->SetIsOn(false);  // no change: no call
  toggle->SetIsOn(true);
  ExpectTexts({{"table.concat(seen, ',')", "true,true"}});
  // The two messages differ, so a script can tell a missing function from a missing toggle.
  EXPECT_NE(ErrorOf("LuaUtil.OnToggleChanged(toggle, nil)").find("function is required"), std::string::npos);
  EXPECT_NE(ErrorOf("LuaUtil.OnToggleChanged(nil, print)").find("toggle"), std::string::npos);
}

TEST_F(LuaUtilTest, DropdownOptionsAndInputListenersFromLua) {
  auto dropdown = engine::GameObject::Create("dropdown")->AddComponent<engine::Dropdown>();
  auto fieldGo = engine::GameObject::Create("field");
  auto field = fieldGo->AddComponent<engine::InputField>();
  field->SetTextComponent(fieldGo->AddComponent<engine::Text>());
  Global("dropdown", dropdown);
  Global("field", field);
  vm_.DoString("LuaUtil.AddDropdownOption(dropdown, 'one') LuaUtil.AddDropdownOption(dropdown, 'two')");
  ASSERT_EQ(dropdown->options().size(), 2u);
  EXPECT_EQ(dropdown->options()[0].text, "one");
  EXPECT_EQ(dropdown->options()[1].text, "two");
  vm_.DoString("seen = {} LuaUtil.OnInputChanged(field, function(t) seen[#seen + 1] = t end)");
  field->SetText("ab");
  field->SetText("abc");
  // Changes the text without telling listeners, so "quiet" must not show up in the list.
  field->SetTextWithoutNotify("quiet");
  ExpectTexts({{"table.concat(seen, ',')", "ab,abc"}});
  EXPECT_NE(ErrorOf("LuaUtil.OnInputChanged(field, nil)"), "");
  EXPECT_NE(ErrorOf("LuaUtil.AddDropdownOption(nil, 'x')"), "");
  // The option's text is required; leaving it out is an error, not an empty option.
  EXPECT_NE(ErrorOf("LuaUtil.AddDropdownOption(dropdown)"), "");
}

TEST_F(LuaUtilTest, PayWithOrderGoesThroughTheOrderBridge) {
  // The service is shared by the process, so it is cleared before the call, to count just this
  // order, and again at the end.
  platform::AlipaySDK::defaultService().Reset();
  // The seventh argument is nil and is accepted in the middle of the list, with the price still
  // read from the eighth.
  vm_.DoString("LuaUtil.PayWithOrder('2088', 'shop@example.com', 'a script key', 'https://pay.example.com/n', 'T1', "
               "'Gems', nil, '6.00')");
  const auto calls = platform::AlipaySDK::defaultService().Calls();
  ASSERT_EQ(calls.size(), 1u);
  // Searching backwards from position 0 can match at the very start only, so this checks the
  // order's prefix and the sequence of its first three fields.
  EXPECT_EQ(calls[0].order.rfind("partner=\"2088\"&seller_id=\"shop@example.com\"&out_trade_no=\"T1\"", 0), 0u);
  // The key given by the script must not appear in the order text that is sent.
  EXPECT_EQ(calls[0].order.find("a script key"), std::string::npos);
  platform::AlipaySDK::defaultService().Reset();
}

}  // namespace
}  // namespace moon::components
