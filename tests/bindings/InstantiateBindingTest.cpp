// Object.Instantiate and hideFlags as scripts reach them: each way of
// placing the copy, a component copying its object, and bad originals
// raised as Lua errors.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/EngineObject.h"
#include "engine/assets/PrefabFormat.h"
#include "engine/runtime/Application.h"
#include "engine/render/Camera.h"
#include "engine/scene/GameObject.h"
#include "support/BoundVmTest.h"

namespace moon::bindings {
namespace {

using engine::GameObject;
using engine::Vector3;

// Runs Lua chunks in the fixture's VM to copy game objects, then finds the results by name from
// C++ and checks their transforms, components and flags. The Lua string given to BoundVmTest sets
// up the short names GameObject and Object that the chunks use. Chunks in one test share Lua
// globals, so a copy stored by one DoString can be measured by a later Number call. The prefab
// test also goes through the disk: C++ encodes an object into a temporary data folder, and a
// script loads and copies it.
class InstantiateBindingTest : public test::BoundVmTest {
 protected:
  InstantiateBindingTest() : BoundVmTest("GameObject = UnityEngine.GameObject; Object = UnityEngine.Object") {}
};

TEST_F(InstantiateBindingTest, ScriptsCopyObjectsWhereTheyAsk) {
  // The copies are renamed so that GameObject::Find can tell them apart, and the two parented ones
  // are looked up by path under dock. The lens copy is made from the camera component alone, yet
  // it has a gameObject of its own to rename.
  vm_.DoString(R"(
    local ship = GameObject.New('ship')
    ship.transform.localPosition = Vector3.New(1, 2, 3)
    ship:AddComponent('Camera').fieldOfView = 33
    ship.hideFlags = 52
    local dock = GameObject.New('dock')
    dock.transform.position = Vector3.New(10, 0, 0)
    plain = Object.Instantiate(ship)
    docked = Object.Instantiate(ship, dock.transform)
    placed = Object.Instantiate(ship, Vector3.New(0, 5, 0), Quaternion.Euler(0, 90, 0))
    under = Object.Instantiate(ship, Vector3.New(0, 5, 0), Quaternion.Euler(0, 90, 0), dock.transform)
    lens = Object.Instantiate(ship:GetComponent('Camera'))
    plain.name = 'plain'
    docked.name = 'docked'
    placed.name = 'placed'
    under.name = 'under'
    lens.gameObject.name = 'lens'
  )");
  auto ship = GameObject::Find("ship");
  auto plain = GameObject::Find("plain");
  auto docked = GameObject::Find("dock/docked");
  auto placed = GameObject::Find("placed");
  auto under = GameObject::Find("dock/under");
  auto lens = GameObject::Find("lens");
  ASSERT_TRUE(ship && plain && docked && placed && under && lens);
  EXPECT_NE(ship, plain);
  EXPECT_EQ(Vector3(1, 2, 3), plain->transform()->position());
  // With only a parent given, the copy keeps its local position under it: dock at x 10 plus local
  // x 1 gives 11.
  EXPECT_EQ(Vector3(11, 2, 3), docked->transform()->position());
  EXPECT_EQ(Vector3(0, 5, 0), placed->transform()->position());
  // A position passed along with a parent is a world position, so dock's offset of 10 does not
  // show in the result.
  EXPECT_EQ(Vector3(0, 5, 0), under->transform()->position());
  EXPECT_FLOAT_EQ(33, lens->GetComponent<engine::Camera>()->fieldOfView());
  // The number 52 set from Lua reads back as DontSave, and it is carried over to the copy.
  EXPECT_EQ(engine::HideFlags::DontSave, placed->hideFlags());
  EXPECT_EQ(1, Number("return Object.Instantiate(GameObject.Find('ship')).transform.position.x"));
}

TEST_F(InstantiateBindingTest, BadOriginalsAreLuaErrors) {
  // A destroyed object is still a value in Lua, so the third chunk checks that it is refused just
  // like nil or a number.
  for (const char* chunk : {"Object.Instantiate(nil)", "Object.Instantiate(42)",
                            "local g = GameObject.New('g'); Object.DestroyImmediate(g); Object.Instantiate(g)"}) {
    const std::string message = ErrorOf(chunk);
    EXPECT_FALSE(message.empty()) << chunk;
  }
  EXPECT_NE(std::string::npos, ErrorOf("Object.Instantiate(nil)").find("null")) << ErrorOf("Object.Instantiate(nil)");
}

TEST_F(InstantiateBindingTest, AScriptLoadsAPrefabAndInstantiatesIt) {
  // The process id in the folder name keeps test processes running at the same time out of each
  // other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("moon-prefab-lua-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "data/Resources/Prefabs");
  // The string must stay alive while argv is in use, because argv holds only its c_str pointer.
  const std::string arg = "--data-path=" + (dir / "data").string();
  const char* argv[] = {"game", arg.c_str()};
  engine::Application::Configure(2, argv);
  {
    auto source = GameObject::Create("tower");
    source->transform()->SetLocalScale({2, 3, 4});
    source->AddComponent<engine::Camera>()->SetDepth(5);
    auto bytes = engine::PrefabFormat::Encode(*source);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the script loads the file.
    std::ofstream(dir / "data/Resources/Prefabs/tower.prefab", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // With the source gone, the scale and depth checked below can only come from the file.
    engine::EngineObject::DestroyImmediate(source);
  }
  vm_.DoString(R"(
    prefab = UnityEngine.Resources.Load('Prefabs/tower.prefab', 'GameObject')
    copy = Object.Instantiate(prefab, Vector3.New(1, 0, 0), Quaternion.Euler(0, 0, 0))
    missing = UnityEngine.Resources.Load('Prefabs/none.prefab', 'UnityEngine.GameObject')
  )");
  EXPECT_EQ(4, Number("return copy.transform.localScale.z"));
  EXPECT_EQ(5, Number("return copy:GetComponent('Camera').depth"));
  EXPECT_EQ(1, Number("return missing == nil and 1 or 0"));
  // An unsupported type raises an error, whereas a missing file of a supported type, as above,
  // gives nil.
  EXPECT_NE(std::string::npos, ErrorOf("UnityEngine.Resources.Load('x', 'Camera')").find("cannot load"));
  auto copy = GameObject::Find("tower(Clone)");
  ASSERT_TRUE(copy);
  EXPECT_EQ(Vector3(1, 0, 0), copy->transform()->position());
  // Takes the data path away again before its folder is deleted.
  engine::Application::Configure(0, nullptr);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace moon::bindings
