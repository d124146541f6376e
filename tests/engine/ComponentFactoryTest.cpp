// Components made from their type name: the engine's own types, a type
// registered later, a maker replaced, and names nothing answers to.
#include "engine/scene/ComponentFactory.h"

#include <gtest/gtest.h>

#include "core/Exception.h"
#include "engine/render/Camera.h"
#include "engine/render/MeshRenderer.h"
#include "engine/runtime/Player.h"
#include "engine/time/ManualClock.h"

namespace moon::engine {
namespace {

// The one type here that the factory has no maker for at the start. The test below relies on that:
// its first Add must throw before Register is called.
class Beacon final : public Component {
  MOON_OBJECT(Beacon)

 public:
  // Starts at 1, so a 9 seen later can only come from the replaced maker.
  int strength = 1;
};
MOON_DEFINE_TYPE(Beacon, "Moon.Tests", Component, Sealed)

class ComponentFactoryTest : public ::testing::Test {
 protected:
  // Declared before the player, which is constructed from a reference to it; members are built in
  // declaration order.
  ManualClock clock_;
  Player player_{clock_};
};

TEST_F(ComponentFactoryTest, EngineTypesAreMadeByNameOrFullName) {
  EXPECT_EQ(ComponentFactory::Find("Camera"), &core::TypeOf<Camera>());
  EXPECT_EQ(ComponentFactory::Find("UnityEngine.MeshRenderer"), &core::TypeOf<MeshRenderer>());
  // Types that are not made on their own: abstract bases and the Transform.
  for (const char* name : {"Renderer", "Behaviour", "Transform", "Component", "UnityEngine.", "", "camera"})
    EXPECT_EQ(ComponentFactory::Find(name), nullptr) << name;

  auto go = GameObject::Create("holder");
  auto camera = ComponentFactory::Add(*go, "Camera");
  ASSERT_TRUE(camera);
  EXPECT_EQ(go->GetComponent<Camera>(), camera);
  EXPECT_EQ(FindComponentByTypeName(*go, "Camera"), camera);
  // The lookup also matches by base type: Behaviour finds the camera, although Find above returns
  // null for the same base.
  EXPECT_EQ(FindComponentByTypeName(*go, "UnityEngine.Behaviour"), camera);
  EXPECT_EQ(FindComponentByTypeName(*go, "Transform"), go->transform());
  EXPECT_EQ(FindComponentByTypeName(*go, "MeshRenderer"), nullptr);
  // The local pointer still keeps the camera in memory, so the null below shows that lookup skips
  // it because it was destroyed.
  EngineObject::DestroyImmediate(camera);
  EXPECT_EQ(FindComponentByTypeName(*go, "Camera"), nullptr);
}

TEST_F(ComponentFactoryTest, ALaterTypeDeclaresHowItIsMade) {
  auto go = GameObject::Create("holder");
  EXPECT_THROW(ComponentFactory::Add(*go, "Beacon"), core::ArgumentError);
  EXPECT_TRUE(go->GetComponents<Beacon>().empty());

  ComponentFactory::Register<Beacon>();
  // The maker is registered under the type, so the full name works here and the short one below.
  EXPECT_TRUE(std::dynamic_pointer_cast<Beacon>(ComponentFactory::Add(*go, "Moon.Tests.Beacon")));
  // A second registration replaces the maker.
  ComponentFactory::Register(core::TypeOf<Beacon>(), [](GameObject& g) -> std::shared_ptr<Component> {
    auto beacon = g.AddComponent<Beacon>();
    beacon->strength = 9;
    return beacon;
  });
  auto strong = std::dynamic_pointer_cast<Beacon>(ComponentFactory::Add(*go, "Beacon"));
  ASSERT_TRUE(strong);
  EXPECT_EQ(strong->strength, 9);
  // One from the first maker and one from its replacement; the Add that threw left nothing behind.
  EXPECT_EQ(go->GetComponents<Beacon>().size(), 2u);
  // A null maker is refused, and so is a type such as GameObject that is not a Component.
  EXPECT_THROW(ComponentFactory::Register(core::TypeOf<Beacon>(), nullptr), core::ArgumentError);
  EXPECT_THROW(ComponentFactory::Register(core::TypeOf<GameObject>(), &ComponentFactory::Attached<Beacon>),
               core::ArgumentError);
}

}  // namespace
}  // namespace moon::engine
