// The bundle-of-entries archive: many named files in one. An index (int32
// index size, int32 entry count, then per entry a uint16 name length, the
// UTF-8 name, int32 stored size and int32 content size; all little-endian)
// is followed by the entries' payloads back to back, each the entry's bytes
// as an LZ4 chunk stream. The index is at most kMaxIndexSize bytes.
//
// Indexes come from downloaded files: every read is bounds-checked, sizes
// are checked before anything is allocated from them, and the records must
// end exactly where the index size says.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace moon::res {

inline constexpr int32_t kMaxIndexSize = 10240;

class BundleIndexEntry {
 public:
  std::string name;
  int32_t storedSize = 0;
  int32_t contentSize = 0;

  // Fills the entry from the record at `position`; the bytes consumed (2 +
  // name length + 8). ArgumentOutOfRangeError for a record that runs past
  // the array, FormatError for a negative size.
  int Read(std::span<const uint8_t> bytes, int position);
  void Write(std::vector<uint8_t>& out) const;
  int RecordSize() const { return static_cast<int>(name.size()) + 10; }
};

class BundleIndex {
 public:
  int32_t indexSize = 0;
  int32_t entryCount = 0;

  // The entries of the index in bytes[offset .. offset + length); none while
  // those bytes do not hold the whole index yet (fewer than 8, or fewer than
  // the index size). FormatError for a header or records that cannot be an
  // index; ArgumentOutOfRangeError for a range outside the array.
  std::optional<std::vector<BundleIndexEntry>> ParseIndex(std::span<const uint8_t> bytes, int offset, int length);
};

class BundleEntrySource {
 public:
  std::string name;
  std::vector<uint8_t> content;
  std::vector<uint8_t> compressed;

  // compressed = content as an LZ4 chunk stream (high compression, 1 MiB blocks).
  void Compress();
  BundleIndexEntry MakeEntry() const;
};

class BundleArchiveIo {
 public:
  BundleArchiveIo() = delete;

  // Little-endian reads; ArgumentOutOfRangeError past the array's end.
  static uint16_t ReadUInt16(std::span<const uint8_t> bytes, int position);
  static int32_t ReadInt32(std::span<const uint8_t> bytes, int position);
  // A uint16 byte count and that many UTF-8 bytes; advances past both.
  static std::string ReadString(std::span<const uint8_t> bytes, int& position);

  static void WriteUInt16(std::vector<uint8_t>& out, uint16_t value);
  static void WriteInt32(std::vector<uint8_t>& out, int32_t value);
  // ArgumentError for a text over 65535 bytes.
  static void WriteString(std::vector<uint8_t>& out, const std::string& text);

  // Compresses every source and writes the archive to `path` (written under
  // a temporary name and renamed over it); the archive's length.
  // ArgumentError for an index over kMaxIndexSize bytes or an entry over
  // 2 GiB; IoError when the file cannot be written.
  static int64_t Pack(const std::string& path, std::vector<BundleEntrySource>& sources);
  // The archive's bytes, for sources already compressed.
  static std::vector<uint8_t> Build(const std::vector<BundleEntrySource>& sources);
};

}  // namespace moon::res
