// Prefabs stored as bytes: a tree survives the round trip field by field
// with its inner references, loads from the Resources folder as an asset
// outside the scene, instantiates into live copies, and damaged bytes are
// format errors rather than reads outside the buffer.
#include "engine/assets/PrefabFormat.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "engine/assets/Resources.h"
#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/SkinnedMeshRenderer.h"
#include "engine/runtime/Application.h"
#include "engine/runtime/Player.h"
#include "engine/scene/ComponentFactory.h"
#include "engine/scene/World.h"
#include "engine/time/ManualClock.h"

namespace moon::engine {
namespace {

namespace fs = std::filesystem;

// Puts the data folder in a temporary directory of its own, so that Resources loads read the files
// written by Write. player_ is a member and thus exists before SetUp configures that path.
class PrefabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("moon-prefab-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    const std::string arg = "--data-path=" + (dir_ / "data").string();
    const char* argv[] = {"game", arg.c_str()};
    Application::Configure(2, argv);
  }
  void TearDown() override {
    Application::Configure(0, nullptr);
    fs::remove_all(dir_);
  }
  // Takes a path relative to the Resources folder and creates missing parent folders. The stream
  // is a temporary that closes at the end of the statement, so the file is complete when this
  // returns.
  void Write(const std::string& relative, const std::vector<std::uint8_t>& bytes) const {
    fs::create_directories((dir_ / "data/Resources" / relative).parent_path());
    std::ofstream(dir_ / "data/Resources" / relative, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // A lamp: a light on the root, an inactive shade child holding a camera
  // and a skinned renderer whose bones point back into the tree.
  std::shared_ptr<GameObject> MakeLamp() {
    auto lamp = GameObject::Create("lamp");
    lamp->SetLayer(4);
    lamp->SetTag("Respawn");
    lamp->transform()->SetLocalPosition({1, 2, 3});
    auto light = lamp->AddComponent<Light>();
    light->SetType(LightType::Spot);
    light->SetColor({0.5f, 0.25f, 1, 1});
    light->SetSpotAngle(12.5f);
    auto shade = GameObject::Create("shade");
    shade->transform()->SetParent(lamp->transform());
    shade->transform()->SetLocalRotation(Quaternion::Euler({10, 20, 30}));
    shade->SetHideFlags(HideFlags::NotEditable);
    auto camera = shade->AddComponent<Camera>();
    camera->SetOrthographic(true);
    camera->SetDepth(-2);
    camera->SetEnabled(false);
    auto skin = shade->AddComponent<SkinnedMeshRenderer>();
    // The null in the middle has to keep its slot after loading, since the position of a bone in
    // the list is its index.
    skin->SetBones({lamp->transform(), nullptr, shade->transform()});
    skin->SetRootBone(lamp->transform());
    shade->SetActive(false);
    return lamp;
  }

  fs::path dir_;
  ManualClock clock_;
  Player player_{clock_};
};

// Compares two objects field by field through the registered fields of each component type,
// without descending into children. A failed ASSERT leaves this helper but not the calling test.
void ExpectSameFields(const GameObject& a, const GameObject& b) {
  EXPECT_EQ(a.layer(), b.layer());
  EXPECT_EQ(a.tag(), b.tag());
  EXPECT_EQ(a.activeSelf(), b.activeSelf());
  EXPECT_EQ(a.hideFlags(), b.hideFlags());
  // The sizes have to match first, because the loop uses a's index on b's components.
  ASSERT_EQ(a.components().size(), b.components().size());
  for (size_t i = 0; i < a.components().size(); ++i) {
    ASSERT_EQ(&a.components()[i]->GetType(), &b.components()[i]->GetType());
    for (const auto& f : ComponentFactory::FieldsOf(a.components()[i]->GetType())) {
      FieldValue va = f->get(*a.components()[i]);
      // References in two separate trees point to different objects even when both are right. The
      // test checks them itself against the transforms of the loaded tree.
      if (std::holds_alternative<ObjectRef>(va) || std::holds_alternative<ObjectRefList>(va)) continue;
      EXPECT_TRUE(va == f->get(*b.components()[i])) << a.name() << " " << f->name;
    }
  }
}

TEST_F(PrefabTest, LoadedPrefabMatchesItsSourceAndStaysOutOfTheScene) {
  auto lamp = MakeLamp();
  Write("Prefabs/lamp.prefab", PrefabFormat::Encode(*lamp));
  // Removes the encoded lamp at once, as no frame is stepped here to carry out a deferred destroy.
  // Afterwards the rebuilt lamp is the single "lamp" in the scene.
  EngineObject::DestroyImmediate(lamp);
  lamp = MakeLamp();  // the comparison source, rebuilt alike
  // Counted before the load, so that the checks can tell that the prefab adds no scene objects and
  // a copy adds its own.
  const size_t live = World::Current().gameObjects().size();

  auto prefab = std::dynamic_pointer_cast<GameObject>(Resources::Load("Prefabs/lamp.prefab", core::TypeOf<GameObject>()));
  ASSERT_NE(nullptr, prefab);
  EXPECT_TRUE(prefab->isAsset());
  EXPECT_FALSE(prefab->activeInHierarchy());
  EXPECT_EQ(live, World::Current().gameObjects().size());
  // The prefab is also called "lamp", but a search by name has to return the scene object.
  EXPECT_EQ(lamp, GameObject::Find("lamp"));
  EXPECT_EQ("lamp", prefab->name());
  ExpectSameFields(*lamp, *prefab);
  auto shade = prefab->transform()->GetChild(0)->gameObject();
  ExpectSameFields(*lamp->transform()->GetChild(0)->gameObject(), *shade);
  auto skin = shade->GetComponent<SkinnedMeshRenderer>();
  // The bones have to be the prefab's own transforms. Pointers to the scene's lamp would fail here
  // although the names agree.
  EXPECT_EQ((std::vector<std::shared_ptr<Transform>>{prefab->transform(), nullptr, shade->transform()}), skin->bones());
  EXPECT_EQ(prefab->transform(), skin->rootBone());

  // Copies go into the scene; the prefab stays as it was.
  auto copy = std::dynamic_pointer_cast<GameObject>(EngineObject::Instantiate(prefab, Vector3(0, 9, 0), Quaternion::identity()));
  ASSERT_NE(nullptr, copy);
  EXPECT_FALSE(copy->isAsset());
  EXPECT_TRUE(copy->activeInHierarchy());
  // The position passed to Instantiate replaces the stored (1, 2, 3), which stays unchanged in the
  // prefab.
  EXPECT_EQ(Vector3(0, 9, 0), copy->transform()->position());
  EXPECT_EQ(copy->transform(), copy->transform()->GetChild(0)->GetComponent<SkinnedMeshRenderer>()->rootBone());
  EXPECT_EQ(Vector3(1, 2, 3), prefab->transform()->localPosition());
  // The lamp and its inactive shade make two new objects.
  EXPECT_EQ(live + 2, World::Current().gameObjects().size());
}

// Separates the two kinds of failure: a file that is missing or isn't a prefab gives null, while a
// type that can't be loaded or a path that leaves the Resources folder throws.
TEST_F(PrefabTest, ResourcesLoadByTypeAnswersWhatIsThere) {
  Write("notes.txt", {'h', 'i'});
  EXPECT_EQ(nullptr, Resources::Load("missing.prefab", core::TypeOf<GameObject>()));
  EXPECT_EQ(nullptr, Resources::Load("notes.txt", core::TypeOf<GameObject>()));
  EXPECT_NE(nullptr, std::dynamic_pointer_cast<TextAsset>(Resources::Load("notes.txt", core::TypeOf<TextAsset>())));
  EXPECT_THROW(Resources::Load("notes.txt", core::TypeOf<Camera>()), core::ArgumentError);
  EXPECT_THROW(Resources::Load("../outside", core::TypeOf<GameObject>()), core::ArgumentError);
}

TEST_F(PrefabTest, AReferenceOutsideTheTreeCannotBeStored) {
  auto go = GameObject::Create("filter");
  // The mesh is held by the filter alone and is not part of the object tree. Encoding has to
  // refuse it, as dropping the reference would lose data silently.
  go->AddComponent<MeshFilter>()->SetSharedMesh(std::make_shared<Mesh>("shared"));
  EXPECT_THROW(PrefabFormat::Encode(*go), core::ArgumentError);
}

TEST_F(PrefabTest, DamagedBytesAreFormatErrors) {
  const std::vector<std::uint8_t> good = PrefabFormat::Encode(*MakeLamp());
  // Shows that the undamaged image decodes, so the failures below come from the damage and not
  // from the sample.
  ASSERT_NO_THROW(PrefabFormat::Decode(good, "good"));
  // Every cut is caught by a size check.
  for (size_t n = 0; n < good.size(); ++n)
    EXPECT_THROW(PrefabFormat::Decode(std::span(good).first(n), "cut"), core::FormatError) << n;

  // Overwrites bytes in a copy and leaves the size unchanged, so each case differs from the good
  // image in the patched value alone. The bytes must fit behind the given offset.
  auto patched = [&](size_t at, std::vector<std::uint8_t> bytes) {
    auto b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
  };
  auto withTail = good;
  withTail.push_back(0);
  // Offsets: 8 object count; 12 the root's parent index.
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
      {"magic", patched(0, {'X'})},
      {"version", patched(4, {2})},
      {"no object", patched(8, {0, 0, 0, 0})},
      {"huge object count", patched(8, {0xff, 0xff, 0xff, 0x7f})},
      {"root with a parent", patched(12, {0, 0, 0, 0})},
      {"trailing byte", withTail},
  };
  // The huge count has to be rejected as well, although the buffer could never hold that many
  // objects. The name in each pair labels the failing case.
  for (const auto& [name, bytes] : cases) EXPECT_THROW(PrefabFormat::Decode(bytes, name), core::FormatError) << name;

  // Unknown type and field names: rename them inside the good image.
  auto renamed = [&](const std::string& from, const std::string& to) {
    std::string s(good.begin(), good.end());
    size_t at = s.find(from);
    // This can't be an ASSERT, which needs a function returning void. If the name is absent, the
    // replace below throws out_of_range and ends the test.
    EXPECT_NE(std::string::npos, at) << from;
    s.replace(at, from.size(), to);
    return std::vector<std::uint8_t>(s.begin(), s.end());
  };
  // Each replacement is as long as the original, 17 bytes here and 9 for the field, so the stored
  // lengths and everything behind the name stay valid.
  EXPECT_THROW(PrefabFormat::Decode(renamed("UnityEngine.Light", "UnityEngine.Lamp!"), "type"), core::FormatError);
  EXPECT_THROW(PrefabFormat::Decode(renamed("spotAngle", "spotAngl_"), "field"), core::FormatError);
  // The first match is the root's own Transform. "UnityEngine.Camera" has 18 bytes, so three nuls
  // pad it to 21, and the explicit length keeps them in the string.
  EXPECT_THROW(PrefabFormat::Decode(renamed("UnityEngine.Transform", std::string("UnityEngine.Camera\0\0\0", 21)), "first"),
               core::FormatError);
}

}  // namespace
}  // namespace moon::engine
