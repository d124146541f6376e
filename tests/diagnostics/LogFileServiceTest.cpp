// Script log files from Lua: one file per name, time-stamped lines, and
// names that would leave the folder refused.
#include "diagnostics/LogFileService.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "bindings/support/BoundVmTest.h"
#include "diagnostics/bindings/DiagnosticsBindings.h"
#include "support/PersistentFolder.h"

namespace moon::diag {
namespace {

// Runs Lua snippets against the bound service, with a temporary folder as the persistent data
// folder. The constructor has to bind the service before a test calls DoString, or the script
// would not know the name LogFileService.
class LogFileServiceTest : public bindings::test::BoundVmTest {
 protected:
  LogFileServiceTest() : BoundVmTest("") { BindDiagnostics(vm_.GetRegistrar()); }
  // Reads in binary so the bytes compare unchanged. A log that does not exist gives an empty
  // string, which then fails the comparison.
  std::string FileOf(const std::string& name) {
    std::ifstream in(folder_.root() / (name + LogFileService::kSuffix), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  test::PersistentFolder folder_;
};

TEST_F(LogFileServiceTest, TheFirstCallCreatesTheFileAndLaterOnesAppend) {
  vm_.DoString("LogFileService.Append('first', 'quests')");
  // Lua turns the escape into the two UTF-8 bytes C3 A9. A nil message still writes a stamped
  // line, with nothing after the bar.
  vm_.DoString("LogFileService.Append('second \\u{E9}', 'quests') LogFileService.Append(nil, 'quests')");
  vm_.DoString("LogFileService.Append('other', 'chat')");
  const std::regex expected(
      "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\| first\n"
      "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\| second \xC3\xA9\n"
      "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\| \n");
  EXPECT_TRUE(std::regex_match(FileOf("quests"), expected)) << FileOf("quests");
  EXPECT_NE(FileOf("chat").find("| other\n"), std::string::npos);
}

TEST_F(LogFileServiceTest, NamesThatLeaveTheFolderAreRefused) {
  // Through this link out/escape holds no ".." and looks as if it stays inside, yet it would land
  // in the system's temporary folder.
  std::filesystem::create_directory_symlink(std::filesystem::temp_directory_path(), folder_.root() / "out");
  for (const char* name : {"../escape", "/tmp/escape", "out/escape", "logs/../../escape"}) {
    const std::string message = ErrorOf(std::string("LogFileService.Append('x', '") + name + "')");
    EXPECT_NE(message.find("is refused"), std::string::npos) << name << ": " << message;
  }
  // Both names with ".." would end here: logs/../../escape goes one level down and two up, the
  // same place as ../escape.
  EXPECT_FALSE(std::filesystem::exists(folder_.root().parent_path() / "escape.log"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::temp_directory_path() / "escape.log"));
}

TEST_F(LogFileServiceTest, ArgumentsAreCheckedAndIoErrorsReachTheScript) {
  EXPECT_NE(ErrorOf("LogFileService.Append('only one')").find("arguments"), std::string::npos);
  EXPECT_NE(ErrorOf("LogFileService.Append({}, 'name')").find("string expected"), std::string::npos);
  // A folder that does not exist is not created.
  EXPECT_NE(ErrorOf("LogFileService.Append('x', 'missing/name')").find("missing/name"), std::string::npos);
}

}  // namespace
}  // namespace moon::diag
