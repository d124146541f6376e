/*
 * Exercises the saved settings across the life of a Player: values set under one Player are
 * written when it shuts down and read back by the next. The fixture gives every test its own empty
 * folder through the command line, and that has to happen before a Player is built. The tests then
 * look at both sides, the values read through PlayerPrefs and the bytes or files left in the
 * folder. The last test needs no Player and checks how Application picks its folders from
 * arguments, environment and defaults.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/Exception.h"
#include "engine/runtime/Application.h"
#include "engine/runtime/Player.h"
#include "engine/runtime/PlayerPrefs.h"
#include "engine/time/ManualClock.h"

using namespace moon::engine;
namespace fs = std::filesystem;

namespace {

class PlayerPrefsTest : public ::testing::Test {
 protected:
  // The process id and test name keep parallel runs out of each other's folder. The folder is
  // removed but not created, so the first save has to create it.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("moon-prefs-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    std::string arg = "--persistent-data-path=" + dir_.string();
    const char* argv[] = {"game", arg.c_str()};
    Application::Configure(2, argv);
  }
  // Configuring with no arguments drops this test's folder, so a later test doesn't inherit a path
  // that is about to be deleted.
  void TearDown() override {
    Application::Configure(0, nullptr);
    fs::remove_all(dir_);
  }
  // Binary mode keeps the bytes exact for comparison. A file that can't be opened gives an empty
  // string, not an error.
  std::string FileText() const {
    std::ifstream in(dir_ / PlayerPrefs::kFileName, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
};

TEST_F(PlayerPrefsTest, ValuesSurviveARestart) {
  ManualClock clock;
  {
    Player player(clock);
    PlayerPrefs::SetInt("level", 7);
    PlayerPrefs::SetFloat("volume", 0.75f);
    // The explicit length of 19 keeps the embedded nul. Built from the literal alone, the string
    // would end after the 9 bytes of "two\nlines".
    PlayerPrefs::SetString("name", std::string("two\nlines\0and a nul", 19));
    PlayerPrefs::SetString("empty", "");
    PlayerPrefs::SetInt("gone", 1);
    PlayerPrefs::DeleteKey("gone");
  }  // shutting the player down saves and forgets them
  EXPECT_TRUE(fs::exists(dir_ / PlayerPrefs::kFileName));
  {
    Player player(clock);
    EXPECT_EQ(7, PlayerPrefs::GetInt("level"));
    EXPECT_FLOAT_EQ(0.75f, PlayerPrefs::GetFloat("volume"));
    EXPECT_EQ(std::string("two\nlines\0and a nul", 19), PlayerPrefs::GetString("name"));
    EXPECT_TRUE(PlayerPrefs::HasKey("empty"));
    EXPECT_FALSE(PlayerPrefs::HasKey("gone"));
    // The wrong type reads as the default.
    EXPECT_EQ(3, PlayerPrefs::GetInt("volume", 3));
    // "level" was stored as an int, so asking for a string yields the fallback and not "7".
    EXPECT_EQ("dflt", PlayerPrefs::GetString("level", "dflt"));
    EXPECT_FLOAT_EQ(1.5f, PlayerPrefs::GetFloat("missing", 1.5f));
    PlayerPrefs::DeleteAll();
    PlayerPrefs::Save();
  }
  Player player(clock);
  EXPECT_FALSE(PlayerPrefs::HasKey("level"));
}

TEST_F(PlayerPrefsTest, SaveReplacesTheFileWholeAndLeavesNoTemporaries) {
  ManualClock clock;
  Player player(clock);
  PlayerPrefs::SetInt("a", 1);
  PlayerPrefs::Save();
  std::string first = FileText();
  PlayerPrefs::SetInt("b", 2);
  PlayerPrefs::Save();
  std::string second = FileText();
  EXPECT_NE(first, second);
  // The substring is all of the first text, so a find result of 0 means that the second file
  // begins with the complete first one.
  EXPECT_EQ(0u, second.find(first.substr(0, first.size())));  // the old records are still there
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(1, files);
}

TEST_F(PlayerPrefsTest, AWriteCutShortLeavesTheOldSettings) {
  ManualClock clock;
  {
    Player player(clock);
    PlayerPrefs::SetInt("level", 3);
  }
  // A crash in the middle of a save leaves at most a torn temporary file
  // beside the intact one.
  {
    // The torn file carries level 9 while the real one holds 3, so reading 3 below proves that the
    // temporary was ignored.
    std::ofstream torn(dir_ / (std::string(PlayerPrefs::kFileName) + ".tmp4242"), std::ios::binary);
    torn << "MOONPREFS 1\ni 5:level 9";
  }
  Player player(clock);
  EXPECT_EQ(3, PlayerPrefs::GetInt("level"));
}

TEST_F(PlayerPrefsTest, AMalformedFileIsReportedAndLeftAlone) {
  fs::create_directories(dir_);
  {
    std::ofstream out(dir_ / PlayerPrefs::kFileName, std::ios::binary);
    // The level record is well formed, but the next one announces 99 bytes and only 9 follow. One
    // bad record makes the load drop the good one too.
    out << "MOONPREFS 1\ni 5:level 12\ns 99:truncated";
  }
  ManualClock clock;
  {
    Player player(clock);
    EXPECT_FALSE(PlayerPrefs::HasKey("level"));  // all or nothing
  }
  EXPECT_EQ("MOONPREFS 1\ni 5:level 12\ns 99:truncated", FileText());  // untouched without changes
}

TEST_F(PlayerPrefsTest, AnUnwritableFolderIsAnIoError) {
  // Only the parent folder is made here, because the test needs dir_ itself to be a plain file.
  fs::create_directories(dir_.parent_path());
  {
    std::ofstream blocker(dir_, std::ios::binary);  // a file where the folder should be
    blocker << "x";
  }
  ManualClock clock;
  Player player(clock);
  PlayerPrefs::SetInt("a", 1);
  EXPECT_THROW(PlayerPrefs::Save(), moon::core::IoError);
  fs::remove(dir_);
  PlayerPrefs::Save();  // still marked as changed, so the retry writes
  EXPECT_EQ(1, PlayerPrefs::GetInt("a"));
  EXPECT_TRUE(fs::exists(dir_ / PlayerPrefs::kFileName));
}

// Uses no fixture, as it sets the environment itself and has to undo that at the end.
TEST(ApplicationTest, FoldersComeFromArgumentsThenEnvironment) {
  ::setenv("MOON_PERSISTENT_DATA_PATH", "/tmp/from-env", 1);
  ::setenv("MOON_STREAMING_ASSETS_PATH", "/tmp/assets-env", 1);
  Application::Configure(0, nullptr);
  EXPECT_EQ("/tmp/from-env", Application::persistentDataPath());
  EXPECT_EQ("/tmp/assets-env", Application::streamingAssetsPath());

  // Covers both spellings, a value in the next argument and a value after "=". The ".." is
  // resolved, so "/tmp/a/../b" comes back as "/tmp/b". Arguments that Application doesn't know are
  // returned in order, with the program name first.
  const char* argv[] = {"game", "--persistent-data-path", "/tmp/a/../b", "--level=3",
                        "--streaming-assets-path=/tmp/s", "--data-path=/tmp/d"};
  auto rest = Application::Configure(6, argv);
  EXPECT_EQ((std::vector<std::string>{"game", "--level=3"}), rest);
  EXPECT_EQ("/tmp/b", Application::persistentDataPath());
  EXPECT_EQ("/tmp/s", Application::streamingAssetsPath());
  EXPECT_EQ("/tmp/d", Application::dataPath());

  // Streaming assets default to a folder inside the data folder.
  ::unsetenv("MOON_STREAMING_ASSETS_PATH");
  const char* dataOnly[] = {"game", "--data-path=/tmp/d"};
  Application::Configure(2, dataOnly);
  EXPECT_EQ("/tmp/d/StreamingAssets", Application::streamingAssetsPath());

  // An option at the end with no value and an option with an empty value are both errors, with no
  // fallback to a default.
  const char* missing[] = {"game", "--data-path"};
  EXPECT_THROW(Application::Configure(2, missing), moon::core::ArgumentError);
  const char* empty[] = {"game", "--data-path="};
  EXPECT_THROW(Application::Configure(2, empty), moon::core::ArgumentError);
  ::unsetenv("MOON_PERSISTENT_DATA_PATH");
  Application::Configure(0, nullptr);
}

}  // namespace
