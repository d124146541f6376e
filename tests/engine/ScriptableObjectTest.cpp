// Data assets: a type registered once with its fields is made by name,
// stored and read back field by field, refused when damaged, and loaded
// from the Resources folder by type.
#include "engine/assets/ScriptableObject.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "engine/assets/Resources.h"
#include "engine/runtime/Application.h"
#include "engine/scene/GameObject.h"

namespace moon::engine {
namespace {

namespace fs = std::filesystem;

// Its five fields cover an int, a float, a string, a colour and an object reference. It isn't
// final, so BossSettings can show how inherited fields are stored.
class Settings : public ScriptableObject {
  MOON_OBJECT(Settings)

 public:
  int level = 0;
  float speed = 0;
  std::string title;
  Color tint;
  // Stays null in Sample(), because Encode throws once it points at another object.
  std::shared_ptr<EngineObject> link;
};

class BossSettings final : public Settings {
  MOON_OBJECT(BossSettings)

 public:
  bool enraged = false;
};

// Has type information but is never passed to Register. That makes it both a type CreateInstance
// must refuse and a type Resources::Load can be asked for in vain.
class Unregistered final : public ScriptableObject {
  MOON_OBJECT(Unregistered)
};

MOON_DEFINE_TYPE(Settings, "Tests", ScriptableObject)
MOON_DEFINE_TYPE(BossSettings, "Tests", Settings, Sealed)
MOON_DEFINE_TYPE(Unregistered, "Tests", ScriptableObject, Sealed)

void RegisterTypes() {
  // This runs again each time a test calls RegisterTypes or Sample in the same process, so
  // registering a type a second time with the same fields has to be accepted.
  ScriptableObject::Register<Settings>({
      Field<Settings>("level", [](const Settings& s) { return s.level; }, [](Settings& s, int v) { s.level = v; }),
      Field<Settings>("speed", [](const Settings& s) { return s.speed; }, [](Settings& s, float v) { s.speed = v; }),
      Field<Settings>("title", [](const Settings& s) { return s.title; },
                      [](Settings& s, const std::string& v) { s.title = v; }),
      Field<Settings>("tint", [](const Settings& s) { return s.tint; }, [](Settings& s, const Color& v) { s.tint = v; }),
      Field<Settings>("link", [](const Settings& s) { return s.link; },
                      [](Settings& s, std::shared_ptr<EngineObject> v) { s.link = std::move(v); }),
  });
  // Only the derived type's own field is listed. The five from Settings come from its own
  // registration, and repeating one of their names here is an error.
  ScriptableObject::Register<BossSettings>({Field<BossSettings>(
      "enraged", [](const BossSettings& s) { return s.enraged; }, [](BossSettings& s, bool v) { s.enraged = v; })});
}

// Every field set here differs from its default, so a field lost between Encode and Decode shows
// up as a mismatch. The link is left null so that the asset can be encoded.
std::shared_ptr<BossSettings> Sample() {
  RegisterTypes();
  auto boss = std::dynamic_pointer_cast<BossSettings>(ScriptableObject::CreateInstance("BossSettings"));
  boss->SetName("boss");
  boss->level = -7;
  boss->speed = 2.5f;
  boss->title = "Warden";
  boss->tint = Color(0.25f, 0.5f, 0.75f, 1.0f);
  boss->enraged = true;
  return boss;
}

TEST(ScriptableObjectTest, ARegisteredTypeIsMadeByNameAndStoredFieldByField) {
  auto boss = Sample();
  ASSERT_NE(boss, nullptr);
  // The name qualified by its namespace finds the same type as the short name, and Name() gives
  // back the short one.
  EXPECT_EQ(ScriptableObject::CreateInstance("Tests.BossSettings")->GetType().Name(), "BossSettings");
  auto read = std::dynamic_pointer_cast<BossSettings>(ScriptableObject::Decode(ScriptableObject::Encode(*boss), "b"));
  ASSERT_NE(read, nullptr);
  EXPECT_NE(read, boss);
  // The name travels in the stored bytes: the "b" handed to Decode does not replace it.
  EXPECT_EQ(read->name(), "boss");
  EXPECT_EQ(read->level, -7);
  EXPECT_EQ(read->speed, 2.5f);
  EXPECT_EQ(read->title, "Warden");
  EXPECT_EQ(read->tint, boss->tint);
  EXPECT_TRUE(read->enraged) << "the derived type's own field follows its base's";
  // Base fields come first in the list, so the front is "level" and not "enraged".
  EXPECT_EQ(ScriptableObject::FieldsOf(core::TypeOf<BossSettings>()).front()->name, "level");
}

TEST(ScriptableObjectTest, WhatCannotBeMadeOrStoredIsRefused) {
  RegisterTypes();
  EXPECT_THROW(ScriptableObject::CreateInstance("Unregistered"), core::ArgumentError);
  EXPECT_THROW(ScriptableObject::Register(core::TypeOf<TextAsset>(), [] { return std::shared_ptr<ScriptableObject>(); }, {}),
               core::ArgumentError);
  // BossSettings already has a valid registration at this point. The clash is with "level", which
  // it inherits from Settings.
  EXPECT_THROW(ScriptableObject::Register<BossSettings>({Field<BossSettings>(
                   "level", [](const BossSettings& s) { return s.level; }, [](BossSettings& s, int v) { s.level = v; })}),
               core::ArgumentError)
      << "a name its base uses";
  auto boss = Sample();
  // The same sample encodes without error while its link is null, so the reference alone causes
  // the throw.
  boss->link = ScriptableObject::CreateInstance("Settings");
  EXPECT_THROW(ScriptableObject::Encode(*boss), core::ArgumentError) << "a data asset stands alone";
}

TEST(ScriptableObjectTest, DamagedStoredFormsAreFormatErrors) {
  const auto bytes = ScriptableObject::Encode(*Sample());
  // Tries every proper prefix, from no bytes at all to one byte short. With the extra byte tried
  // below, this pins down that Decode must use up its input exactly.
  for (std::size_t length = 0; length < bytes.size(); ++length)
    EXPECT_THROW(ScriptableObject::Decode(std::span(bytes.data(), length), "cut"), core::FormatError) << length;
  auto withTail = bytes;
  withTail.push_back(0);
  EXPECT_THROW(ScriptableObject::Decode(withTail, "tail"), core::FormatError);

  // The type name starts after the 8-byte header and its length.
  auto unknownType = bytes;
  // Eight header bytes and a four-byte length put the first letter of the type name at offset 12,
  // so the name no longer matches a registered type.
  unknownType[12] = 'X';
  EXPECT_THROW(ScriptableObject::Decode(unknownType, "type"), core::FormatError);
  const std::string text(bytes.begin(), bytes.end());
  // Works on a fresh copy each time, so damage does not add up between checks. The offset counts
  // from the marker's first occurrence, and the marker has to occur in the stored bytes.
  auto patchedAt = [&](const std::string& marker, std::size_t offset, std::uint8_t value) {
    auto copy = bytes;
    copy[text.find(marker) + offset] = value;
    return copy;
  };
  EXPECT_THROW(ScriptableObject::Decode(patchedAt("level", 0, 'x'), "field"), core::FormatError) << "no such field";
  // "level" has five letters, so offset 5 is the byte right after the name, which holds the
  // field's kind.
  EXPECT_THROW(ScriptableObject::Decode(patchedAt("level", 5, 2), "kind"), core::FormatError) << "int stored as float";
  // "link" has only four letters, so offset 5 skips the kind byte and lands on the first byte of
  // the value.
  EXPECT_THROW(ScriptableObject::Decode(patchedAt("link", 5, 0), "ref"), core::FormatError) << "a reference kept";
}

class ScriptableObjectResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders.
    // The removal that follows clears what an earlier run with the same id left behind.
    dir_ = fs::temp_directory_path() / ("moon-data-asset-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    const std::string arg = "--data-path=" + (dir_ / "data").string();
    const char* argv[] = {"game", arg.c_str()};
    Application::Configure(2, argv);
    fs::create_directories(dir_ / "data/Resources");
    const auto bytes = ScriptableObject::Encode(*Sample());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a test loads it.
    std::ofstream(dir_ / "data/Resources/boss.asset", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void TearDown() override {
    // Configuring with no arguments drops the data path, so later tests in this process do not
    // look in the folder being deleted.
    Application::Configure(0, nullptr);
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(ScriptableObjectResourcesTest, ResourcesLoadADataAssetByItsTypeOrABase) {
  // The file holds a BossSettings, and each type here is that type or one of its bases. The cast
  // checks that the stored type is built whichever of them is asked for.
  for (const core::TypeInfo* type : {&core::TypeOf<BossSettings>(), &core::TypeOf<Settings>(),
                                     &core::TypeOf<ScriptableObject>(), &core::TypeOf<EngineObject>()}) {
    auto loaded = std::dynamic_pointer_cast<BossSettings>(Resources::Load("boss.asset", *type));
    ASSERT_NE(loaded, nullptr) << type->FullName();
    EXPECT_EQ(loaded->title, "Warden");
  }
  // A type that does not fit gives null, not an exception.
  EXPECT_EQ(Resources::Load("boss.asset", core::TypeOf<Unregistered>()), nullptr) << "another data asset type";
  EXPECT_EQ(Resources::Load("boss.asset", core::TypeOf<GameObject>()), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<TextAsset>(Resources::Load("boss.asset", core::TypeOf<TextAsset>())), nullptr);
}

}  // namespace
}  // namespace moon::engine
