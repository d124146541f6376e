/*
 * Checks the bundle format and the bundle object built on top of it. The format tests encode
 * entries to a byte image and decode them again, then damage images byte by byte and look for the
 * reason in the error. The bundle tests load such images from a file or from memory and follow the
 * assets through loading, type checks, unloading and destruction. A bundle is checked as a whole
 * when it is opened, but the content of an entry is decoded only when that asset is asked for, so
 * a damaged entry does not stop the others. The asynchronous loads need a player, whose steps
 * complete the requests.
 */
#include "engine/assets/AssetBundle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "engine/assets/AssetBundleFormat.h"
#include "engine/assets/PrefabFormat.h"
#include "engine/assets/ScriptableObject.h"
#include "engine/assets/TextAsset.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioCodec.h"
#include "engine/render/Texture2D.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Transform.h"
#include "engine/time/ManualClock.h"

namespace moon::engine {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Entry = AssetBundleFormat::Entry;

// Takes the length from the view, so zero bytes survive if the caller passes a std::string with an
// explicit length. A plain literal would end at the first zero.
Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Expects a FormatError whose message contains `part`.
template <class F>
void ExpectFormatError(F&& f, const std::string& part) {
  try {
    f();
    ADD_FAILURE() << "no FormatError; expected one mentioning '" << part << "'";
  } catch (const core::FormatError& e) {
    // Any other exception type is not caught here and fails the test by itself.
    EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
  }
}

std::vector<Entry> SampleEntries() {
  Bytes binary(300);
  // Steps of 7 modulo 256 pass through every byte value within the first 256 entries, so 300 bytes
  // cover them all: index 37 gives 259 - 256 = 3.
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<std::uint8_t>(i * 7);
  // The set holds text, empty data, binary data, and zero bytes in both a name and its data. The
  // lengths 9 and 3 are needed to keep what follows each zero.
  return {{"main.lua.bytes", ToBytes("print('hi')")},
          {"empty.bytes", {}},
          {"ui/panel.lua.bytes", binary},
          {std::string("zero\0name", 9), ToBytes(std::string("a\0b", 3))}};
}

TEST(AssetBundleFormatTest, EncodesTheDocumentedLayout) {
  // Numbers are stored with the low byte first. The image is 12 header bytes, then 2 + 2 + 1 for
  // the name and kind, then 4 + 3 for the data: 24 bytes.
  auto image = AssetBundleFormat::Encode(std::vector<Entry>{{"ab", ToBytes("xyz"), AssetBundleFormat::Kind::Prefab}});
  const Bytes expected = {'M', 'B', 'U', 'N', 2, 0, 0, 0, 1, 0, 0, 0,  // magic, version 2, reserved, count 1
                          2,   0,   'a', 'b', 1,                       // name length 2, name, kind
                          3,   0,   0,   0,   'x', 'y', 'z'};          // data length 3, data
  EXPECT_EQ(image, expected);
  // Without entries only the header is left.
  EXPECT_EQ(AssetBundleFormat::Encode(std::vector<Entry>{}).size(), AssetBundleFormat::kHeaderSize);
}

TEST(AssetBundleFormatTest, VersionOneEntriesAreRawBytes) {
  // Version 1 has no kind byte: the data length follows the name directly, so the same entry is
  // one byte shorter. The decoder has to go by the version, or it would take the length's first
  // byte for a kind.
  const Bytes v1 = {'M', 'B', 'U', 'N', 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 'a', 'b', 3, 0, 0, 0, 'x', 'y', 'z'};
  auto decoded = AssetBundleFormat::Decode(v1, "old");
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_EQ(decoded[0].name, "ab");
  EXPECT_EQ(decoded[0].kind, AssetBundleFormat::Kind::Bytes);
  EXPECT_EQ(decoded[0].bytes, ToBytes("xyz"));
}

TEST(AssetBundleFormatTest, RoundTripKeepsNamesBytesAndOrder) {
  const auto entries = SampleEntries();
  auto decoded = AssetBundleFormat::Decode(AssetBundleFormat::Encode(entries), "sample");
  ASSERT_EQ(decoded.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(decoded[i].name, entries[i].name);
    EXPECT_EQ(decoded[i].bytes, entries[i].bytes);
    EXPECT_EQ(decoded[i].kind, entries[i].kind);
  }
}

TEST(AssetBundleFormatTest, EncodeRejectsEntriesTheFormatCannotHold) {
  // A name length is stored in two bytes, so 65535 is the longest that fits; 65536 would be stored
  // as 0.
  EXPECT_THROW(AssetBundleFormat::Encode(std::vector<Entry>{{"", {}}}), core::ArgumentError);
  EXPECT_THROW(AssetBundleFormat::Encode(std::vector<Entry>{{std::string(65536, 'n'), {}}}), core::ArgumentError);
  EXPECT_NO_THROW(AssetBundleFormat::Encode(std::vector<Entry>{{std::string(65535, 'n'), {}}}));
  EXPECT_THROW(AssetBundleFormat::Encode(std::vector<Entry>{{"a", {}}, {"a", {}}}), core::ArgumentError);
  // The cast builds a kind that the format does not know, which must be refused on writing as well
  // as on reading.
  EXPECT_THROW(AssetBundleFormat::Encode(std::vector<Entry>{{"a", {}, static_cast<AssetBundleFormat::Kind>(5)}}),
               core::ArgumentError);
}

TEST(AssetBundleFormatTest, EveryTruncationIsRejected) {
  const auto image = AssetBundleFormat::Encode(SampleEntries());
  // Each shorter prefix must fail cleanly (run under ASan: no read past the end).
  for (std::size_t length = 0; length < image.size(); ++length) {
    std::span<const std::uint8_t> prefix(image.data(), length);
    // A cut exactly between two entries fails too, because the header still promises four of them.
    EXPECT_THROW(AssetBundleFormat::Decode(prefix, "cut"), core::FormatError) << "length " << length;
  }
  const auto one = AssetBundleFormat::Encode(std::vector<Entry>{SampleEntries()[0]});
  // The message names the bundle, the entry's index and its name, which is enough to find the bad
  // asset from a log.
  ExpectFormatError([&] { AssetBundleFormat::Decode(std::span(one.data(), one.size() - 1), "cut.bundle"); },
                    "asset bundle 'cut.bundle': truncated entry 0 ('main.lua.bytes') data");
}

TEST(AssetBundleFormatTest, MalformedImagesAreRejectedWithTheReason) {
  const auto good = AssetBundleFormat::Encode(std::vector<Entry>{{"a", ToBytes("1")}, {"b", ToBytes("2")}});
  // Copies the good image and changes one byte. Entry 0 has its name length at 12, its name at 14,
  // its kind at 15 and its data length at 16; it ends at 20, which puts the name of entry 1 at 23.
  auto patched = [&](std::size_t offset, std::uint8_t value) {
    Bytes image = good;
    image[offset] = value;
    return image;
  };
  struct Case {
    Bytes image;
    std::string reason;
  } cases[] = {
      {patched(0, 'X'), "bad magic"},
      {patched(4, 3), "unsupported version 3"},
      {patched(6, 1), "reserved header field"},
      {patched(8, 3), "entry count 3 does not fit"},
      {patched(11, 0x7F), "does not fit"},  // a huge count is refused before any allocation
      {patched(12, 0), "entry 0 has an empty name"},
      {patched(23, 'a'), "duplicate entry name 'a'"},
      {patched(15, 7), "entry 0 ('a') has unknown kind 7"},
      {patched(16, 0xFF), "truncated entry 0 ('a') data"},  // data length past the end
  };
  // The image has 18 bytes after the header. Three entries need at least 3 × (2 + 1 + 4) = 21, so
  // a count of 3 cannot fit. Setting byte 11, the count's highest, to 0x7F makes the count
  // 2130706434.
  for (const auto& c : cases) ExpectFormatError([&] { AssetBundleFormat::Decode(c.image, "m"); }, c.reason);

  // One byte too many is an error as well, so an image has to be used up exactly.
  Bytes trailing = good;
  trailing.push_back(0);
  ExpectFormatError([&] { AssetBundleFormat::Decode(trailing, "m"); }, "1 unexpected bytes after the last entry");
}

class AssetBundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number separates test processes and the counter separates tests within one
    // process, so no two tests share a folder.
    static std::atomic<int> counter{0};
    std::random_device random;
    dir_ = fs::temp_directory_path() /
           ("moon-assetbundle-" + std::to_string(random()) + "-" + std::to_string(counter++));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // With an error code remove_all does not throw, so a folder that cannot be deleted does not
    // fail the test.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::string WriteFile(const std::string& name, const Bytes& bytes) {
    auto path = (dir_ / name).string();
    // The unnamed stream closes at the end of the statement, so the file is complete before its
    // path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  fs::path dir_;
};

