// FtpFileClient: synchronous operations on the one FTP server the game's
// files live on: upload (optionally AES-encrypted with the script cipher),
// download, download into an object, listings, existence tests, directory
// creation and rename. Every remote path is appended to the base address;
// every request logs in with the configured account (AppConfig's FtpUser and
// FtpPassword, never logged). Each operation logs the address it uses.
// Failures of the FTP exchange (connection, login, a refusing reply, a
// timeout) are logged as exceptions and give the neutral result; local
// failures (a missing or unwritable file, a failed encryption, a remote path
// holding a line break) are raised.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Exception.h"

namespace moon::net {

MOON_DECLARE_EXCEPTION(FtpError, core::IoError);

class FtpFileClient {
 public:
  FtpFileClient() = delete;

  static constexpr const char* kAddressPrefix = "ftp://files.moonport.example/";
  static constexpr const char* kSeparator = "/";
  static constexpr std::chrono::milliseconds kTimeout{100000};
  static constexpr std::chrono::milliseconds kShortTimeout{60000};
  // Download reads are at most this long.
  static constexpr long kChunkSize = 1024;

  static constexpr const char* kUploadLabel = "FTP upload: ";
  static constexpr const char* kDownloadLabel = "FTP download: ";
  static constexpr const char* kListLabel = "FTP list: ";
  static constexpr const char* kExistsLabel = "FTP exists: ";
  static constexpr const char* kMakeDirectoryLabel = "FTP make directory: ";
  static constexpr const char* kRenameLabel = "FTP rename: ";

  // The prefix, the platform's name and the separator, unless replaced.
  static std::string BaseAddress();
  static void SetBaseAddress(std::string address);
  // Replaces the account read from the settings.
  static void SetCredentials(std::string user, std::string password);
  static std::string User();

  // Uploads localDirectory + fileName as remoteDirectory + fileName.
  static void Upload(const std::string& localDirectory, const std::string& fileName,
                     const std::string& remoteDirectory, bool encrypt);
  // Downloads remoteDirectory/fileName into localDirectory/fileName; a
  // failed transfer leaves what was written in place.
  static void Download(const std::string& remoteDirectory, const std::string& fileName,
                       const std::string& localDirectory);
  // The remote file's UTF-8 text; none when the exchange failed.
  static std::optional<std::string> DownloadText(const std::string& remotePath);
  // The remote file's JSON read as a T (nlohmann's from_json); none when the
  // exchange failed. Text that does not read as a T is a FormatError.
  template <class T>
  static std::optional<T> DownloadObject(const std::string& remotePath) {
    std::optional<std::string> text = DownloadText(remotePath);
    if (!text) return std::nullopt;
    try {
      return nlohmann::json::parse(*text).get<T>();
    } catch (const nlohmann::json::exception& e) {
      throw core::FormatError("the downloaded " + remotePath + " does not read as the expected object: " + e.what());
    }
  }
  // The names in the directory (NLST), as far as they arrived.
  static std::vector<std::string> ListDirectory(const std::string& remoteDirectory);
  // Whether a line of the directory's LIST ends in " " + name.
  static bool FileExists(const std::string& remoteDirectory, const std::string& name);
  // Whether the parent's LIST names the path's last component.
  static bool DirectoryExists(const std::string& remotePath);
  // Creates the directory unless it exists.
  static void MakeDirectory(const std::string& remotePath);
  // Renames the file; a relative new name stays in the file's directory.
  static void Rename(const std::string& remotePath, const std::string& newName);
};

}  // namespace moon::net
