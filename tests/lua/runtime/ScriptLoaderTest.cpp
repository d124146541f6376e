/*
 * Checks how a script name becomes a file path or a bundle asset, how its bytes are read, and how
 * the shared loader instance is set, replaced and disposed. The file and bundle tests write real
 * scripts and encoded bundles into a throwaway folder, give a loader search paths or bundle keys,
 * and compare the paths, bytes or error text that come back. Creating a loader also makes it the
 * shared instance, so the fixture empties that slot around each test. What Dispose does depends on
 * which loader holds the slot at that moment, so the order of Create, SetInstance and Dispose
 * matters in the last tests.
 */
#include "lua/runtime/ScriptLoader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/AssetBundleFormat.h"
#include "lua/runtime/LuaOptions.h"

namespace moon::lua {
namespace {

namespace fs = std::filesystem;
using Bytes = ScriptLoader::Bytes;

// Copies by the length of the view rather than up to a terminator, so zero bytes inside the text
// are kept.
Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A unique folder under the system temp folder, removed with everything in it.
class TempFolder {
 public:
  // The counter separates folders made within one process, and the random number separates test
  // processes running at the same time.
  TempFolder() {
    static std::atomic<int> counter{0};
    std::random_device random;
    root_ = fs::temp_directory_path() /
            ("moon-scriptloader-" + std::to_string(random()) + "-" + std::to_string(counter++));
    fs::create_directories(root_);
  }
  // The overload with an error code is used because an exception leaving a destructor would end
  // the whole test run; a folder that cannot be removed is simply left behind.
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  const fs::path& root() const { return root_; }
  std::string Path(const std::string& relative) const { return (root_ / relative).string(); }

  // Creates missing parent folders, so tests can name nested paths directly. Binary mode keeps
  // "\r\n" and other bytes exact on every platform, and the temporary stream is closed at the end
  // of its statement, so the file is complete when the method returns.
  void Write(const std::string& relative, std::string_view content) const {
    fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
  }

  // Goes through a real file: the entries are encoded, written as raw bytes and loaded back. The
  // file name only has to be unique within the folder, since the loader knows a bundle by the key
  // passed to AddBundle.
  std::shared_ptr<engine::AssetBundle> Bundle(const std::string& file,
                                               const std::vector<engine::AssetBundleFormat::Entry>& entries) const {
    auto image = engine::AssetBundleFormat::Encode(entries);
    Write(file, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
    return engine::AssetBundle::LoadFromFile(Path(file));
  }

 private:
  fs::path root_;
};

class ScriptLoaderTest : public ::testing::Test {
 protected:
  // Cleared before the test in case an earlier one left a loader in the slot, and after it so that
  // this test's loader is not kept alive for the next.
  void SetUp() override { ScriptLoader::SetInstance(nullptr); }
  void TearDown() override { ScriptLoader::SetInstance(nullptr); }

