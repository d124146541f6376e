// Names from outside stay inside their folder.
#include "core/PathGuard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "core/Exception.h"

namespace moon::core {
namespace {

namespace fs = std::filesystem;

class PathGuardTest : public ::testing::Test {
 protected:
  PathGuardTest() {
    std::random_device random;
    // The random number keeps test processes that run at the same time out of each other's folder,
    // which the destructor deletes as a whole.
    base_ = fs::temp_directory_path() / ("moon-pathguard-" + std::to_string(random()));
    root_ = base_ / "root";
    fs::create_directories(root_ / "sub");
    fs::create_directories(base_ / "outside");
  }
  ~PathGuardTest() override { fs::remove_all(base_); }

  fs::path base_, root_;
};

TEST_F(PathGuardTest, PlainNamesJoinUnderTheFolder) {
  EXPECT_EQ(PathGuard::Join(root_, "a.log"), root_ / "a.log");
  EXPECT_EQ(PathGuard::Join(root_, "sub/b.log"), root_ / "sub" / "b.log");
  EXPECT_EQ(PathGuard::Join(root_, "new/c.log"), root_ / "new" / "c.log");  // not there yet
  EXPECT_EQ(PathGuard::Join(root_, "a..b"), root_ / "a..b");
}

TEST_F(PathGuardTest, NamesThatLeaveTheFolderAreRefused) {
  fs::create_directory_symlink(base_ / "outside", root_ / "link");
  // The third name goes down one level and up two, which ends beside the root. The link is refused
  // on its own too, not just as a step in a longer path.
  for (const char* name : {"", "../x", "sub/../../x", "/etc/passwd", "link/x", "link"})
    EXPECT_THROW(PathGuard::Join(root_, name), ArgumentError) << name;
  // The explicit length keeps the null byte in the string; without it the name would end at a and
  // be acceptable.
  EXPECT_THROW(PathGuard::Join(root_, std::string("a\0b", 3)), ArgumentError);
  // A link that stays inside is fine.
  fs::create_directory_symlink(root_ / "sub", root_ / "inner");
  EXPECT_EQ(PathGuard::Join(root_, "inner/x"), root_ / "inner" / "x");
}

}  // namespace
}  // namespace moon::core
