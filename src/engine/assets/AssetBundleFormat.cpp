#include "engine/assets/AssetBundleFormat.h"

#include <cstring>
#include <limits>
#include <unordered_set>

#include "core/Exception.h"

namespace moon::engine {
namespace {

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Bounds-checked cursor over the image; every read states what it reads so
// that a short file says where it ended.
class Reader {
 public:
  Reader(std::span<const std::uint8_t> image, std::string_view source) : image_(image), source_(source) {}

  std::size_t Remaining() const { return image_.size() - pos_; }
  std::size_t Position() const { return pos_; }

  std::span<const std::uint8_t> Take(std::size_t count, const std::string& what) {
    if (count > Remaining()) {
      Fail("truncated " + what + " at offset " + std::to_string(pos_) + " (needs " + std::to_string(count) +
           " bytes, " + std::to_string(Remaining()) + " left)");
    }
    auto bytes = image_.subspan(pos_, count);
    pos_ += count;
    return bytes;
  }

  std::uint16_t U16(const std::string& what) {
    auto b = Take(2, what);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
  }

  std::uint32_t U32(const std::string& what) {
    auto b = Take(4, what);
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  }

  [[noreturn]] void Fail(const std::string& problem) const {
    throw core::FormatError("asset bundle '" + std::string(source_) + "': " + problem);
  }

 private:
  std::span<const std::uint8_t> image_;
  std::string_view source_;
  std::size_t pos_ = 0;
};

// The smallest entry: a one-byte name and no data.
constexpr std::size_t kMinEntrySize = 2 + 1 + 4;

}  // namespace

std::vector<std::uint8_t> AssetBundleFormat::Encode(std::span<const Entry> entries) {
  if (entries.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw core::ArgumentError("asset bundle: too many entries");
  }
  std::unordered_set<std::string_view> names;
  std::size_t total = kHeaderSize;
  for (const Entry& entry : entries) {
    if (entry.name.empty()) throw core::ArgumentError("asset bundle: an entry has an empty name");
    if (entry.name.size() > kMaxNameLength) {
      throw core::ArgumentError("asset bundle: entry name longer than 65535 bytes");
    }
    if (entry.bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
      throw core::ArgumentError("asset bundle: entry '" + entry.name + "' is 4 GiB or larger");
    }
    if (!names.insert(entry.name).second) {
      throw core::ArgumentError("asset bundle: duplicate entry name '" + entry.name + "'");
    }
    total += 2 + entry.name.size() + 4 + entry.bytes.size();
  }

  std::vector<std::uint8_t> out;
  out.reserve(total);
  out.insert(out.end(), std::begin(kMagic), std::end(kMagic));
  PutU16(out, kVersion);
  PutU16(out, 0);
  PutU32(out, static_cast<std::uint32_t>(entries.size()));
  for (const Entry& entry : entries) {
    PutU16(out, static_cast<std::uint16_t>(entry.name.size()));
    out.insert(out.end(), entry.name.begin(), entry.name.end());
    PutU32(out, static_cast<std::uint32_t>(entry.bytes.size()));
    out.insert(out.end(), entry.bytes.begin(), entry.bytes.end());
  }
  return out;
}

std::vector<AssetBundleFormat::Entry> AssetBundleFormat::Decode(std::span<const std::uint8_t> image,
                                                                std::string_view source) {
  Reader reader(image, source);
  auto magic = reader.Take(sizeof kMagic, "header");
  if (std::memcmp(magic.data(), kMagic, sizeof kMagic) != 0) reader.Fail("not an asset bundle (bad magic)");
  std::uint16_t version = reader.U16("header");
  if (version != kVersion) {
    reader.Fail("unsupported version " + std::to_string(version) + " (this engine reads version " +
                std::to_string(kVersion) + ")");
  }
  if (reader.U16("header") != 0) reader.Fail("reserved header field is not zero");
  std::uint32_t count = reader.U32("header");
  // Checked before reserving, so a corrupt count cannot ask for gigabytes.
  if (count > reader.Remaining() / kMinEntrySize) {
    reader.Fail("entry count " + std::to_string(count) + " does not fit in the " +
                std::to_string(reader.Remaining()) + " bytes that follow the header");
  }

  std::vector<Entry> entries;
  entries.reserve(count);
  std::unordered_set<std::string> names;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string label = "entry " + std::to_string(i);
    std::uint16_t nameLength = reader.U16(label + " name length");
    if (nameLength == 0) reader.Fail(label + " has an empty name");
    auto name = reader.Take(nameLength, label + " name");
    Entry entry;
    entry.name.assign(reinterpret_cast<const char*>(name.data()), name.size());
    std::uint32_t dataLength = reader.U32(label + " data length");
    auto data = reader.Take(dataLength, label + " ('" + entry.name + "') data");
    entry.bytes.assign(data.begin(), data.end());
    if (!names.insert(entry.name).second) reader.Fail("duplicate entry name '" + entry.name + "'");
    entries.push_back(std::move(entry));
  }
  if (reader.Remaining() != 0) {
    reader.Fail(std::to_string(reader.Remaining()) + " unexpected bytes after the last entry at offset " +
                std::to_string(reader.Position()));
  }
  return entries;
}

}  // namespace moon::engine