  TempFolder temp;
};

std::string Prefix() { return std::string(ScriptLoader::kPackagePathPrefix); }

TEST_F(ScriptLoaderTest, SearchPathsKeepPriorityOrderAndNoDuplicates) {
  auto loader = ScriptLoader::Create();
  const std::string a = temp.Path("a/?.lua"), b = temp.Path("b/?.lua"), c = temp.Path("c/?.lua");
  // The flag chooses the end of the list: false appends and true puts the path in front. Adding a,
  // b and then c in front therefore gives c, a, b.
  EXPECT_TRUE(loader->AddSearchPath(a, false));
  EXPECT_TRUE(loader->AddSearchPath(b, false));
  EXPECT_TRUE(loader->AddSearchPath(c, true));
  // A path already in the list is refused whichever end is asked for, and it keeps its place: a
  // does not move to the front, nor c to the back.
  EXPECT_FALSE(loader->AddSearchPath(a, true));
  EXPECT_FALSE(loader->AddSearchPath(c, false));
  EXPECT_EQ(loader->GetPackagePath(), Prefix() + c + ";" + a + ";" + b + ";");

  // The same script in every folder: the front one wins, then the others in
  // the order they were added.
  for (const char* dir : {"a", "b", "c"}) temp.Write(std::string(dir) + "/m.lua", dir);
  EXPECT_EQ(loader->FindFile("m"), temp.Path("c/m.lua"));
  fs::remove(temp.Path("c/m.lua"));
  EXPECT_EQ(loader->FindFile("m"), temp.Path("a/m.lua"));
  fs::remove(temp.Path("a/m.lua"));
  EXPECT_EQ(loader->FindFile("m"), temp.Path("b/m.lua"));

  // b/m.lua still exists on disk, but the copies under c and a were deleted above. Once b's path
  // is gone no listed folder has the script, so the lookup is a miss.
  EXPECT_TRUE(loader->RemoveSearchPath(b));
  EXPECT_FALSE(loader->RemoveSearchPath(b));
  EXPECT_EQ(loader->GetPackagePath(), Prefix() + c + ";" + a + ";");
  EXPECT_EQ(loader->FindFile("m"), std::nullopt);
}

TEST_F(ScriptLoaderTest, FindFileRules) {
  auto loader = ScriptLoader::Create();
  loader->AddSearchPath(temp.Path("scripts/?.lua"), false);
  loader->AddSearchPath(temp.Path("twice/?/?.lua"), false);
  temp.Write("scripts/m.lua", "m");
  temp.Write("scripts/ui/main/login.lua", "login");
  temp.Write("scripts/m.LUA.lua", "upper");
  temp.Write("twice/x/x.lua", "x");
  // A directory whose name matches the pattern exactly, so a bare existence test would wrongly
  // accept it.
  fs::create_directories(temp.Path("scripts/folder.lua"));

  // Nothing is ever created under this path, so getting it back shows that rooted names are not
  // looked up on disk.
  const std::string rooted = temp.Path("nowhere/r");
  // The expected value has three distinct outcomes: a path, an empty string for an empty name, and
  // nullopt for a miss.
  struct Case {
    std::string name;
    std::optional<std::string> expected;
  } cases[] = {
      {"m", temp.Path("scripts/m.lua")},
      {"m.lua", temp.Path("scripts/m.lua")},  // the suffix is optional
      {"ui/main/login", temp.Path("scripts/ui/main/login.lua")},
      {"ui/main/login.lua", temp.Path("scripts/ui/main/login.lua")},
      {"m.LUA", temp.Path("scripts/m.LUA.lua")},  // ordinal: ".LUA" is not the suffix
      {"x", temp.Path("twice/x/x.lua")},          // every placeholder is replaced
      {"missing", std::nullopt},
      {"folder", std::nullopt},  // a folder is not a script file
      {"", std::string()},       // empty stays empty, unlike a miss
      {rooted, rooted + ".lua"},  // rooted: suffix added, no existence test
      {rooted + ".lua", rooted + ".lua"},
  };
  for (const auto& c : cases) EXPECT_EQ(loader->FindFile(c.name), c.expected) << "name: '" << c.name << "'";
}

TEST_F(ScriptLoaderTest, ReadFileReturnsExactBytesOrNothing) {
  auto loader = ScriptLoader::Create();
  loader->AddSearchPath(temp.Path("s/?.lua"), false);
  // The length is given because the literal has a zero as its second byte; without it the string
  // would stop after "a". The six bytes are a, zero, b, \r, \n and 0xff.
  const std::string withZeros("a\0b\r\n\xff", 6);
  temp.Write("s/m.lua", withZeros);
  temp.Write("s/empty.lua", "");
  temp.Write("elsewhere/abs.lua", "abs");

  EXPECT_EQ(loader->ReadFile("m"), ToBytes(withZeros));
  EXPECT_EQ(loader->ReadFile("m.lua"), ToBytes(withZeros));
  EXPECT_EQ(loader->ReadFile("empty"), Bytes());  // present but empty is not missing
  EXPECT_EQ(loader->ReadFile("missing"), std::nullopt);
  // FindFile answers an empty name with an empty string, yet reading it is a miss and not an
  // error.
  EXPECT_EQ(loader->ReadFile(""), std::nullopt);
  EXPECT_EQ(loader->ReadFile(temp.Path("elsewhere/abs")), ToBytes("abs"));
  // FindFile returns a rooted path without testing it, so the missing file only shows up in
  // ReadFile, which still reports nullopt instead of throwing.
  EXPECT_EQ(loader->ReadFile(temp.Path("elsewhere/none")), std::nullopt);
}

TEST_F(ScriptLoaderTest, ReadErrorOfAnExistingFilePropagates) {
  // /proc/self/mem exists but reading its first page fails, whoever runs the
  // test (a permission-based setup would not fail for root).
  if (!fs::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc";
  auto loader = ScriptLoader::Create();
  // The pattern has no suffix, so "mem" becomes exactly /proc/self/mem. A missing file gives
  // nullopt, but a file that is there and cannot be read must throw, or a broken script would look
  // like an absent one.
  loader->AddSearchPath("/proc/self/?", false);
  EXPECT_THROW(loader->ReadFile("mem"), core::IoError);
}

TEST_F(ScriptLoaderTest, BundleModeLooksUpKeyOfLowerCasedDirectoryAndAssetWithBothSuffixes) {
  auto loader = ScriptLoader::Create();
  loader->SetBundleMode(true);
  // A file on a search path is not consulted in bundle mode.
  loader->AddSearchPath(temp.Path("s/?.lua"), false);
  temp.Write("s/top.lua", "from file");

  // The key is "lua" followed by the lower-cased directory parts, each joined with "_"; the asset
  // is the last part plus ".lua.bytes". For "/slash" there is no directory part, so the key stays
  // "lua" and the slash remains in the asset name.
  loader->AddBundle("lua", temp.Bundle("root.bundle", {{"top.lua.bytes", ToBytes("top")},
                                                       {"/slash.lua.bytes", ToBytes("slash")}}));
  loader->AddBundle("lua_battle_ui", temp.Bundle("battle.bundle", {{"Panel.lua.bytes", ToBytes("panel")}}));
  loader->AddBundle("lua_ui_main", temp.Bundle("ui.bundle", {{"login.lua.bytes", ToBytes("login")}}));

  struct Case {
    std::string name;
    std::optional<std::string> expected;
  } cases[] = {
      {"top", "top"},
      {"top.lua", "top"},
      {"Battle/UI/Panel", "panel"},  // key lua_battle_ui, asset Panel.lua.bytes
      {"battle/ui/Panel.lua", "panel"},
      {"Battle/UI/panel", std::nullopt},  // only the directory is lower-cased
      {"ui/main/login", "login"},
      {"/slash", "slash"},  // a '/' at the start is no directory: the bare prefix key
      {"ui/login", std::nullopt},  // no bundle lua_ui
      {"ui/main/missing", std::nullopt},
  };
  // In bundle mode ReadFile must agree with ReadFromBundle for each name, misses included. "top"
  // also exists as a file with other content, so an answer of "from file" would show up here.
  for (const auto& c : cases) {
    auto expected = c.expected ? std::optional<Bytes>(ToBytes(*c.expected)) : std::nullopt;
    EXPECT_EQ(loader->ReadFile(c.name), expected) << "name: '" << c.name << "'";
    EXPECT_EQ(loader->ReadFromBundle(c.name), expected) << "name: '" << c.name << "'";
  }
  // Each read loads the asset afresh: reading twice works.
  EXPECT_EQ(loader->ReadFile("top"), ToBytes("top"));
}

TEST_F(ScriptLoaderTest, BundleThatIsGoneOrReplacedBehavesAsSuch) {
  auto loader = ScriptLoader::Create();
  loader->SetBundleMode(true);
  auto first = temp.Bundle("one.bundle", {{"a.lua.bytes", ToBytes("one")}});
  loader->AddBundle("lua_x", first);
  EXPECT_EQ(loader->ReadFile("x/a"), ToBytes("one"));

  // Adding under a key that is already taken replaces the bundle, so the same name now reads
  // "two".
  loader->AddBundle("lua_x", temp.Bundle("two.bundle", {{"a.lua.bytes", ToBytes("two")}}));
  EXPECT_EQ(loader->ReadFile("x/a"), ToBytes("two"));

  // The bundle is unloaded only after it was added, so the loader meets one that has gone in the
  // meantime. That reads as a miss and not an exception, and so does the null bundle below.
  auto unloaded = temp.Bundle("three.bundle", {{"a.lua.bytes", ToBytes("three")}});
  loader->AddBundle("lua_y", unloaded);
  unloaded->Unload(false);
  EXPECT_EQ(loader->ReadFile("y/a"), std::nullopt);

  loader->AddBundle("lua_z", nullptr);
  EXPECT_EQ(loader->ReadFile("z/a"), std::nullopt);
}

TEST_F(ScriptLoaderTest, FindFileErrorListsEveryPlaceLookedAt) {
  auto loader = ScriptLoader::Create();
  loader->AddSearchPath("/first/?.lua", false);
  loader->AddSearchPath("/second/?/init.lua", false);

  // One line per search path, in search order. The ".lua" suffix is dropped before the placeholder
  // is filled, which is why the second path reads Panel/init.lua and not Panel.lua/init.lua.
  const std::string fileLines = "\n\tno file '/first/Battle/UI/Panel.lua'\n\tno file '/second/Battle/UI/Panel/init.lua'";
  EXPECT_EQ(loader->FindFileError("Battle/UI/Panel.lua"), fileLines);
  // A rooted name comes back as it was given, with no list of places and, unlike in FindFile, no
  // suffix added.
  EXPECT_EQ(loader->FindFileError("/rooted/name"), "/rooted/name");
  EXPECT_EQ(loader->FindFileError("/rooted/name.lua"), "/rooted/name.lua");

  loader->SetBundleMode(true);
  // Bundle mode adds one line after the file lines. The bundle name in the message keeps the case
  // of the directory, lua_Battle_UI, while reading looks under lua_battle_ui.
  EXPECT_EQ(loader->FindFileError("Battle/UI/Panel"),
            fileLines + "\n\tno asset 'Battle/UI/Panel' in bundle 'lua_Battle_UI'");
  EXPECT_EQ(loader->FindFileError("top.lua"),
            "\n\tno file '/first/top.lua'\n\tno file '/second/top/init.lua'\n\tno asset 'top' in bundle 'lua'");

  // With no search paths and no bundle mode there is no place to list, so the text is empty.
  auto empty = ScriptLoader::Create();
  EXPECT_EQ(empty->FindFileError("m"), "");
}

TEST_F(ScriptLoaderTest, InstanceIsTheLastLoaderMadeOrSet) {
  // The slot is empty at this point, so Instance makes a loader with default settings and stores
  // it; the second call returns that same one.
  auto implicit = ScriptLoader::Instance();
  ASSERT_NE(implicit, nullptr);
  EXPECT_EQ(ScriptLoader::Instance(), implicit);
  EXPECT_FALSE(implicit->bundleMode());
  EXPECT_EQ(implicit->GetPackagePath(), Prefix());

  auto first = ScriptLoader::Create();
  EXPECT_EQ(ScriptLoader::Instance(), first);
  auto second = ScriptLoader::Create();
  EXPECT_EQ(ScriptLoader::Instance(), second);
  // SetInstance can bring back an earlier loader; the slot does not have to hold the newest one.
  ScriptLoader::SetInstance(first);
  EXPECT_EQ(ScriptLoader::Instance(), first);
}

// A loader that rewrites what it reads, as the game's decrypting loader does.
class UpperCaseLoader : public ScriptLoader {
 public:
  explicit UpperCaseLoader(Passkey key, std::string tag) : ScriptLoader(key), tag_(std::move(tag)) {}

  std::optional<Bytes> ReadFile(const std::string& name) override {
    auto bytes = ScriptLoader::ReadFile(name);
    // A miss is passed on untouched: there are no bytes to change, and adding the tag would turn a
    // missing script into a present one.
    if (!bytes) return bytes;
    // The bytes are unsigned, so their values lie in 0 to 255, the range std::toupper accepts;
    // negative values would be undefined behaviour.
    for (auto& b : *bytes) b = static_cast<std::uint8_t>(std::toupper(b));
    bytes->insert(bytes->end(), tag_.begin(), tag_.end());
    return bytes;
  }
  std::string FindFileError(const std::string& name) override { return "\n\tnot in " + tag_ + ": " + name; }

 private:
  std::string tag_;
};

TEST_F(ScriptLoaderTest, SubclassReplacesTheInstanceAndItsVirtualsAreUsed) {
  auto created = ScriptLoader::Create<UpperCaseLoader>("!");
  // Held through the base type on purpose, so the calls below reach the subclass only if they are
  // virtual. "abc" then reads as "ABC" plus the tag "!".
  std::shared_ptr<ScriptLoader> instance = ScriptLoader::Instance();
  EXPECT_EQ(instance, created);
  instance->AddSearchPath(temp.Path("?.lua"), false);
  temp.Write("m.lua", "abc");
  EXPECT_EQ(instance->ReadFile("m"), ToBytes("ABC!"));
  EXPECT_EQ(instance->FindFileError("q"), "\n\tnot in !: q");

  // Nothing else holds this one: the instance slot keeps it alive.
  created.reset();
  ScriptLoader::Create<UpperCaseLoader>("?");
  EXPECT_EQ(ScriptLoader::Instance()->FindFileError("q"), "\n\tnot in ?: q");
}

TEST_F(ScriptLoaderTest, DisposeClearsTheInstanceItsPathsAndUnloadsItsBundles) {
  auto loader = ScriptLoader::Create();
  loader->AddSearchPath(temp.Path("?.lua"), false);
  auto bundle = temp.Bundle("b.bundle", {{"a.lua.bytes", ToBytes("a")}});
  // Loaded before the disposal, so that its state can be checked once its bundle has been
  // unloaded.
  auto asset = bundle->LoadTextAsset("a.lua.bytes");
  loader->AddBundle("lua", bundle);

  // The local pointer keeps the loader alive after it leaves the slot, which is what allows its
  // emptied paths and bundles to be inspected below.
  ScriptLoader::Instance()->Dispose();
  EXPECT_EQ(loader->GetPackagePath(), Prefix());
  EXPECT_TRUE(bundle->IsNullEquivalent());
  EXPECT_TRUE(asset->IsNullEquivalent());  // objects loaded from it go with it
  // Sends the next read to the bundle map; without it the miss could be explained by the cleared
  // search paths alone.
  loader->SetBundleMode(true);
  EXPECT_EQ(loader->ReadFile("a"), std::nullopt);  // the map was cleared

  // The slot is empty after the disposal, so this call makes a new loader, with none of the old
  // paths or modes.
  auto fresh = ScriptLoader::Instance();
  EXPECT_NE(fresh, loader);
  EXPECT_EQ(fresh->GetPackagePath(), Prefix());
  EXPECT_FALSE(fresh->bundleMode());
}

TEST_F(ScriptLoaderTest, DisposeWithoutInstanceChangesNothing) {
  auto loader = ScriptLoader::Create();
  loader->AddSearchPath(temp.Path("?.lua"), false);
  auto bundle = temp.Bundle("b.bundle", {{"a.lua.bytes", ToBytes("a")}});
  loader->AddBundle("lua", bundle);
  // With the slot empty, Dispose does nothing even to the loader it is called on: the path stays
  // listed, the bundle stays loaded and its asset can still be read.
  ScriptLoader::SetInstance(nullptr);

  loader->Dispose();
  EXPECT_EQ(loader->GetPackagePath(), Prefix() + temp.Path("?.lua") + ";");
  EXPECT_FALSE(bundle->IsNullEquivalent());
  loader->SetBundleMode(true);
  EXPECT_EQ(loader->ReadFile("a"), ToBytes("a"));
}

TEST_F(ScriptLoaderTest, DisposingAReplacedLoaderKeepsTheCurrentInstance) {
  auto old = ScriptLoader::Create();
  old->AddSearchPath("/old/?.lua", false);
  auto current = ScriptLoader::Create<UpperCaseLoader>("game");
  current->AddSearchPath("/game/?.lua", false);

  // Here the slot is filled, though by another loader, so Dispose does clear the paths of the old
  // one. It must empty the slot only when it holds the loader being disposed, otherwise the
  // current loader would be lost.
  old->Dispose();
  EXPECT_EQ(old->GetPackagePath(), Prefix());
  EXPECT_EQ(ScriptLoader::Instance(), current);
  EXPECT_EQ(current->GetPackagePath(), Prefix() + "/game/?.lua;");
}

TEST_F(ScriptLoaderTest, ConfiguredTextIsThePlatformFolder) {
  // The text must follow the option itself, and the second check rules out both being empty and
  // therefore equal.
  EXPECT_EQ(ScriptLoader::ConfiguredText(), LuaOptions::platformFolder);
  EXPECT_FALSE(ScriptLoader::ConfiguredText().empty());
}

}  // namespace
}  // namespace moon::lua
