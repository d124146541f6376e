/*
 * Runs the packing tool as a child process on small folders built for each test, then checks its
 * exit status, its error text and the files it leaves. Pack and PackArchive put the command line
 * together and return a Result. The tests read the output back from disk, and where a client-side
 * reader exists they pass the bytes through it, so writer and reader are checked against each
 * other. Every test has its own source and scratch folders; the scratch folder takes both the
 * output and the captured stderr.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <iterator>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/StringConstants.h"
#include "lua/runtime/support/RuntimeTestSupport.h"
#include "resources/GameScriptLoader.h"
#include "engine/assets/AssetBundle.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/GameObject.h"
#include "engine/render/Light.h"
#include "engine/scene/Transform.h"
#include "resources/Lz4ChunkStream.h"
#include "resources/ResourceBootstrap.h"
#include "resources/ResourceListTable.h"
#include "resources/ResourceUpdateManager.h"
#include "support/FileText.h"

namespace {

namespace fs = std::filesystem;
using moon::lua::test::TempFolder;

// The status is the tool's exit code, or -1 when system() failed or its child did not exit
// normally. A crash therefore never matches the 0 or 1 the tests expect.
struct Result {
  int status;
  std::string err;
};


// The mode goes into the command unquoted, so the empty default adds only a space and no argument.
// Source and output stand in single quotes: blanks in them survive, but a single quote inside a
// path would end the quoting.
Result Pack(const std::string& src, const std::string& out, const TempFolder& scratch, const std::string& mode = "") {
  // Every run truncates this file, so the error text belongs to the latest run only. It must lie
  // outside the source folder, or it would become part of the input.
  const std::string err = scratch.Path("stderr.txt");
  const std::string command =
      std::string(MOON_PACK_TOOL) + " " + mode + " '" + src + "' '" + out + "' >/dev/null 2>'" + err + "'";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, moon::test::ReadFileText(err)};
}

// What md5sum says of the file, in the list's upper case.
std::string Md5Sum(const fs::path& path) {
  const std::string command = "md5sum '" + path.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  // Zeroed, so a short line still leaves 32 defined characters to copy. A long path may be cut off
  // at 127 characters without harm, because md5sum prints the digest first.
  char line[128] = {};
  const bool read = pipe && std::fgets(line, sizeof line, pipe);
  if (pipe) pclose(pipe);
  // The first 32 characters are the hex digest; the blanks and file name after it are dropped.
  // When nothing could be read the result is empty, which cannot equal a digest in the list.
  std::string hex = read ? std::string(line, 32) : std::string();
  std::transform(hex.begin(), hex.end(), hex.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  return hex;
}

// The two-byte UTF-8 character makes the round trip cover text beyond ASCII.
const std::string kScript = "-- caf\xC3\xA9\nprint('main')\nreturn 42\n";
// The length is given because the data starts with a NUL, which would otherwise end the string at
// once. The bytes are not valid UTF-8, and they include the list's separator and a line ending, so
// any text handling of a data file would show.
const std::string kBinary("\x00\xFF\xFE|\r\n\x80", 7);

TEST(PackTest, WritesEncryptedScriptsTheListAndTheMaps) {
  TempFolder src, scratch;
  src.Write("main.lua", kScript);
  src.Write("game/rules.lua", "return {}\n");
  src.Write("data/blob.bin", kBinary);
  const fs::path out = scratch.root() / "tree";
  const Result run = Pack(src.Path(), out.string(), scratch);
  ASSERT_EQ(run.status, 0) << run.err;

  const fs::path files = out / "1.0" / "files";
  // The list has one "path|MD5" line per file, sorted by path, with forward slashes and a final
  // newline. The sums are taken from the packed files, not the sources, so for an encrypted script
  // they cover the encrypted bytes. The list has no line for itself.
  EXPECT_EQ(moon::test::ReadFileText(files / "files.txt"), "data/blob.bin|" + Md5Sum(files / "data/blob.bin") + "\n" +
                                               "game/rules.lua|" + Md5Sum(files / "game/rules.lua") + "\n" +
                                               "main.lua|" + Md5Sum(files / "main.lua") + "\n");
  EXPECT_EQ(moon::test::ReadFileText(files / "data/blob.bin"), kBinary);
  EXPECT_NE(moon::test::ReadFileText(files / "main.lua"), kScript);

  // The client's own loader gets the script back.
  auto loader = moon::res::GameScriptLoader::Create();
  loader->AddSearchPath(files.string() + "/?.lua", false);
  const auto plain = loader->ReadFile("main");
  // Clears the shared instance before the assertion below, since a failing ASSERT_TRUE returns
  // from the test at once and would skip the cleanup.
  moon::lua::ScriptLoader::SetInstance(nullptr);
  ASSERT_TRUE(plain);
  EXPECT_EQ(std::string(plain->begin(), plain->end()), kScript);

  const auto version = nlohmann::json::parse(moon::test::ReadFileText(out / "versions.json"));
  // Both sides are parsed, so spacing in the written file does not matter. The raw strings join
  // around the key: a key of X would give [{"key":"X","value":"1.0"}]. The value matches the "1.0"
  // folder the files are under.
  EXPECT_EQ(version, nlohmann::json::parse(R"([{"key":")" + moon::app::StringConstants::GetA() +
                                           R"(","value":"1.0"}])"));
  const auto prefix = nlohmann::json::parse(moon::test::ReadFileText(out / "assetprefix.json"));
  ASSERT_EQ(prefix.size(), 1u);
  EXPECT_EQ(prefix[0]["key"], "Android");
  EXPECT_TRUE(prefix[0]["value"].is_string());

  // Packing the same folder again gives the same bytes, so clients fetch nothing new.
  const std::string list = moon::test::ReadFileText(files / "files.txt");
  // The output folder already exists here, so packing over an earlier tree has to succeed as well.
  // Comparing the list is enough, because it carries a sum for each packed file; this also means
  // that encryption must give the same result each time.
  ASSERT_EQ(Pack(src.Path(), out.string(), scratch).status, 0);
  EXPECT_EQ(moon::test::ReadFileText(files / "files.txt"), list);
}

TEST(PackTest, RefusesBadInputWithoutWritingAnything) {
  // Each setup spoils a source folder that is otherwise good, and may use a folder outside it as a
  // link target. The message is a fragment that must occur in the tool's error text.
  struct Case {
    const char* name;
    std::function<void(const TempFolder& src, const fs::path& outside)> setup;
    const char* message;
  };
  const Case cases[] = {
      {"script not UTF-8", [](auto& src, auto&) { src.Write("z/bad.lua", "print('\xFF')"); }, "not valid UTF-8"},
      {"bar in a name", [](auto& src, auto&) { src.Write("a|b.txt", "x"); }, "\"|\""},
      {"space ending a name", [](auto& src, auto&) { src.Write("a.txt ", "x"); }, "white space"},
      {"name of the list", [](auto& src, auto&) { src.Write("files.txt", "x"); }, "file list"},
      {"link in the source",
       [](auto& src, auto& outside) { fs::create_symlink(outside / "secret.txt", src.root() / "s.txt"); },
       "links are not packed"},
      {"empty source", [](auto& src, auto&) { fs::remove(src.root() / "ok.lua"); }, "no files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder src, scratch;
    // A valid file keeps the folder from being empty, so the refusal must come from what the setup
    // added. The last case removes this file to reach the empty folder.
    src.Write("ok.lua", "return 1");
    // The link's target really exists, so that case is refused for being a link and not for
    // leading nowhere.
    scratch.Write("outside/secret.txt", "secret");
    c.setup(src, scratch.root() / "outside");
    const fs::path out = scratch.root() / "tree";
    const Result run = Pack(src.Path(), out.string(), scratch);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // Not even the output folder may appear, so the whole input has to be checked before the first
    // write.
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST(PackTest, RefusesFoldersThatOverlapOrLinkOutside) {
  TempFolder src, scratch;
  src.Write("main.lua", "return 1");
  // An output folder inside the source would make the packed files part of the next run's input.
  EXPECT_EQ(Pack(src.Path(), src.Path("out"), scratch).status, 1);
  EXPECT_FALSE(fs::exists(src.root() / "out"));
  EXPECT_EQ(Pack(src.Path("missing"), scratch.Path("tree"), scratch).status, 1);

  // A link planted in the output folder does not carry the write outside.
  fs::create_directories(scratch.root() / "tree");
  fs::create_directories(scratch.root() / "elsewhere");
  // The tool writes its files below "1.0", so a link of that name would redirect the whole tree
  // into "elsewhere".
  fs::create_directory_symlink(scratch.root() / "elsewhere", scratch.root() / "tree" / "1.0");
  const Result run = Pack(src.Path(), scratch.Path("tree"), scratch);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("link"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::is_empty(scratch.root() / "elsewhere"));
}

}  // namespace

namespace {

// Works as Pack does, except that the output names a single archive file and not a folder.
Result PackArchive(const std::string& src, const std::string& out, const TempFolder& scratch) {
  const std::string err = scratch.Path("stderr.txt");
  const std::string command =
      std::string(MOON_PACK_TOOL) + " --archive '" + src + "' '" + out + "' >/dev/null 2>'" + err + "'";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, moon::test::ReadFileText(err)};
}

// Maps each regular file's path relative to the root, such as "data/blob.bin", to its contents.
// Folders leave no entry, and a root that does not exist makes the iterator throw.
std::map<std::string, std::string> Files(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(root))
    if (item.is_regular_file()) files[item.path().lexically_relative(root).generic_string()] = moon::test::ReadFileText(item);
  return files;
}

TEST(PackTest, ArchiveHoldsTheSameFilesAsTheTree) {
  TempFolder src, scratch;
  src.Write("main.lua", kScript);
  src.Write("data/blob.bin", kBinary);
  // Together with the empty file below, this covers both a large size and a size of zero.
  src.Write("data/big.bin", std::string(1200000, 'b'));
  src.Write("empty.txt", "");
  ASSERT_EQ(Pack(src.Path(), scratch.Path("tree"), scratch).status, 0);
  const std::string bundle = scratch.Path("all.bundle");
  const Result run = PackArchive(src.Path(), bundle, scratch);
  ASSERT_EQ(run.status, 0) << run.err;

  const std::string bytes = moon::test::ReadFileText(bundle);
  moon::res::ResourceBootstrap cache;
  cache.Unpack(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
               scratch.Path("unpacked") + "/");
  std::map<std::string, std::string> tree = Files(scratch.root() / "tree" / "1.0" / "files");
  // The archive carries no list, so it is taken out before comparing. Map equality then fails on a
  // missing, extra or changed file. The reference is the packed tree, not the source, so scripts
  // must be in the archive in their encrypted form.
  tree.erase("files.txt");
  EXPECT_EQ(Files(scratch.root() / "unpacked"), tree);

  EXPECT_NE(PackArchive(src.Path("missing"), bundle, scratch).status, 0);
}

const char* kBundleManifest = R"({"bundles": {"common": {}, "shapes": {"dependencies": ["common"]}}})";
// 3.5 and 0.5 have exact float values, so the test can compare the loaded fields with plain
// equality.
const char* kBeacon = R"({"name": "Beacon", "transform": {"localPosition": [0, 2, 0]},
  "components": [{"type": "Light", "fields": {"intensity": 3.5, "color": [1, 0.5, 0, 1]}}],
  "children": [{"name": "Lamp", "active": false, "layer": 5}]})";

TEST(PackTest, BuildsBundlesAndTheAssetListTheClientReads) {
  using RUM = moon::res::ResourceUpdateManager;
  TempFolder src, scratch;
  src.Write("bundles.json", kBundleManifest);
  src.Write("common/notes.txt", "hello");
  src.Write("shapes/Beacon.prefab.json", kBeacon);
  moon::engine::Texture2D icon(1, 1);
  icon.SetPixel(0, 0, moon::engine::Color(0, 1, 0, 1));
  const auto png = icon.EncodeToPNG();
  // The upper-case extension is deliberate input for the texture check at the end of the test.
  src.Write("common/Icon.PNG", std::string(png.begin(), png.end()));
  const fs::path out = scratch.root() / "tree";
  const Result run = Pack(src.Path(), out.string(), scratch, "--bundles");
  ASSERT_EQ(run.status, 0) << run.err;

  const fs::path assets = out / "1.0" / RUM::kAssetFolder;
  auto list = moon::res::ResourceListTable::FromJson(moon::test::ReadFileText(assets / RUM::kAssetListName));
  ASSERT_TRUE(list);
  const auto& shapes = list->entries.at("shapes");
  EXPECT_EQ(shapes.dependencies, std::vector<std::string>{"common"});
  EXPECT_EQ(shapes.assetPaths, std::vector<std::string>{"shapes/Beacon.prefab"});
  EXPECT_EQ(RUM::ShortAssetName(shapes.assetPaths[0]), "Beacon") << "the name the client asks the bundle for";
  const std::string body = moon::test::ReadFileText(assets / (std::string("shapes") + RUM::kRemoteSuffix));
  // The listed size is that of the file as downloaded, still compressed.
  EXPECT_EQ(shapes.size, static_cast<std::int64_t>(body.size()));
  EXPECT_GT(shapes.stamp, 0);
  EXPECT_NE(shapes.stamp, list->entries.at("common").stamp);

  // Undoes the packing in reverse order: first the LZ4 chunks, then the bundle image inside.
  const auto image = moon::res::Lz4ChunkDecompress(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
  auto bundle = moon::engine::AssetBundle::LoadFromMemory(image, "shapes");
  // The cast gives null for an asset of another type, so the assertion below checks the type as
  // well.
  auto beacon = std::dynamic_pointer_cast<moon::engine::GameObject>(bundle->LoadAsset("Beacon"));
  ASSERT_NE(beacon, nullptr);
  EXPECT_EQ(beacon->transform()->localPosition(), moon::engine::Vector3(0, 2, 0));
  auto light = beacon->GetComponent<moon::engine::Light>();
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->intensity(), 3.5f);
  EXPECT_EQ(light->color(), moon::engine::Color(1, 0.5f, 0, 1));
  ASSERT_EQ(beacon->transform()->childCount(), 1);
  auto lamp = beacon->transform()->GetChild(0)->gameObject();
  EXPECT_EQ(lamp->name(), "Lamp");
  EXPECT_FALSE(lamp->activeSelf());
  EXPECT_EQ(lamp->layer(), 5);

  // Images become textures whatever the case of their extension; text stays text.
  const std::string commonBody = moon::test::ReadFileText(assets / (std::string("common") + RUM::kRemoteSuffix));
  auto common = moon::engine::AssetBundle::LoadFromMemory(
      moon::res::Lz4ChunkDecompress(
          std::span(reinterpret_cast<const std::uint8_t*>(commonBody.data()), commonBody.size())),
      "common");
  auto texture = std::dynamic_pointer_cast<moon::engine::Texture2D>(common->LoadAsset("Icon"));
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->GetPixel(0, 0), moon::engine::Color(0, 1, 0, 1));
  EXPECT_NE(common->LoadTextAsset("notes"), nullptr);

  // The preparation's script lists are never empty: they carry the manifest.
  auto scripts = moon::res::ResourceListTable::FromJson(
      moon::test::ReadFileText(out / "1.0" / RUM::kFolderC / RUM::kScriptListFirstInstall));
  ASSERT_TRUE(scripts);
  EXPECT_EQ(scripts->entries.count("bundles.json"), 1u);
  EXPECT_TRUE(fs::exists(out / "1.0" / RUM::kFolderB / RUM::kScriptListUpdate));
}

TEST(PackTest, RefusesBundleSourcesItCannotBuild) {
  // Each case is one manifest, one file and a fragment of the expected error. In the first, a
  // bundle that depends on itself is the shortest cycle; in the third, "b" is listed but only
  // folder "a" gets created.
  struct Case {
    std::string manifest, file, content, reason;
  } cases[] = {
      {R"({"bundles": {"a": {"dependencies": ["a"]}}})", "a/x.txt", "x", "cycle: a -> a"},
      {R"({"bundles": {"a": {"dependencies": ["nowhere"]}}})", "a/x.txt", "x", "does not list"},
      {R"({"bundles": {"a": {}, "b": {}}})", "a/x.txt", "x", "bundle b has no folder"},
      {R"({"bundles": {"a": {}}})", "a/P.prefab.json", R"({"name": "P", "transform": {"nope": 1}})", "has no field 'nope'"},
      {R"({"bundles": {"a": {}}})", "a/P.prefab.json", R"({"name": "P", "components": [{"type": "Nothing"}]})",
       "unknown component type"},
      {R"({"bundles": {"a": {}}})", "a/P.prefab.json", R"({"name": "P", "transform": {"localPosition": [1]}})",
       "array of 3 numbers"},
      {R"({"bundles": {"a": {}}})", "a/P.prefab.json", R"([1])", "not a JSON object"},
      {R"({"bundles": {"a": {}}})", "a/noext", "x", "needs an extension"},
      {R"({"bundles": []})", "a/x.txt", "x", "non-empty \"bundles\" object"},
  };
  for (const Case& c : cases) {
    TempFolder src, scratch;
    src.Write("bundles.json", c.manifest);
    src.Write(c.file, c.content);
    const Result run = Pack(src.Path(), scratch.Path("tree"), scratch, "--bundles");
    EXPECT_EQ(run.status, 1) << c.reason;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
  }
  // Two assets of one name, across bundles too, would shadow each other.
  TempFolder src, scratch;
  // Both files shorten to the asset name Icon, although they differ in folder, extension and
  // bundle.
  src.Write("bundles.json", R"({"bundles": {"a": {}, "b": {}}})");
  src.Write("a/Icon.png", "1");
  src.Write("b/Icon.txt", "2");
  const Result run = Pack(src.Path(), scratch.Path("tree"), scratch, "--bundles");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("the asset name Icon is taken"), std::string::npos) << run.err;
}

}  // namespace
