#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/AppConfig.h"
#include "app/StringConstants.h"
#include "core/Exception.h"
#include "net/web/FtpFileClient.h"
#include "resources/AesCrypto.h"
#include "support/FtpServerProcess.h"
#include "support/LogCapture.h"

namespace moon::net {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUser = "tester";
constexpr const char* kPassword = "pw-Secret-42";

// The account comes from the settings, here through their environment
// variables, set before anything reads the settings.
const bool kAccountInEnvironment = [] {
  ::setenv(app::AppConfig::EnvironmentName(app::AppConfig::kFtpUser).c_str(), kUser, 1);
  ::setenv(app::AppConfig::EnvironmentName(app::AppConfig::kFtpPassword).c_str(), kPassword, 1);
  // The constant exists for the side effect of its initializer; the value is only read by SetUp.
  return true;
}();

// A file that cannot be opened reads as an empty string, so an empty result does not prove that
// the file exists. Binary mode keeps CR and LF bytes as they are.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the client or server reads it. Older content is truncated.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

struct Profile {
  std::string name;
  int level = 0;
};
// The JSON library finds this function by argument-dependent lookup, so it has to stay in the
// namespace of Profile. A missing key throws, because `at` is used.
void from_json(const nlohmann::json& j, Profile& p) {
  j.at("name").get_to(p.name);
  j.at("level").get_to(p.level);
}

class FtpFileClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test runs that overlap on one machine out of each other's folders.
    root_ = new fs::path(fs::temp_directory_path() / ("moon-ftp-" + std::to_string(::getpid())));
    // "Android" has to match the path in the base address that SetUp builds. The folders are made
    // first, since the server is handed "home" as its directory.
    fs::create_directories(*root_ / "home" / "Android" / "up");
    fs::create_directories(*root_ / "local");
    server_ = new test::FtpServerProcess((*root_ / "home").string(), kUser, kPassword);
  }
  static void TearDownTestSuite() {
    // The server goes first, so that its directory is not removed while it is still being served.
    delete server_;
    fs::remove_all(*root_);
    delete root_;
  }
  void SetUp() override {
    ASSERT_TRUE(kAccountInEnvironment);
    // Port 0 marks a server that did not start. A fatal failure in SetUp makes the test framework
    // skip the test body.
    ASSERT_NE(server_->port(), 0) << "the FTP server did not start";
    FtpFileClient::SetBaseAddress("ftp://127.0.0.1:" + std::to_string(server_->port()) + "/Android/");
    server_->ClearCommands();
  }
  // Runs after each test, so every test also checks that the account's password reached no log
  // message.
  void TearDown() override {
    for (const auto& m : log_.messages) EXPECT_EQ(m.text.find(kPassword), std::string::npos) << m.text;
  }

  // Maps a path relative to the client's base address to the same file on disk.
  static fs::path Remote(const std::string& path) { return *root_ / "home" / "Android" / path; }
  static fs::path Local() { return *root_ / "local"; }
  // Upload is given its local directory with a trailing slash, whereas the Download calls below
  // pass one without.
  static std::string LocalDir() { return Local().string() + "/"; }
  // Type and text must match in the same message; a match split over two messages does not count.
  bool Logged(engine::LogType type, const std::string& part) const {
    for (const auto& m : log_.messages)
      if (m.type == type && m.text.find(part) != std::string::npos) return true;
    return false;
  }

  static fs::path* root_;
  static test::FtpServerProcess* server_;
  // Not static, unlike the server: each test gets a new fixture object and so starts with an empty
  // capture.
  test::LogCapture log_;
};

fs::path* FtpFileClientTest::root_ = nullptr;
test::FtpServerProcess* FtpFileClientTest::server_ = nullptr;

