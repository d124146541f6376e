// The facade's countdown and its binding, the folder helpers and the
// quality component, the image-loaded callback.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/DirectoryUtil.h"
#include "app/EmptyFacade.h"
#include "app/EventSystemGuard.h"
#include "app/ImageLoadedCallback.h"
#include "app/QualitySwitcher.h"
#include "app/bindings/AppBindings.h"
#include "bindings/support/BoundVmTest.h"
#include "core/Exception.h"
#include "engine/eventsystems/EventSystem.h"
#include "engine/eventsystems/StandaloneInputModule.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/World.h"
#include "engine/time/ManualClock.h"
#include "lua/runtime/support/RuntimeTestSupport.h"

namespace moon::app {
namespace {

TEST(EmptyFacadeTest, CountdownRunsThreeMinutesFromTheStartTime) {
  const core::DateTime start = core::DateTime::FromParts(2026, 5, 1, 12, 0, 0);
  struct Case {
    double secondsAfter;
    const char* text;
  };
  // Fractions of a second passed don't count yet: 30.7 s counts as 30, and 180 - 30 = 150 s reads
  // "02:30". At 179.9 s one second is left, hence "00:01", and 0.5 s still shows the full "03:00".
  const Case cases[] = {
      {-1.0, EmptyFacade::kCountdownOver}, {0.0, EmptyFacade::kCountdownOver}, {0.5, "03:00"},
      {30.7, "02:30"},                     {179.9, "00:01"},                    {180.0, "00:00"},
      {180.5, EmptyFacade::kCountdownOver},
  };
  EmptyFacade::startTime = start;
  for (const Case& c : cases) {
    // The offset is turned into ticks before it is added, so half seconds survive; the cast drops
    // whatever is finer than one tick.
    const core::DateTime now{start.ticks + static_cast<std::int64_t>(c.secondsAfter * core::DateTime::kTicksPerSecond)};
    EXPECT_EQ(EmptyFacade::CountdownText(now), c.text) << c.secondsAfter << " s";
  }
  // No start time stored: the zero date is long past.
  EmptyFacade::startTime = core::DateTime{};
  EXPECT_EQ(EmptyFacade::CountdownText(start), EmptyFacade::kCountdownOver);

  // The stored text is static, so this check needs it empty on entry. It is cleared again below
  // because the binding test starts by asserting that it is empty.
  EXPECT_FALSE(EmptyFacade::HasText());
  EmptyFacade::text3 = "x";
  EXPECT_TRUE(EmptyFacade::HasText());
  EmptyFacade::text3.clear();
}

// Runs the facade through Lua. The values it stores are static and outlive both the machine and
// the fixture, so the destructor puts them back whatever the test did.
class EmptyFacadeBindingTest : public bindings::test::BoundVmTest {
 protected:
  EmptyFacadeBindingTest() : BoundVmTest("") { BindApp(vm_.GetRegistrar()); }
  ~EmptyFacadeBindingTest() override {
    EmptyFacade::text3.clear();
    EmptyFacade::number1 = 0;
    EmptyFacade::startTime = core::DateTime{};
  }
};

TEST_F(EmptyFacadeBindingTest, ScriptsShareTheStoredValuesAndMakeTheCalls) {
  // With the zero date as start, the argument-less CountdownText in the chunk below must give
  // '--:--' at whatever time the test runs.
  EmptyFacade::startTime = core::DateTime{};
  // Report takes two strings or none at all. The values written here are read back from C++
  // afterwards, which shows that Lua changes the statics themselves and not a table of its own.
  EXPECT_EQ(Number(R"(
    assert(EmptyFacade.text3 == '' and not EmptyFacade.HasText())
    EmptyFacade.text3 = 'shown'
    EmptyFacade.number1 = 42
    EmptyFacade.Report('focus', 'lost')
    EmptyFacade.Report()
    assert(EmptyFacade.HasText() and EmptyFacade.CountdownText() == '--:--')
    return EmptyFacade.number1
  )"), 42);
  EXPECT_EQ(EmptyFacade::text3, "shown");
  EXPECT_EQ(EmptyFacade::number1, 42);
  EXPECT_NE(ErrorOf("EmptyFacade.number1 = 'many'"), "");
  // One argument fits neither accepted form of Report, so the call must raise an error and not
  // fill in the second.
  EXPECT_NE(ErrorOf("EmptyFacade.Report('only one')"), "");
}

TEST_F(EmptyFacadeBindingTest, ScriptsSetTheStartTimeOfTheCountdown) {
  // These countdowns use the real clock. Starting 30.7 s ago leaves 0.3 s for the chunk to reach
  // the check before the text would move on from '02:30'; a start 200 s ago is well past the 180 s
  // limit. Ticks are compared as text, whatever form the 64-bit number takes in Lua.
  EXPECT_EQ(Number(R"(
    local DateTime = System.DateTime
    assert(tostring(EmptyFacade.startTime.Ticks) == '0', 'the zero date at first')
    EmptyFacade.startTime = DateTime.Now:AddSeconds(-30.7)
    assert(EmptyFacade.CountdownText() == '02:30', EmptyFacade.CountdownText())
    EmptyFacade.startTime = DateTime.Now:AddSeconds(-200)
    assert(EmptyFacade.CountdownText() == '--:--')
    EmptyFacade.startTime = DateTime.New(2026, 3, 4, 5, 6, 7)
    return EmptyFacade.startTime.Minute
  )"),
            6);
  EXPECT_EQ(EmptyFacade::startTime, core::DateTime::FromParts(2026, 3, 4, 5, 6, 7));
  // A change made in C++ must show up in the next read from Lua, so the binding can't keep a copy
  // from the earlier assignment.
  EmptyFacade::startTime = core::DateTime::FromParts(2025, 1, 2);
  EXPECT_EQ(Number("return EmptyFacade.startTime.Day"), 2);
  // Neither nil nor a number converts to a date. Both assignments must fail before anything is
  // stored, which the last check confirms.
  EXPECT_NE(ErrorOf("EmptyFacade.startTime = nil"), "");
  EXPECT_NE(ErrorOf("EmptyFacade.startTime = 12"), "");
  EXPECT_EQ(EmptyFacade::startTime, core::DateTime::FromParts(2025, 1, 2));
}

TEST(DirectoryUtilTest, FindsSubfoldersAtEveryDepthAndCreatesFoldersWithTheirParents) {
  lua::test::TempFolder folder;
  folder.Write("a/b/file.txt", "x");
  folder.Write("c/d.txt", "x");
  // The vectors are compared in order: a folder comes before its own subfolders, and the files
  // inside are left out. A missing root gives an empty list and no error.
  EXPECT_EQ(DirectoryUtil::GetSubfolders(folder.Path()),
            (std::vector<std::string>{folder.Path("a"), folder.Path("a/b"), folder.Path("c")}));
  EXPECT_TRUE(DirectoryUtil::GetSubfolders(folder.Path("missing")).empty());

  EXPECT_FALSE(DirectoryUtil::Exists(folder.Path("x/y")));
  EXPECT_TRUE(DirectoryUtil::Create(folder.Path("x/y")));
  EXPECT_TRUE(DirectoryUtil::Exists(folder.Path("x/y")));
  // Creating a folder that exists already counts as success, so callers needn't test for it first.
  EXPECT_TRUE(DirectoryUtil::Create(folder.Path("x/y")));
  // A file in the way is an error, not a silent "true".
  EXPECT_THROW(DirectoryUtil::Create(folder.Path("c/d.txt/e")), core::IoError);
  // Exists asks for a folder: a regular file at the path gives false.
  EXPECT_FALSE(DirectoryUtil::Exists(folder.Path("c/d.txt")));
  EXPECT_EQ(DirectoryUtil::CurrentFolder(), std::filesystem::current_path().string());
}

TEST(QualitySwitcherTest, ItsObjectSurvivesASceneLoad) {
  engine::ManualClock clock;
  engine::Player player(clock);
  auto kept = engine::GameObject::Create("quality")->AddComponent<QualitySwitcher>();
  // The plain object is the control. If it survived too, the other check would say nothing about
  // the component.
  auto plain = engine::GameObject::Create("plain");
  engine::SceneManager::RegisterScene("next", [] {});
  engine::SceneManager::LoadScene("next");
  // Both objects are looked at only after a full frame has run, so that the scene change has been
  // carried out.
  clock.Advance(0.1);
  player.Step();
  EXPECT_FALSE(kept->IsDestroyed());
  EXPECT_TRUE(plain->IsDestroyed());
  // Scenes are registered statically, so they are cleared here and don't reach later tests.
  engine::SceneManager::ClearScenes();
}

TEST(EventSystemGuardTest, CreatesOneForcedEventSystemOnlyWhenTheSceneHasNone) {
  engine::ManualClock clock;
  engine::Player player(clock);
  EventSystemGuard::EnsureEventSystem();
  auto made = engine::GameObject::Find(EventSystemGuard::kObjectName);
  // The fatal checks stop the test before a null pointer is used in the lines that follow.
  ASSERT_NE(made, nullptr);
  ASSERT_NE(made->GetComponent<engine::EventSystem>(), nullptr);
  auto module = made->GetComponent<engine::StandaloneInputModule>();
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(module->forceModuleActive());

  // The second call must find the event system made by the first and add nothing, so the count
  // stays at one.
  EventSystemGuard::EnsureEventSystem();
  EXPECT_EQ(engine::World::FindObjectsOfType<engine::EventSystem>().size(), 1u) << "one is there already";
  engine::EngineObject::DestroyImmediate(made);
}

TEST(ImageLoadedCallbackTest, CallsItsFunctionsInOrderWithTheTexture) {
  std::string calls;
  const auto texture = std::make_shared<engine::Texture2D>(2, 2);
  // Each function adds a mark that depends on its argument. The call with the texture gives "a"
  // then "b", the call with null gives "?" then "none", so "ab?none" proves the order and the
  // argument passed on.
  ImageLoadedCallback chain([&](const std::shared_ptr<engine::Texture2D>& t) { calls += t == texture ? "a" : "?"; });
  // Adding an empty function must leave no trace: invoking the chain neither fails on it nor skips
  // the function added after it.
  chain.Add(nullptr);
  chain.Add([&](const std::shared_ptr<engine::Texture2D>& t) { calls += t ? "b" : "none"; });
  chain.Invoke(texture);
  chain.Invoke(nullptr);
  EXPECT_EQ(calls, "ab?none");
  // A function that throws stops the chain there.
  ImageLoadedCallback failing([](const std::shared_ptr<engine::Texture2D>&) { throw core::ArgumentError("bad"); });
  failing.Add([&](const std::shared_ptr<engine::Texture2D>&) { calls += "late"; });
  EXPECT_THROW(failing.Invoke(texture), core::ArgumentError);
  // The text is unchanged because "late" was never added: the exception left Invoke before the
  // second function had its turn.
  EXPECT_EQ(calls, "ab?none");
}

}  // namespace
}  // namespace moon::app