TEST_F(AssetBundleTest, LoadsEveryEntryOfAFileAsATextAsset) {
  const auto entries = SampleEntries();
  auto bundle = AssetBundle::LoadFromFile(WriteFile("scripts.bundle", AssetBundleFormat::Encode(entries)));
  // The name is the file name without its folder.
  EXPECT_EQ(bundle->name(), "scripts.bundle");
  EXPECT_FALSE(bundle->IsNullEquivalent());

  for (const auto& entry : entries) {
    auto asset = bundle->LoadTextAsset(entry.name);
    ASSERT_NE(asset, nullptr) << entry.name;
    EXPECT_EQ(asset->name(), entry.name);
    EXPECT_EQ(asset->bytes(), entry.bytes);
    EXPECT_EQ(asset->text(), std::string(entry.bytes.begin(), entry.bytes.end()));
  }
  // Holding this pointer keeps the asset alive, which is what makes the next load return the same
  // object.
  auto main = bundle->LoadTextAsset("main.lua.bytes");
  EXPECT_EQ(bundle->LoadAsset("main.lua.bytes"), main);  // a live asset is loaded once
  EXPECT_EQ(bundle->LoadTextAsset("Main.lua.bytes"), nullptr);  // names match exactly
  EXPECT_EQ(bundle->LoadAsset("missing"), nullptr);
}