TEST_F(FtpFileClientTest, UploadsAndDownloadsTheSameBytes) {
  EXPECT_EQ(FtpFileClient::User(), kUser);
  std::string bytes;
  // Since 7 and 256 share no factor, the sequence 0, 7, 14 and so on passes through all 256 byte
  // values before repeating, NUL, CR and LF among them; i = 37 gives 259 % 256 = 3.
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>(i * 7 % 256);
  // Line ends in both orders would come back changed if the transfer were made in text mode.
  bytes += "\r\nline\n\r";
  WriteFile(Local() / "blob.bin", bytes);

  FtpFileClient::Upload(LocalDir(), "blob.bin", "up/", false);
  EXPECT_EQ(ReadFile(Remote("up/blob.bin")), bytes);
  EXPECT_TRUE(Logged(engine::LogType::Log, std::string(FtpFileClient::kUploadLabel) + FtpFileClient::BaseAddress() +
                                               "up/blob.bin"));

  fs::create_directories(Local() / "back");
  FtpFileClient::Download("up", "blob.bin", (Local() / "back").string());
  EXPECT_EQ(ReadFile(Local() / "back" / "blob.bin"), bytes);
  // Exactly one command each way: neither transfer was repeated.
  EXPECT_EQ(server_->Count("STOR"), 1);
  EXPECT_EQ(server_->Count("RETR"), 1);

  // An empty file comes back as an empty file, over an older one.
  WriteFile(Remote("up/empty.txt"), "");
  // The old content makes a download that leaves the file untouched visible. The existence check
  // below is needed as well, because ReadFile gives "" for a missing file too.
  WriteFile(Local() / "back" / "empty.txt", "stale");
  FtpFileClient::Download("up", "empty.txt", (Local() / "back").string());
  EXPECT_TRUE(fs::exists(Local() / "back" / "empty.txt"));
  EXPECT_EQ(ReadFile(Local() / "back" / "empty.txt"), "");
}

TEST_F(FtpFileClientTest, EncryptedUploadsUseTheScriptCipher) {
  // The text is 15 bytes long in UTF-8, one short of an AES block, so the final comparison also
  // covers the exact length after decryption.
  const std::string text = "secret \xE4\xB8\xAD text";
  WriteFile(Local() / "plain.txt", text);
  FtpFileClient::Upload(LocalDir(), "plain.txt", "up/", true);
  const std::string sent = ReadFile(Remote("up/plain.txt"));
  EXPECT_NE(sent, text);
  const auto* data = reinterpret_cast<const std::uint8_t*>(sent.data());
  auto plain = res::AesCrypto::Decrypt({data, sent.size()}, app::StringConstants::cipherKey(),
                                       app::StringConstants::cipherIv());
  // Fatal, because the next line dereferences the result.
  ASSERT_TRUE(plain);
  EXPECT_EQ(std::string(plain->begin(), plain->end()), text);
}

TEST_F(FtpFileClientTest, ARefusedLoginIsLoggedAndGivesNeutralResults) {
  WriteFile(Local() / "refused.txt", "x");
  // Credentials are shared by all tests, so the right ones are restored before the first check,
  // where nothing can leave the test early.
  FtpFileClient::SetCredentials(kUser, "wrong password");
  FtpFileClient::Upload(LocalDir(), "refused.txt", "up/", false);
  const bool exists = FtpFileClient::FileExists("up", "blob.bin");
  const auto names = FtpFileClient::ListDirectory("up");
  FtpFileClient::SetCredentials(kUser, kPassword);

  EXPECT_FALSE(fs::exists(Remote("up/refused.txt")));
  EXPECT_FALSE(exists);
  EXPECT_TRUE(names.empty());
  // The login fails before any transfer command is sent. 530 is the FTP reply for a login that was
  // not accepted.
  EXPECT_EQ(server_->Count("STOR"), 0);
  EXPECT_TRUE(Logged(engine::LogType::Exception, "530"));
  // TearDown searches for the right password only, so the wrong one needs its own check.
  for (const auto& m : log_.messages) EXPECT_EQ(m.text.find("wrong password"), std::string::npos) << m.text;
}

TEST_F(FtpFileClientTest, ListingsAndExistenceTests) {
  fs::create_directories(Remote("list/sub"));
  WriteFile(Remote("list/x.txt"), "1");
  WriteFile(Remote("list/my file.txt"), "2");

  auto names = FtpFileClient::ListDirectory("list");
  // The server's order is not part of what is tested. Sorting puts the names in the order of the
  // expected list, which includes the subdirectory.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"my file.txt", "sub", "x.txt"}));
  EXPECT_EQ(server_->Count("NLST"), 1);

  EXPECT_TRUE(FtpFileClient::FileExists("list", "x.txt"));
  EXPECT_TRUE(FtpFileClient::FileExists("list/", "x.txt"));
  // Only a line's last space-separated token is compared.
  EXPECT_FALSE(FtpFileClient::FileExists("list", "my file.txt"));
  // The line for "my file.txt" ends in the token "file.txt", so this name is reported although no
  // such file exists.
  EXPECT_TRUE(FtpFileClient::FileExists("list", "file.txt"));
  EXPECT_FALSE(FtpFileClient::FileExists("list", "nope"));
  EXPECT_FALSE(FtpFileClient::FileExists("no-such-dir", "x.txt"));
  EXPECT_TRUE(Logged(engine::LogType::Exception, "no-such-dir"));

  EXPECT_TRUE(FtpFileClient::DirectoryExists("list"));  // lists the base address itself
  EXPECT_TRUE(FtpFileClient::DirectoryExists("list/sub"));
  EXPECT_FALSE(FtpFileClient::DirectoryExists("list/none"));
  EXPECT_TRUE(Logged(engine::LogType::Log, std::string(FtpFileClient::kExistsLabel) + FtpFileClient::BaseAddress()));
}

