/*
 * Writes and reads the archive's index and writes whole archives. For packing, each source is
 * compressed, turned into an index entry with its sizes, and laid out by Build as index first,
 * payloads after. For reading, ParseIndex checks the header against the bytes at hand and then
 * lets each entry read its own record. No payload offsets are stored, so the order of the entries
 * is what ties a record to its data.
 */
#include "resources/BundleArchive.h"

#include <limits>

#include "core/Exception.h"
#include "core/FileReplace.h"
#include "resources/Lz4ChunkStream.h"

namespace moon::res {

namespace {

void Need(std::span<const uint8_t> bytes, int position, size_t count) {
  // The order of the tests matters: a negative position is caught before the cast would make it
  // huge, and a position past the end before the subtraction could wrap.
  if (position < 0 || static_cast<size_t>(position) > bytes.size() || bytes.size() - position < count)
    throw core::ArgumentOutOfRangeError("archive read of " + std::to_string(count) + " bytes at " +
                                        std::to_string(position) + " runs past " + std::to_string(bytes.size()));
}

}  // namespace

uint16_t BundleArchiveIo::ReadUInt16(std::span<const uint8_t> bytes, int position) {
  Need(bytes, position, 2);
  return static_cast<uint16_t>(bytes[position] | bytes[position + 1] << 8);
}

int32_t BundleArchiveIo::ReadInt32(std::span<const uint8_t> bytes, int position) {
  Need(bytes, position, 4);
  const uint32_t v = static_cast<uint32_t>(bytes[position]) | static_cast<uint32_t>(bytes[position + 1]) << 8 |
                     static_cast<uint32_t>(bytes[position + 2]) << 16 | static_cast<uint32_t>(bytes[position + 3]) << 24;
  return static_cast<int32_t>(v);
}

std::string BundleArchiveIo::ReadString(std::span<const uint8_t> bytes, int& position) {
  const uint16_t length = ReadUInt16(bytes, position);
  Need(bytes, position + 2, length);
  std::string text(reinterpret_cast<const char*>(bytes.data()) + position + 2, length);
  // Moved only after both reads have succeeded, so a text that is cut short leaves the caller's
  // position unchanged.
  position += 2 + length;
  return text;
}

void BundleArchiveIo::WriteUInt16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void BundleArchiveIo::WriteInt32(std::vector<uint8_t>& out, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void BundleArchiveIo::WriteString(std::vector<uint8_t>& out, const std::string& text) {
  if (text.size() > std::numeric_limits<uint16_t>::max())
    throw core::ArgumentError("archive entry name of " + std::to_string(text.size()) + " bytes is too long");
  WriteUInt16(out, static_cast<uint16_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

// Works on a copy of the position and returns the distance covered. A record named "a.lua" takes 2
// + 5 + 8 = 15 bytes.
int BundleIndexEntry::Read(std::span<const uint8_t> bytes, int position) {
  int at = position;
  name = BundleArchiveIo::ReadString(bytes, at);
  storedSize = BundleArchiveIo::ReadInt32(bytes, at);
  contentSize = BundleArchiveIo::ReadInt32(bytes, at + 4);
  if (storedSize < 0 || contentSize < 0) throw core::FormatError("archive entry " + name + " has a negative size");
  return at + 8 - position;
}

void BundleIndexEntry::Write(std::vector<uint8_t>& out) const {
  BundleArchiveIo::WriteString(out, name);
  BundleArchiveIo::WriteInt32(out, storedSize);
  BundleArchiveIo::WriteInt32(out, contentSize);
}

std::optional<std::vector<BundleIndexEntry>> BundleIndex::ParseIndex(std::span<const uint8_t> bytes, int offset,
                                                                     int length) {
  if (length <= 7 || offset < 0) return std::nullopt;
  if (bytes.size() < static_cast<size_t>(offset) + static_cast<size_t>(length)) return std::nullopt;
  // Both header fields are stored before the completeness test, so after an empty result from a
  // header that was read, indexSize tells how many bytes are needed.
  indexSize = BundleArchiveIo::ReadInt32(bytes, offset);
  entryCount = BundleArchiveIo::ReadInt32(bytes, offset + 4);
  // Comes before the format checks: with 8 bytes at hand and an index size of 500 the answer is
  // "not yet". A size that is negative or too small passes this line and is refused by the next.
  if (length < indexSize) return std::nullopt;
  if (indexSize < 8) throw core::FormatError("archive index size " + std::to_string(indexSize) + " is below 8");
  if (entryCount < 0) throw core::FormatError("archive entry count " + std::to_string(entryCount) + " is negative");
  // Every record takes at least 10 bytes of the index.
  if (entryCount > (indexSize - 8) / 10)
    throw core::FormatError("archive index of " + std::to_string(indexSize) + " bytes cannot hold " +
                            std::to_string(entryCount) + " entries");
  // Records are read inside the index only, and must fill it exactly:
  // payload offsets hang on it.
  const std::span<const uint8_t> index = bytes.subspan(static_cast<size_t>(offset), static_cast<size_t>(indexSize));
  std::vector<BundleIndexEntry> entries(static_cast<size_t>(entryCount));
  // Records start after the two int32 header fields.
  int position = 8;
  for (BundleIndexEntry& entry : entries) position += entry.Read(index, position);
  if (position != indexSize)
    throw core::FormatError("archive records end at " + std::to_string(position) + ", not at the index size " +
                            std::to_string(indexSize));
  return entries;
}

void BundleEntrySource::Compress() { compressed = Lz4ChunkCompress(content); }

BundleIndexEntry BundleEntrySource::MakeEntry() const {
  // The sizes are tested before the casts, which would otherwise change a larger value.
  if (compressed.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ||
      content.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw core::ArgumentError("archive entry " + name + " is too large");
  return {name, static_cast<int32_t>(compressed.size()), static_cast<int32_t>(content.size())};
}

// Needs two passes, because the index begins with its own total size and that is known only when
// all entries are made. Sources must be compressed already: the stored sizes come from their
// compressed bytes.
std::vector<uint8_t> BundleArchiveIo::Build(const std::vector<BundleEntrySource>& sources) {
  int64_t indexSize = 8;
  std::vector<BundleIndexEntry> entries;
  entries.reserve(sources.size());
  for (const BundleEntrySource& source : sources) {
    entries.push_back(source.MakeEntry());
    indexSize += entries.back().RecordSize();
  }
  if (indexSize > kMaxIndexSize)
    throw core::ArgumentError("archive index of " + std::to_string(indexSize) + " bytes exceeds " +
                              std::to_string(kMaxIndexSize));
  std::vector<uint8_t> out;
  WriteInt32(out, static_cast<int32_t>(indexSize));
  WriteInt32(out, static_cast<int32_t>(entries.size()));
  for (const BundleIndexEntry& entry : entries) entry.Write(out);
  // Holds RecordSize and Write to the same layout; if one changed alone, readers would look for
  // the payloads in the wrong place.
  if (static_cast<int64_t>(out.size()) != indexSize)
    throw core::ArgumentError("archive index came out at " + std::to_string(out.size()) + " bytes, not " +
                              std::to_string(indexSize));
  // Same order as the entries above, since a reader finds a payload by adding up the stored sizes
  // before it.
  for (const BundleEntrySource& source : sources) out.insert(out.end(), source.compressed.begin(), source.compressed.end());
  return out;
}

int64_t BundleArchiveIo::Pack(const std::string& path, std::vector<BundleEntrySource>& sources) {
  // Must come before Build, which would otherwise record a stored size of 0 for a source not yet
  // compressed. The compressed bytes stay in the caller's sources afterwards.
  for (BundleEntrySource& source : sources) source.Compress();
  const std::vector<uint8_t> archive = Build(sources);
  core::ReplaceFile(path, archive, ".pack-tmp");
  return static_cast<int64_t>(archive.size());
}

}  // namespace moon::res