TEST_F(AssetBundleTest, FileErrorsAreClear) {
  EXPECT_THROW(AssetBundle::LoadFromFile((dir_ / "absent.bundle").string()), core::IoError);
  // These 14 bytes are longer than the 12-byte header, so the check gets as far as the magic. The
  // two bytes below are too short for that and are reported as a truncated header.
  auto path = WriteFile("text.bundle", ToBytes("just some text"));
  ExpectFormatError([&] { AssetBundle::LoadFromFile(path); }, "asset bundle '" + path + "': not an asset bundle");
  ExpectFormatError([&] { AssetBundle::LoadFromMemory(Bytes{'M', 'B'}, "mem"); }, "truncated header");
}

TEST_F(AssetBundleTest, UnloadKeepingLoadedObjects) {
  auto bundle = AssetBundle::LoadFromMemory(AssetBundleFormat::Encode(SampleEntries()), "mem");
  auto kept = bundle->LoadTextAsset("main.lua.bytes");
  // With false only the bundle is destroyed; the asset and its text can still be used.
  bundle->Unload(false);
  EXPECT_TRUE(bundle->IsNullEquivalent());
  EXPECT_THROW(bundle->LoadTextAsset("main.lua.bytes"), core::NullReferenceError);
  EXPECT_FALSE(kept->IsNullEquivalent());
  EXPECT_EQ(kept->text(), "print('hi')");
  bundle->Unload(true);  // already unloaded: nothing more happens
  // The first Unload gave up the bundle's hold on its assets, so a later call with true must not
  // destroy them.
  EXPECT_FALSE(kept->IsNullEquivalent());
}

TEST_F(AssetBundleTest, UnloadWithLoadedObjectsDestroysThem) {
  auto bundle = AssetBundle::LoadFromMemory(AssetBundleFormat::Encode(SampleEntries()), "mem");
  auto asset = bundle->LoadTextAsset("main.lua.bytes");
  // The returned pointer is the only owner and goes away at the end of the statement. Had the
  // bundle kept its own, the weak pointer would not expire.
  std::weak_ptr<TextAsset> dropped = bundle->LoadTextAsset("empty.bytes");
  EXPECT_TRUE(dropped.expired());  // the bundle does not keep assets alive
  bundle->Unload(true);
  EXPECT_TRUE(bundle->IsNullEquivalent());
  // The test still owns the C++ object, so it can be asked, but the engine object behind it is
  // destroyed and reading its data throws.
  EXPECT_TRUE(asset->IsNullEquivalent());
  EXPECT_THROW(asset->bytes(), core::NullReferenceError);
}

TEST_F(AssetBundleTest, DestroyedAssetIsLoadedAfresh) {
  auto bundle = AssetBundle::LoadFromMemory(AssetBundleFormat::Encode(SampleEntries()), "mem");
  auto first = bundle->LoadTextAsset("main.lua.bytes");
  // The destroyed object stays in memory because first still points to it. The bundle therefore
  // has to check whether a remembered asset was destroyed, not just whether its memory was
  // released.
  EngineObject::DestroyImmediate(first);
  auto second = bundle->LoadTextAsset("main.lua.bytes");
  EXPECT_NE(second, first);
  EXPECT_EQ(second->text(), "print('hi')");
}

