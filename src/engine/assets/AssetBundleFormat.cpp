/*
 * Writes and reads the bundle container. Encode checks all entries and adds up the size before it
 * writes a byte, then writes the header and the entries in one pass. Decode walks the image once
 * with a bounds-checked reader, and relies on the reader's Fail not returning, so the code after a
 * check can take the value as good. Both refuse empty and repeated names and unknown kinds, so
 * what Encode writes passes the checks in Decode.
 */
#include "engine/assets/AssetBundleFormat.h"

#include <cstring>
#include <limits>
#include <unordered_set>

#include "core/Exception.h"
#include "engine/detail/ByteImage.h"

namespace moon::engine {
namespace {

using detail::ByteReader;
using detail::PutU16;
using detail::PutU32;

// The smallest entry: a one-byte name, its kind and no data.
constexpr std::size_t kMinEntrySize = 2 + 1 + 1 + 4;

// One upper bound is enough because the kinds run from 0 without gaps. A kind added after Audio
// must take its place here, or both directions refuse it.
bool KnownKind(std::uint8_t kind) { return kind <= static_cast<std::uint8_t>(AssetBundleFormat::Kind::Audio); }

}  // namespace

std::vector<std::uint8_t> AssetBundleFormat::Encode(std::span<const Entry> entries) {
  if (entries.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw core::ArgumentError("asset bundle: too many entries");
  }
  // Views are enough here, as the caller's entries stay in place during the call.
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
    if (!KnownKind(static_cast<std::uint8_t>(entry.kind)))
      throw core::ArgumentError("asset bundle: entry '" + entry.name + "' has an unknown kind");
    // Must match the write loop below. An entry "icon" with 10 bytes of data takes 2 + 4 + 1 + 4 +
    // 10 = 21 bytes, so a bundle of just that entry is 12 + 21 = 33 bytes.
    total += 2 + entry.name.size() + 1 + 4 + entry.bytes.size();
  }

  std::vector<std::uint8_t> out;
  out.reserve(total);
  out.insert(out.end(), std::begin(kMagic), std::end(kMagic));
  PutU16(out, kVersion);
  PutU16(out, 0);
  PutU32(out, static_cast<std::uint32_t>(entries.size()));
  for (const Entry& entry : entries) {
    // The checks above keep the name and data lengths within 16 and 32 bits, so these casts cut
    // nothing off.
    PutU16(out, static_cast<std::uint16_t>(entry.name.size()));
    out.insert(out.end(), entry.name.begin(), entry.name.end());
    detail::PutU8(out, static_cast<std::uint8_t>(entry.kind));
    PutU32(out, static_cast<std::uint32_t>(entry.bytes.size()));
    out.insert(out.end(), entry.bytes.begin(), entry.bytes.end());
  }
  return out;
}

std::vector<AssetBundleFormat::Entry> AssetBundleFormat::Decode(std::span<const std::uint8_t> image,
                                                                std::string_view source) {
  ByteReader reader(image, "asset bundle", source);
  auto magic = reader.Take(sizeof kMagic, "header");
  if (std::memcmp(magic.data(), kMagic, sizeof kMagic) != 0) reader.Fail("not an asset bundle (bad magic)");
  std::uint16_t version = reader.U16("header");
  if (version != kVersion && version != 1) {
    reader.Fail("unsupported version " + std::to_string(version) + " (this engine reads version " +
                std::to_string(kVersion) + ")");
  }
  if (reader.U16("header") != 0) reader.Fail("reserved header field is not zero");
  std::uint32_t count = reader.U32("header");
  // Checked before reserving, so a corrupt count cannot ask for gigabytes.
  const std::size_t minEntry = version == 1 ? kMinEntrySize - 1 : kMinEntrySize;
  // With 40 bytes left, version 2 allows at most 40 / 8 = 5 entries, and version 1, without the
  // kind byte, 40 / 7 = 5. Dividing avoids the overflow that multiplying a huge count could bring.
  if (count > reader.Remaining() / minEntry) {
    reader.Fail("entry count " + std::to_string(count) + " does not fit in the " +
                std::to_string(reader.Remaining()) + " bytes that follow the header");
  }

  std::vector<Entry> entries;
  entries.reserve(count);
  // Holds copies, unlike the set in Encode: each entry is moved into the result after its name is
  // noted, and a view of a short name would be left dangling.
  std::unordered_set<std::string> names;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string label = "entry " + std::to_string(i);
    std::uint16_t nameLength = reader.U16(label + " name length");
    if (nameLength == 0) reader.Fail(label + " has an empty name");
    auto name = reader.Take(nameLength, label + " name");
    Entry entry;
    entry.name.assign(reinterpret_cast<const char*>(name.data()), name.size());
    // A version 1 entry keeps the default kind, Bytes.
    if (version != 1) {
      const std::uint8_t kind = reader.U8(label + " kind");
      if (!KnownKind(kind)) reader.Fail(label + " ('" + entry.name + "') has unknown kind " + std::to_string(kind));
      entry.kind = static_cast<Kind>(kind);
    }
    std::uint32_t dataLength = reader.U32(label + " data length");
    auto data = reader.Take(dataLength, label + " ('" + entry.name + "') data");
    // Copied, so the entries do not depend on the image once Decode returns.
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
