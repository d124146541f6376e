// Resource lists: the first entry of a name wins, the JSON file form round
// trips (indented, in the member names the server uses too), and what is
// not a list is refused.
#include "resources/ResourceListTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/Exception.h"
#include "lua/runtime/support/RuntimeTestSupport.h"
#include "support/FileText.h"
#include "support/LogCapture.h"

namespace moon::res {
namespace {

namespace fs = std::filesystem;

TEST(ResourceListEntryTest, WithoutAssetPathsTheEntryHoldsItself) {
  // With no asset paths given, the constructor puts the entry's own name in their place.
  const ResourceListEntry plain("ui/main", "b", 7, 100, 3, {}, {"common"});
  EXPECT_EQ(std::vector<std::string>{"ui/main"}, plain.assetPaths);
  EXPECT_EQ(std::vector<std::string>{"common"}, plain.dependencies);
  // Paths that are given stay as they are, and the name is not added to them.
  const ResourceListEntry bundle("ui/main", "", 7, 100, 3, {"a.png", "b.png"}, {});
  EXPECT_EQ((std::vector<std::string>{"a.png", "b.png"}), bundle.assetPaths);
  // The default constructor makes no such substitution, so there is no path holding an empty name.
  const ResourceListEntry empty;
  EXPECT_TRUE(empty.assetPaths.empty());
  EXPECT_TRUE(empty.name.empty());
}

TEST(ResourceListTableTest, AddKeepsTheFirstEntryAndLogsTheSecond) {
  ResourceListTable table;
  table.Add("a", ResourceListEntry("a", "first", 1, 10, 0, {}, {}));
  // The capture starts after the first Add, so the single message counted below can only come from
  // the duplicate.
  moon::test::LogCapture log;
  table.Add("a", ResourceListEntry("a", "second", 2, 20, 0, {}, {}));
  ASSERT_EQ(1u, table.entries.size());
  EXPECT_EQ("first", table.entries.at("a").attributeText);
  EXPECT_EQ(1, table.entries.at("a").stamp);
  ASSERT_EQ(1u, log.messages.size());
  EXPECT_EQ(engine::LogType::Error, log.messages[0].type);
  // The error describes the entry that was turned away, not the one that was kept.
  EXPECT_NE(std::string::npos, log.messages[0].text.find("second"));
  EXPECT_NE(std::string::npos, log.messages[0].text.find("a"));

  table.versionText = "12";
  table.Clear();
  EXPECT_TRUE(table.versionText.empty());
  EXPECT_TRUE(table.entries.empty());
}

TEST(ResourceListTableTest, JsonRoundTripsEveryField) {
  ResourceListTable table;
  table.versionText = "3.1";
  // The stamp does not fit in 32 bits and the fifth value is negative, so a narrower or unsigned
  // field would not survive the round trip.
  table.Add("ui/main", ResourceListEntry("ui/main", "keep", 1234567890123, 4096, -2, {"a.png", "b.png"}, {"common"}));
  table.Add("common", ResourceListEntry("common", "", 0, 0, 0, {}, {}));
  const std::string json = table.ToJson();
  // "common" was added second but is written first, because entries come out in key order. Nesting
  // is indented by two spaces a level.
  EXPECT_NE(std::string::npos, json.find("\n  \"entries\": {\n    \"common\": {\n      \"name\": \"common\","))
      << json;
  auto back = ResourceListTable::FromJson(json);
  ASSERT_TRUE(back);
  EXPECT_EQ(table.versionText, back->versionText);
  EXPECT_EQ(table.entries, back->entries);

  // The server's lists are read in the same member names.
  auto served = ResourceListTable::FromJson(
      R"({"versionText":"9","entries":{"x":{"name":"x","stamp":5,"assetPaths":["x"],"dependencies":[]}}})");
  ASSERT_TRUE(served);
  EXPECT_EQ(5, served->entries.at("x").stamp);
  // A member the text leaves out keeps its zero value and is not an error.
  EXPECT_EQ(0, served->entries.at("x").size);
}

TEST(ResourceListTableTest, WhatIsNotAListIsRefusedAndEmptyIsNone) {
  EXPECT_FALSE(ResourceListTable::FromJson(""));
  EXPECT_FALSE(ResourceListTable::FromJson("null"));
  // In turn: text cut short, an array at the top, entries as an array where an object is needed,
  // and text in a numeric field. Each must throw, while empty text and null above just give no
  // list.
  for (const char* text : {"{", "[1,2]", R"({"entries":[]})", R"({"entries":{"a":{"stamp":"soon"}}})"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ResourceListTable::FromJson(text), core::FormatError);
  }
}

TEST(ResourceListTableTest, SaveAndLoadThroughAFile) {
  lua::test::TempFolder folder;
  const fs::path lists = folder.root() / "lists" / "nested";
  ResourceListTable table;
  table.versionText = "1";
  table.Add("a", ResourceListEntry("a", "", 1, 2, 3, {}, {}));
  // Neither folder of the path exists yet, so Save has to create both. It adds the .json ending to
  // the name itself.
  ResourceListTable::Save(table, lists, "scripts");
  const fs::path file = lists / "scripts.json";
  ASSERT_TRUE(fs::exists(file));
  auto loaded = ResourceListTable::Load(file);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(table.entries, loaded->entries);

  table.versionText = "2";
  // Saving under the same name replaces the earlier file.
  ResourceListTable::Save(table, lists, "scripts");
  EXPECT_EQ("2", ResourceListTable::Load(file)->versionText);
  // The folder must hold scripts.json alone. The count has to come before empty.json is added
  // below.
  EXPECT_EQ(1, std::distance(fs::directory_iterator(lists), fs::directory_iterator())) << "no partial file is left";

  std::ofstream(lists / "empty.json").close();
  // An empty file gives no list, just as empty text does, whereas a missing file is an error.
  EXPECT_FALSE(ResourceListTable::Load(lists / "empty.json"));
  EXPECT_THROW(ResourceListTable::Load(lists / "missing.json"), core::IoError);
  // A name that leads out of the folder is refused before anything is written. The next line looks
  // where "../outside" would have landed.
  EXPECT_THROW(ResourceListTable::Save(table, lists, "../outside"), core::ArgumentError);
  EXPECT_FALSE(fs::exists(lists.parent_path() / "outside.json"));
}

}  // namespace
}  // namespace moon::res
