/*
 * Checks the ComponentUtil helpers that add components, create them on new objects, keep their
 * objects across scene loads and instantiate them from prefabs. Foo records what the helpers do to
 * it through its data pointer and its enable count, and Companion is a second type to look up or
 * to miss. Objects live in the world of a Player, which the base fixture creates for each test.
 * The prefab fixture adds a data folder on disk and points Application at it before a test loads
 * from it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/Exception.h"
#include "core/TypeInfo.h"
#include "engine/assets/PrefabFormat.h"
#include "engine/math/Quaternion.h"
#include "engine/runtime/Application.h"
#include "engine/scene/ComponentFactory.h"
#include "engine/math/Vector3.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/MonoBehaviour.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Transform.h"
#include "engine/time/ManualClock.h"
#include "net/web/ComponentUtil.h"

namespace moon::net {
namespace {

struct Settings {
  int volume = 0;
};

class Foo final : public engine::MonoBehaviour {
  MOON_OBJECT(Foo)

 public:
  // Filled by the helpers that take data; it stays null with AddDisabled.
  std::shared_ptr<Settings> data;
  // Counts OnEnable calls, so a prefab copy can be shown to be enabled exactly once.
  int enabledCount = 0;

 protected:
  void OnEnable() override { ++enabledCount; }
};
MOON_DEFINE_TYPE(Foo, "", engine::MonoBehaviour, Sealed)

class Companion final : public engine::MonoBehaviour {
  MOON_OBJECT(Companion)
};
MOON_DEFINE_TYPE(Companion, "", engine::MonoBehaviour, Sealed)

// A singleton source whose instance KeepAndGet starts from.
struct FooSource {
  // Shared by the whole process and holding a strong reference. The test sets it before each
  // KeepAndGet call, and null plays a source without an instance.
  static inline std::shared_ptr<Foo> current;
  static std::shared_ptr<Foo> Instance() { return current; }
};

// Scene objects need a running player.
class ComponentUtilTest : public ::testing::Test {
 protected:
  // Declared before player_, which is built on it: members are created in this order and destroyed
  // in reverse, so the clock outlives the player.
  engine::ManualClock clock_;
  engine::Player player_{clock_};
};

TEST_F(ComponentUtilTest, AddsWithDataAndDisabled) {
  auto object = engine::GameObject::Create("holder");
  auto settings = std::make_shared<Settings>();
  auto withData = ComponentUtil::AddWithData<Foo>(object, settings);
  EXPECT_EQ(withData->data, settings);
  EXPECT_TRUE(withData->enabled());

  auto disabled = ComponentUtil::AddDisabled<Foo>(object);
  EXPECT_FALSE(disabled->enabled());
  EXPECT_EQ(disabled->data, nullptr);

  auto both = ComponentUtil::AddWithDataDisabled<Foo>(object, settings);
  EXPECT_FALSE(both->enabled());
  EXPECT_EQ(both->data, settings);
  // Each call adds another component, even if the object already has a Foo.
  EXPECT_EQ(object->GetComponents<Foo>().size(), 3u);

  EXPECT_THROW(ComponentUtil::AddDisabled<Foo>(nullptr), core::NullReferenceError);
  EXPECT_THROW(ComponentUtil::AddWithData<Foo>(nullptr, settings), core::NullReferenceError);
  engine::EngineObject::DestroyImmediate(object);
}

TEST_F(ComponentUtilTest, CreatesOnANewObjectAtTheOrigin) {
  auto foo = ComponentUtil::CreateOnNewObject<Foo>();
  ASSERT_TRUE(foo);
  auto object = foo->gameObject();
  // The new object is named after the component type.
  EXPECT_EQ(object->name(), "Foo");
  EXPECT_EQ(object->transform()->position(), engine::Vector3(0, 0, 0));
  EXPECT_EQ(object->transform()->rotation(), engine::Quaternion::identity());
  engine::EngineObject::DestroyImmediate(object);
}

TEST_F(ComponentUtilTest, KeepAndGetKeepsTheSourceObject) {
  auto object = engine::GameObject::Create("kept");
  FooSource::current = object->AddComponent<Foo>();
  auto companion = object->AddComponent<Companion>();
  // The source's Foo leads to its object; that object is moved to the persistent scene, and the
  // Companion beside the Foo is the answer.
  EXPECT_EQ((ComponentUtil::KeepAndGet<FooSource, Companion>()), companion);
  EXPECT_EQ(object->scene().handle, engine::Scene::kDontDestroyOnLoadHandle);

  auto lone = engine::GameObject::Create("lone");
  FooSource::current = lone->AddComponent<Foo>();
  // An object without a Companion gives null, while a missing source instance throws.
  EXPECT_EQ((ComponentUtil::KeepAndGet<FooSource, Companion>()), nullptr);

  FooSource::current = nullptr;
  EXPECT_THROW((ComponentUtil::KeepAndGet<FooSource, Companion>()), core::NullReferenceError);
  engine::EngineObject::DestroyImmediate(object);
  engine::EngineObject::DestroyImmediate(lone);
}

// Prefabs in a Resources folder of a data folder the test makes.
class ComponentUtilPrefabTest : public ComponentUtilTest {
 protected:
  void SetUp() override {
    // Only Foo is registered, as the prefab made below contains no Companion.
    engine::ComponentFactory::Register<Foo>();
    // The process id and the test name keep tests that run at the same time out of each other's
    // folder.
    dir_ = std::filesystem::temp_directory_path() /
           ("moon-component-util-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_ / "data/Resources");
    const std::string arg = "--data-path=" + (dir_ / "data").string();
    // Configure takes program-style arguments: the first is the program name, which makes the
    // count 2.
    const char* argv[] = {"game", arg.c_str()};
    engine::Application::Configure(2, argv);
    auto source = engine::GameObject::Create("hero");
    // A position away from the origin shows that the transform comes back from the prefab.
    source->transform()->SetLocalPosition({4, 5, 6});
    source->AddComponent<Foo>();
    auto bytes = engine::PrefabFormat::Encode(*source);
    std::ofstream(dir_ / "data/Resources/hero.prefab", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(dir_ / "data/Resources/readme.txt") << "not a prefab";
    // Removed once encoded, so that it is not counted when a test looks for Foo objects in the
    // world.
    engine::EngineObject::DestroyImmediate(source);
  }
  void TearDown() override {
    // Clears the configuration before the folder it names is deleted.
    engine::Application::Configure(0, nullptr);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

TEST_F(ComponentUtilPrefabTest, InstantiatesFromResourcesAndKeepsOnRequest) {
  auto foo = ComponentUtil::InstantiateFromResources<Foo>("hero.prefab");
  ASSERT_TRUE(foo);
  EXPECT_EQ("hero(Clone)", foo->gameObject()->name());
  EXPECT_EQ(engine::Vector3(4, 5, 6), foo->transform()->position());
  EXPECT_EQ(1, foo->enabledCount);
  EXPECT_NE(foo->gameObject()->scene().handle, engine::Scene::kDontDestroyOnLoadHandle);

  auto kept = ComponentUtil::InstantiatePersistent<Foo>("hero.prefab");
  ASSERT_TRUE(kept);
  EXPECT_NE(kept, foo);
  EXPECT_EQ(kept->gameObject()->scene().handle, engine::Scene::kDontDestroyOnLoadHandle);

  // Without a T the answer is none and the copy stays in the scene.
  EXPECT_EQ(nullptr, ComponentUtil::InstantiateFromResources<Companion>("hero.prefab"));
  // Three copies are alive: foo, the kept one, and the one made by the Companion request that
  // found no match. FindObjectsOfType counts the persistent scene too.
  EXPECT_EQ(3, static_cast<int>(engine::World::FindObjectsOfType<Foo>().size()));

  // An absent file and a file that is not a prefab fail in the same way.
  for (const char* path : {"missing.prefab", "readme.txt"})
    EXPECT_THROW(ComponentUtil::InstantiateFromResources<Foo>(path), core::ArgumentError) << path;
}

}  // namespace
}  // namespace moon::net
