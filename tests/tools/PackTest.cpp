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
#include "resources/ResourceBootstrap.h"
#include "support/FileText.h"

namespace {

namespace fs = std::filesystem;
using moon::lua::test::TempFolder;

struct Result {
  int status;
  std::string err;
};


Result Pack(const std::string& src, const std::string& out, const TempFolder& scratch) {
  const std::string err = scratch.Path("stderr.txt");
  const std::string command = std::string(MOON_PACK_TOOL) + " '" + src + "' '" + out + "' >/dev/null 2>'" + err + "'";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, moon::test::ReadFileText(err)};
}

// What md5sum says of the file, in the list's upper case.
std::string Md5Sum(const fs::path& path) {
  const std::string command = "md5sum '" + path.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  char line[128] = {};
  const bool read = pipe && std::fgets(line, sizeof line, pipe);
  if (pipe) pclose(pipe);
  std::string hex = read ? std::string(line, 32) : std::string();
  std::transform(hex.begin(), hex.end(), hex.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  return hex;
}

const std::string kScript = "-- caf\xC3\xA9\nprint('main')\nreturn 42\n";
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
  EXPECT_EQ(moon::test::ReadFileText(files / "files.txt"), "data/blob.bin|" + Md5Sum(files / "data/blob.bin") + "\n" +
                                               "game/rules.lua|" + Md5Sum(files / "game/rules.lua") + "\n" +
                                               "main.lua|" + Md5Sum(files / "main.lua") + "\n");
  EXPECT_EQ(moon::test::ReadFileText(files / "data/blob.bin"), kBinary);
  EXPECT_NE(moon::test::ReadFileText(files / "main.lua"), kScript);

  // The client's own loader gets the script back.
  auto loader = moon::res::GameScriptLoader::Create();
  loader->AddSearchPath(files.string() + "/?.lua", false);
  const auto plain = loader->ReadFile("main");
  moon::lua::ScriptLoader::SetInstance(nullptr);
  ASSERT_TRUE(plain);
  EXPECT_EQ(std::string(plain->begin(), plain->end()), kScript);

  const auto version = nlohmann::json::parse(moon::test::ReadFileText(out / "versions.json"));
  EXPECT_EQ(version, nlohmann::json::parse(R"([{"key":")" + moon::app::StringConstants::GetA() +
                                           R"(","value":"1.0"}])"));
  const auto prefix = nlohmann::json::parse(moon::test::ReadFileText(out / "assetprefix.json"));
  ASSERT_EQ(prefix.size(), 1u);
  EXPECT_EQ(prefix[0]["key"], "Android");
  EXPECT_TRUE(prefix[0]["value"].is_string());

  // Packing the same folder again gives the same bytes, so clients fetch nothing new.
  const std::string list = moon::test::ReadFileText(files / "files.txt");
  ASSERT_EQ(Pack(src.Path(), out.string(), scratch).status, 0);
  EXPECT_EQ(moon::test::ReadFileText(files / "files.txt"), list);
}

TEST(PackTest, RefusesBadInputWithoutWritingAnything) {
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
    src.Write("ok.lua", "return 1");
    scratch.Write("outside/secret.txt", "secret");
    c.setup(src, scratch.root() / "outside");
    const fs::path out = scratch.root() / "tree";
    const Result run = Pack(src.Path(), out.string(), scratch);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST(PackTest, RefusesFoldersThatOverlapOrLinkOutside) {
  TempFolder src, scratch;
  src.Write("main.lua", "return 1");
  EXPECT_EQ(Pack(src.Path(), src.Path("out"), scratch).status, 1);
  EXPECT_FALSE(fs::exists(src.root() / "out"));
  EXPECT_EQ(Pack(src.Path("missing"), scratch.Path("tree"), scratch).status, 1);

  // A link planted in the output folder does not carry the write outside.
  fs::create_directories(scratch.root() / "tree");
  fs::create_directories(scratch.root() / "elsewhere");
  fs::create_directory_symlink(scratch.root() / "elsewhere", scratch.root() / "tree" / "1.0");
  const Result run = Pack(src.Path(), scratch.Path("tree"), scratch);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("link"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::is_empty(scratch.root() / "elsewhere"));
}

}  // namespace

namespace {

Result PackArchive(const std::string& src, const std::string& out, const TempFolder& scratch) {
  const std::string err = scratch.Path("stderr.txt");
  const std::string command =
      std::string(MOON_PACK_TOOL) + " --archive '" + src + "' '" + out + "' >/dev/null 2>'" + err + "'";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, moon::test::ReadFileText(err)};
}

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
  tree.erase("files.txt");
  EXPECT_EQ(Files(scratch.root() / "unpacked"), tree);

  EXPECT_NE(PackArchive(src.Path("missing"), bundle, scratch).status, 0);
}

}  // namespace
