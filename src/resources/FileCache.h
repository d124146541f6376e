// FileCache: splits a bundle-of-entries archive held in memory into files
// under a folder (by default the persistent data folder), one per entry, at
// once or as a routine that stores one entry per wait. How an entry's LZ4
// chunk stream becomes a file is its subclass's (ResourceBootstrap).
//
// Entry names come from downloaded archives: a name that would leave the
// folder refuses the whole archive before anything is written. Each entry is
// written beside its file and renamed over it once complete and of the
// length the index states, so a failure leaves the old file in place.
//
// Main thread only; the shared instance is not locked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/coroutine/Routine.h"
#include "resources/BundleArchive.h"

namespace moon::res {

class StagingFile;

class FileCache {
 public:
  static constexpr size_t kIndexBufferSize = static_cast<size_t>(kMaxIndexSize);
  static constexpr size_t kCopyBufferSize = 1000000;
  // The one entry name stored with a suffix of its own.
  static constexpr const char* kSpecialName = "version";
  static constexpr const char* kSpecialSuffix = ".txt";
  static constexpr const char* kNormalSuffix = "";
  static constexpr const char* kSeparator = "/";

  FileCache();
  virtual ~FileCache() = default;
  FileCache(const FileCache&) = delete;
  FileCache& operator=(const FileCache&) = delete;

  // Entries stored / entries of the index; 0 while no index is parsed, 1
  // for a parsed index without entries.
  float Progress() const;
  void ResetCounters();
  // Drops the buffers, the index and the entry being collected. Buffers come
  // back on the next operation that needs them.
  virtual void Release();

  // Takes archive bytes from its first byte on; may be called with the
  // archive in pieces. FormatError for an index over kIndexBufferSize bytes
  // or a damaged one, ArgumentError for an entry name that leaves the
  // folder, IoError for an entry that cannot be stored.
  virtual void Write(std::span<const uint8_t> bytes);
  // Takes the bytes that follow the index.
  virtual void WriteBody(std::span<const uint8_t> bytes);
  // Unpacks a whole archive into `folder`, then releases. Also FormatError
  // for an archive that ends before its last entry.
  virtual void Unpack(std::span<const uint8_t> bytes, const std::string& folder);

  // The routine forms; a failed entry fails the routine.
  virtual engine::Routine UnpackRoutine(std::vector<uint8_t> bytes);
  virtual engine::Routine HeaderRoutine(std::span<const uint8_t> bytes);
  virtual engine::Routine BodyRoutine(std::span<const uint8_t> bytes);

  // Stream operations of the subclass.
  virtual bool CompressToFile(std::span<const uint8_t> bytes, const std::string& path) = 0;
  virtual bool CompressFile(const std::string& source, const std::string& destination) = 0;
  virtual std::vector<uint8_t> Decompress(std::span<const uint8_t> bytes) = 0;
  virtual bool DecompressToFile(std::span<const uint8_t> bytes, const std::string& path) = 0;
  virtual engine::Routine DecompressToFileRoutine(std::vector<uint8_t> bytes, std::string path) = 0;
  virtual engine::Routine DecompressFileRoutine(std::string source, std::string destination) = 0;

  int doneCount() const { return doneCount_; }
  const std::string& targetFolder() const { return targetFolder_; }
  bool released() const { return indexBuffer_.empty(); }
  // Where entry `name` is stored: target folder + name + its suffix.
  std::filesystem::path TargetPath(const std::string& name) const;

  // The shared instance (a ResourceBootstrap), made on first use.
  static std::shared_ptr<FileCache> Shared();
  // Releases the shared instance and forgets it.
  static void ReleaseInstance();
  static float SharedProgress();
  static void SharedUnpack(std::span<const uint8_t> bytes, const std::string& folder);
  static bool SharedCompressToFile(std::span<const uint8_t> bytes, const std::string& path);
  static bool SharedCompressFile(const std::string& source, const std::string& destination);
  static std::vector<uint8_t> SharedDecompress(std::span<const uint8_t> bytes);
  static bool SharedDecompressToFile(std::span<const uint8_t> bytes, const std::string& path);
  static engine::Routine SharedUnpackRoutine(std::vector<uint8_t> bytes);
  static engine::Routine SharedDecompressToFileRoutine(std::vector<uint8_t> bytes, std::string path);
  static engine::Routine SharedDecompressFileRoutine(std::string source, std::string destination);

 protected:
  // The chunk buffer of the stream operations (kCopyBufferSize bytes).
  std::vector<uint8_t>& CopyBuffer();

 private:
  // A fresh unpack into `folder`: buffers back, counters and index cleared.
  void Begin(const std::string& folder);
  // Feeds the index buffer; the payload bytes of `bytes` once the index is
  // parsed, none while more index bytes are needed.
  std::optional<std::span<const uint8_t>> TakeIndex(std::span<const uint8_t> bytes);
  // The current entry's stored bytes once complete (in place when they lie
  // whole in `bytes`, else gathered over calls); none while incomplete.
  std::optional<std::span<const uint8_t>> Collect(std::span<const uint8_t>& bytes);
  void PrepareFolder(const std::filesystem::path& target);
  // Checks the stored entry's length, renames it over its file, counts it.
  void Finish(StagingFile& staged);
  void CheckComplete() const;

  int doneCount_ = 0;
  std::vector<uint8_t> indexBuffer_;
  std::vector<uint8_t> copyBuffer_;
  size_t indexFilled_ = 0;
  int64_t entryWritten_ = 0;
  std::string currentSuffix_;
  std::string targetFolder_;
  std::optional<BundleIndex> header_;
  std::optional<std::vector<BundleIndexEntry>> entries_;
  std::vector<std::filesystem::path> targets_;  // checked path of each entry
  std::optional<std::vector<uint8_t>> entryBuffer_;
  size_t nextEntry_ = 0;
  std::filesystem::path lastFolder_;  // made already in this unpack
};

}  // namespace moon::res