// A small data asset with one text field. The field is stored only through the getter and setter
// that MixedBundle registers.
class Note final : public ScriptableObject {
  MOON_OBJECT(Note)

 public:
  std::string text;
};
MOON_DEFINE_TYPE(Note, "Tests", ScriptableObject, Sealed)

// One asset of each kind: raw bytes, a prefab and a data asset.
Bytes MixedBundle() {
  // This has to come before the note is encoded. It runs each time a bundle is built, so
  // registering the same type again must be accepted.
  ScriptableObject::Register<Note>(
      {Field<Note>("text", [](const Note& n) { return n.text; }, [](Note& n, const std::string& v) { n.text = v; })});
  auto prefab = GameObject::CreateAsset("Beacon");
  // A position other than zero and a child let the tests see that both the transform and the
  // hierarchy survive the round trip.
  prefab->transform()->SetLocalPosition({0, 3, 0});
  auto child = GameObject::CreateAsset("Lamp");
  child->transform()->SetParent(prefab->transform(), false);
  Note note;
  note.text = "remember";
  // The last entry is valid as a bundle entry but is not a complete prefab, so the bundle opens
  // and only loading that asset fails.
  return AssetBundleFormat::Encode(std::vector<Entry>{
      {"Beacon", PrefabFormat::Encode(*prefab), AssetBundleFormat::Kind::Prefab},
      {"Note", ScriptableObject::Encode(note), AssetBundleFormat::Kind::Data},
      {"readme", ToBytes("hello"), AssetBundleFormat::Kind::Bytes},
      {"Broken", ToBytes("MPFB"), AssetBundleFormat::Kind::Prefab},
  });
}

TEST_F(AssetBundleTest, EachKindLoadsAsItsType) {
  auto bundle = AssetBundle::LoadFromMemory(MixedBundle(), "mixed");
  // The names come back sorted with capitals first, not in the order they were written, where
  // Broken was last.
  EXPECT_EQ(bundle->GetAllAssetNames(), (std::vector<std::string>{"Beacon", "Broken", "Note", "readme"}));
  auto beacon = std::dynamic_pointer_cast<GameObject>(bundle->LoadAsset("Beacon"));
  ASSERT_NE(beacon, nullptr);
  EXPECT_EQ(beacon->transform()->localPosition(), Vector3(0, 3, 0));
  EXPECT_EQ(beacon->transform()->childCount(), 1);
  EXPECT_EQ(bundle->LoadAsset("Beacon"), beacon);
  // Asking for the base type is enough; the object that comes back is still a Note.
  auto note = std::dynamic_pointer_cast<Note>(bundle->LoadAsset("Note", core::TypeOf<ScriptableObject>()));
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->text, "remember");
  EXPECT_EQ(std::dynamic_pointer_cast<TextAsset>(bundle->LoadAsset("readme"))->text(), "hello");

  // A type that does not match gives null, as a missing name does. Damaged data throws instead.
  EXPECT_EQ(bundle->LoadAsset("readme", core::TypeOf<GameObject>()), nullptr) << "not of the asked type";
  EXPECT_EQ(bundle->LoadTextAsset("Beacon"), nullptr) << "a prefab is no text asset";
  EXPECT_THROW(bundle->LoadAsset("Broken"), core::FormatError);
  // One damaged entry makes the whole call fail rather than leaving that asset out.
  EXPECT_THROW(bundle->LoadAllAssets(), core::FormatError);

  bundle->Unload(true);
  EXPECT_TRUE(beacon->IsNullEquivalent());
  EXPECT_TRUE(note->IsNullEquivalent());
}

