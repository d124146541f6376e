/*
 * Follows scene loads from request to completion: a load is queued, the next player step carries
 * it out, and handlers and components hear of it in a fixed order. Scene builders, the loaded
 * handler and a listener component all append to one global event list, which the tests compare as
 * a whole to pin down that order. Scenes and handlers are registered statically, so the fixture
 * takes them out again after each test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/MonoBehaviour.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/World.h"
#include "engine/time/ManualClock.h"
#include "support/LogCapture.h"

using namespace moon::engine;

namespace {

std::vector<std::string> gEvents;

class LevelListener : public MonoBehaviour {
 protected:
  // Awake is recorded too, to show where object creation falls among the load notifications.
  void Awake() override { gEvents.push_back(gameObject()->name() + ".Awake"); }
  void OnLevelWasLoaded(int level) override {
    gEvents.push_back(gameObject()->name() + ".OnLevelWasLoaded(" + std::to_string(level) + ")");
  }
};

class SceneLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gEvents.clear();
    // Build indices follow the order of registration: Menu is 0 and the scene below is 1. The
    // tests load by these numbers.
    SceneManager::RegisterScene("Menu", [] { GameObject::Create("menu-root")->AddComponent<LevelListener>(); });
    SceneManager::RegisterScene("Assets/Scenes/Extra.unity", [] {
      auto root = GameObject::Create("extra-root");
      GameObject::Create("extra-child")->transform()->SetParent(root->transform());
    });
    // The handler stays registered until it is removed by this token, so TearDown needs it.
    token_ = SceneManager::AddSceneLoadedHandler([](const Scene& scene, LoadSceneMode mode) {
      gEvents.push_back("loaded " + scene.name + (mode == LoadSceneMode::Single ? " single" : " additive"));
    });
  }
  void TearDown() override {
    SceneManager::RemoveSceneLoadedHandler(token_);
    SceneManager::ClearScenes();
  }
  void Frame() {
    clock_.Advance(0.03125);
    player_.Step();
  }

  ManualClock clock_;
  Player player_{clock_};
  int token_ = 0;
};

TEST_F(SceneLoadTest, AnAdditiveAsyncLoadFinishesOnTheNextFrameBesideTheActiveScene) {
  Scene first = SceneManager::GetActiveScene();
  auto here = GameObject::Create("here");
  // The scene was registered by path. Its name is the file name without folders and extension,
  // "Extra", and either form can be used to load it.
  auto op = SceneManager::LoadSceneAsync("Assets/Scenes/Extra.unity", LoadSceneMode::Additive);
  ASSERT_NE(nullptr, op);
  EXPECT_FALSE(op->isDone());
  // Until the frame runs, the pending scene is not counted.
  EXPECT_EQ(1, SceneManager::sceneCount());
  Frame();
  EXPECT_TRUE(op->isDone());
  EXPECT_FLOAT_EQ(1.0f, op->progress());
  EXPECT_EQ((std::vector<std::string>{"loaded Extra additive"}), gEvents);  // no OnLevelWasLoaded

  ASSERT_EQ(2, SceneManager::sceneCount());
  Scene extra = SceneManager::GetSceneAt(1);
  EXPECT_EQ("Extra", extra.name);
  EXPECT_EQ("Assets/Scenes/Extra.unity", extra.path);
  EXPECT_EQ(1, extra.buildIndex);
  EXPECT_EQ(extra, SceneManager::GetSceneByName("Extra"));
  EXPECT_FALSE(SceneManager::GetSceneByName("Menu").IsValid());
  EXPECT_EQ(first, SceneManager::GetActiveScene());
  EXPECT_FALSE(here->IsDestroyed());
  auto extraRoot = GameObject::Find("extra-root");
  ASSERT_NE(nullptr, extraRoot);
  // Objects made by the builder belong to the scene being loaded, although the first scene is
  // still the active one.
  EXPECT_EQ(extra, extraRoot->scene());
  EXPECT_EQ(extra, GameObject::Find("extra-child")->scene());

  // New objects go to the active scene.
  EXPECT_TRUE(SceneManager::SetActiveScene(extra));
  EXPECT_EQ(extra, GameObject::Create("later")->scene());
  // A default Scene refers to nothing; the call reports false instead of throwing.
  EXPECT_FALSE(SceneManager::SetActiveScene(Scene{}));

  // The scene being unloaded is the active one at this point, so after the frame the active role
  // has to fall back to the first scene.
  auto unload = SceneManager::UnloadSceneAsync("Extra");
  ASSERT_NE(nullptr, unload);
  EXPECT_FALSE(unload->isDone());
  Frame();
  EXPECT_TRUE(unload->isDone());
  EXPECT_TRUE(extraRoot->IsDestroyed());
  EXPECT_FALSE(here->IsDestroyed());
  EXPECT_EQ(1, SceneManager::sceneCount());
  EXPECT_EQ(first, SceneManager::GetActiveScene());
  // The Scene value outlives the scene and can still be asked about it, but unloading it again
  // throws below.
  EXPECT_FALSE(extra.isLoaded());

  moon::test::LogCapture log;
  // Refusing to unload the last scene is reported by a null operation and one warning, not by an
  // exception.
  EXPECT_EQ(nullptr, SceneManager::UnloadSceneAsync(first));  // the last one stays
  ASSERT_EQ(1u, log.messages.size());
  EXPECT_EQ(LogType::Warning, log.messages[0].type);
  EXPECT_THROW(SceneManager::UnloadSceneAsync(extra), moon::core::ArgumentError);
  EXPECT_THROW(SceneManager::GetSceneAt(1), moon::core::ArgumentError);
}

TEST_F(SceneLoadTest, ActivationHeldBackKeepsTheLoadAndThoseBehindItWaiting) {
  auto op = SceneManager::LoadSceneAsync("Extra", LoadSceneMode::Additive);
  // Has to come before the first frame, since that frame would otherwise finish the load.
  op->SetAllowSceneActivation(false);
  // Loads are served in order, so this one cannot overtake the held load even though nothing holds
  // it back itself.
  SceneManager::LoadScene(0);  // behind it
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_FALSE(op->isDone());
  // While activation is held back, progress stops at 0.9 and the builder has not run, so none of
  // its objects can be found.
  EXPECT_FLOAT_EQ(0.9f, op->progress());
  EXPECT_EQ(nullptr, GameObject::Find("extra-root"));
  EXPECT_EQ(nullptr, GameObject::Find("menu-root"));

  op->SetAllowSceneActivation(true);
  // One frame is enough for both: the released load completes and the one queued behind it follows
  // at once.
  Frame();
  EXPECT_TRUE(op->isDone());
  // Both in order: the single load then replaced the additive one.
  EXPECT_EQ((std::vector<std::string>{"loaded Extra additive", "menu-root.Awake", "loaded Menu single",
                                      "menu-root.OnLevelWasLoaded(0)"}),
            gEvents);
  EXPECT_EQ(nullptr, GameObject::Find("extra-root"));
  EXPECT_EQ("Menu", SceneManager::GetActiveScene().name);
  EXPECT_EQ(1, SceneManager::sceneCount());
}

TEST_F(SceneLoadTest, KeptObjectsSurviveASingleLoadAndHearOfIt) {
  auto kept = GameObject::Create("kept");
  kept->AddComponent<LevelListener>();
  World::DontDestroyOnLoad(kept);
  auto dropped = GameObject::Create("dropped");
  dropped->AddComponent<LevelListener>();
  // Drops the Awake entries of the two objects made above, so that the list holds just what the
  // load causes.
  gEvents.clear();

  auto op = SceneManager::LoadSceneAsync(0);
  Frame();
  EXPECT_TRUE(op->isDone());
  EXPECT_TRUE(dropped->IsDestroyed());
  EXPECT_FALSE(kept->IsDestroyed());
  EXPECT_EQ("DontDestroyOnLoad", kept->scene().name);
  // The new scene is built and announced first. Then OnLevelWasLoaded goes to the kept object and
  // the new one alike; the dropped object is already gone and hears nothing.
  EXPECT_EQ((std::vector<std::string>{"menu-root.Awake", "loaded Menu single", "kept.OnLevelWasLoaded(0)",
                                      "menu-root.OnLevelWasLoaded(0)"}),
            gEvents);
  EXPECT_EQ(1, SceneManager::sceneCount());  // the kept objects' scene is not counted
  EXPECT_THROW(SceneManager::LoadSceneAsync("Nope"), moon::core::ArgumentError);
}

}  // namespace