TEST_F(FtpFileClientTest, MakeDirectoryCreatesOnlyWhatIsMissing) {
  FtpFileClient::MakeDirectory("made");
  EXPECT_TRUE(fs::is_directory(Remote("made")));
  FtpFileClient::MakeDirectory("made/inner");
  EXPECT_TRUE(fs::is_directory(Remote("made/inner")));
  EXPECT_EQ(server_->Count("MKD"), 2);

  // Cleared so that the counts below cover the repeated call alone: one LIST finds the directory
  // and no MKD follows.
  server_->ClearCommands();
  FtpFileClient::MakeDirectory("made");
  EXPECT_EQ(server_->Count("MKD"), 0);
  EXPECT_EQ(server_->Count("LIST"), 1);
}

TEST_F(FtpFileClientTest, RenameStaysInTheFilesDirectory) {
  fs::create_directories(Remote("ren"));
  WriteFile(Remote("ren/old.txt"), "content");
  // The new name is given without a directory, and the file stays in "ren" instead of moving to
  // the base address.
  FtpFileClient::Rename("ren/old.txt", "new.txt");
  EXPECT_FALSE(fs::exists(Remote("ren/old.txt")));
  EXPECT_EQ(ReadFile(Remote("ren/new.txt")), "content");

  FtpFileClient::Rename("ren/gone.txt", "other.txt");
  EXPECT_TRUE(Logged(engine::LogType::Exception, "ren/gone.txt"));
  EXPECT_FALSE(fs::exists(Remote("ren/other.txt")));
}

TEST_F(FtpFileClientTest, DownloadsAnObject) {
  // The three leading bytes are a UTF-8 byte order mark, which must not keep the object from being
  // parsed.
  WriteFile(Remote("up/profile.json"), "\xEF\xBB\xBF{\"name\":\"moon\",\"level\":3}");
  const auto profile = FtpFileClient::DownloadObject<Profile>("up/profile.json");
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->name, "moon");
  EXPECT_EQ(profile->level, 3);

  EXPECT_FALSE(FtpFileClient::DownloadObject<Profile>("up/missing.json"));
  WriteFile(Remote("up/broken.json"), "{\"name\":");
  // A file that cannot be fetched gives an empty result, but one that arrives and does not parse
  // throws.
  EXPECT_THROW(FtpFileClient::DownloadObject<Profile>("up/broken.json"), core::FormatError);
}

TEST_F(FtpFileClientTest, LocalFailuresAreRaisedAndRemoteOnesLogged) {
  EXPECT_THROW(FtpFileClient::Upload(LocalDir(), "no-such-file", "up/", false), core::IoError);
  WriteFile(Remote("up/there.txt"), "data");
  // The remote file exists, so the error can only come from the missing local directory.
  EXPECT_THROW(FtpFileClient::Download("up", "there.txt", (Local() / "no" / "such" / "dir").string()), core::IoError);

  FtpFileClient::Download("up", "not-there.txt", Local().string());
  EXPECT_FALSE(fs::exists(Local() / "not-there.txt"));
  EXPECT_TRUE(Logged(engine::LogType::Exception, "not-there.txt"));

  // A path cannot smuggle a second command into the exchange.
  EXPECT_THROW(FtpFileClient::MakeDirectory("x\r\nDELE up/there.txt"), core::ArgumentError);
  EXPECT_THROW(FtpFileClient::Rename("up/there.txt", "y\nDELE up/there.txt"), core::ArgumentError);
  // The file named in both DELE texts is still there, so neither was carried out. The second one
  // used a lone line feed, without a carriage return.
  EXPECT_TRUE(fs::exists(Remote("up/there.txt")));
}

}  // namespace
}  // namespace moon::net