TEST_F(AssetBundleTest, ImagesAndSoundsLoadAsTexturesAndClips) {
  // Two different pixels would show a swapped order. Their channels are 0 or 1, which eight bits
  // hold exactly, so the colours can be compared without a tolerance.
  Texture2D source(2, 1);
  source.SetPixel(0, 0, Color(1, 0, 0, 1));
  source.SetPixel(1, 0, Color(0, 0, 1, 1));
  auto bundle = AssetBundle::LoadFromMemory(
      AssetBundleFormat::Encode(std::vector<Entry>{
          {"icon", source.EncodeToPNG(), AssetBundleFormat::Kind::Texture},
          {"click", AudioCodec::EncodeWav(std::vector<float>{0, 0.5f, -0.5f, 1}, 1, 22050),
           AssetBundleFormat::Kind::Audio},
          {"noImage", ToBytes("not a png"), AssetBundleFormat::Kind::Texture},
          {"noSound", ToBytes("RIFF"), AssetBundleFormat::Kind::Audio},
      }),
      "media");
  auto icon = std::dynamic_pointer_cast<Texture2D>(bundle->LoadAsset("icon"));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->name(), "icon");
  EXPECT_EQ(icon->width(), 2);
  EXPECT_EQ(icon->height(), 1);
  EXPECT_EQ(icon->GetPixel(0, 0), Color(1, 0, 0, 1));
  EXPECT_EQ(icon->GetPixel(1, 0), Color(0, 0, 1, 1));

  auto click = std::dynamic_pointer_cast<AudioClip>(bundle->LoadAsset("click", core::TypeOf<AudioClip>()));
  ASSERT_NE(click, nullptr);
  EXPECT_EQ(click->name(), "click");
  // Four values on one channel give four samples.
  EXPECT_EQ(click->samples(), 4);
  EXPECT_EQ(click->frequency(), 22050);
  std::vector<float> data(4);
  ASSERT_TRUE(click->GetData(data, 0));
  EXPECT_FLOAT_EQ(data[1], 0.5f);
  EXPECT_FLOAT_EQ(data[2], -0.5f);

  // Like the broken prefab, bad media data passes when the bundle is opened and throws when the
  // asset is loaded.
  EXPECT_THROW(bundle->LoadAsset("noImage"), core::FormatError);
  EXPECT_THROW(bundle->LoadAsset("noSound"), core::FormatError);
  EXPECT_EQ(bundle->LoadTextAsset("icon"), nullptr) << "an image is no text asset";
}

TEST_F(AssetBundleTest, AsynchronousLoadsFinishOnALaterFrame) {
  ManualClock clock;
  Player player(clock);
  player.Step();
  auto create = AssetBundle::LoadFromFileAsync(WriteFile("mixed.bundle", MixedBundle()));
  // Bad data does not throw from this call; it shows up in the finished request.
  auto failed = AssetBundle::LoadFromMemoryAsync(ToBytes("no bundle"), "junk");
  EXPECT_FALSE(create->isDone());
  EXPECT_FALSE(failed->isDone());
  player.Step();
  EXPECT_TRUE(create->isDone());
  ASSERT_NE(create->assetBundle(), nullptr);
  EXPECT_EQ(create->assetBundle()->name(), "mixed.bundle");
  EXPECT_TRUE(failed->isDone());
  EXPECT_EQ(failed->assetBundle(), nullptr) << "a failure is a done request without a bundle";

  auto bundle = create->assetBundle();
  auto one = bundle->LoadAssetAsync("Beacon");
  auto missing = bundle->LoadAssetAsync("absent");
  auto wrongType = bundle->LoadAssetAsync("readme", core::TypeOf<GameObject>());
  auto broken = bundle->LoadAssetAsync("Broken");
  EXPECT_FALSE(one->isDone());
  player.Step();
  // One step completes all four requests, the failed ones included, so code that waits for isDone
  // does not hang on an error.
  for (const auto& request : {one, missing, wrongType, broken}) EXPECT_TRUE(request->isDone());
  EXPECT_EQ(one->asset()->name(), "Beacon");
  EXPECT_EQ(missing->asset(), nullptr);
  EXPECT_EQ(wrongType->asset(), nullptr);
  EXPECT_EQ(broken->asset(), nullptr) << "a damaged asset is logged, not thrown into the frame";

  // Asking for the result finishes the load at once.
  auto now = bundle->LoadAssetAsync("Note");
  EXPECT_NE(now->asset(), nullptr);
  // No frame has passed since the request was made; it is done only because asset() was called
  // first.
  EXPECT_TRUE(now->isDone());
  // The request holds its bundle: unloading first leaves it without an asset.
  auto late = bundle->LoadAssetAsync("readme");
  // Unloading before the step takes the bundle away under a waiting request, which must still
  // finish, with null.
  bundle->Unload(false);
  player.Step();
  EXPECT_TRUE(late->isDone());
  EXPECT_EQ(late->asset(), nullptr);
  // Starting a load on an unloaded bundle throws at once instead of returning a request that fails
  // later.
  EXPECT_THROW(bundle->LoadAllAssetsAsync(), core::NullReferenceError);
}

}  // namespace
}  // namespace moon::engine
