// Fuzzes the archive index reader: any input, read as the start of an
// archive, either yields entries whose records fill the index exactly, is not
// a whole index yet, or is refused with one of the reader's errors; never a
// read out of bounds or an allocation sized by a field unchecked. An index
// that parses is written back and must read the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "FuzzCheck.h"
#include "core/Exception.h"
#include "resources/BundleArchive.h"

using moon::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace moon::res;
  const std::span<const uint8_t> bytes(data, size);
  BundleIndex index;
  try {
    auto entries = index.ParseIndex(bytes, 0, static_cast<int>(size));
    if (!entries) return 0;
    std::vector<uint8_t> again;
    BundleArchiveIo::WriteInt32(again, index.indexSize);
    BundleArchiveIo::WriteInt32(again, index.entryCount);
    for (const BundleIndexEntry& entry : *entries) entry.Write(again);
    Check(again.size() == static_cast<size_t>(index.indexSize), "records fill the index");
    Check(std::equal(again.begin(), again.end(), data), "index writes back as read");
    BundleIndex reread;
    auto second = reread.ParseIndex(again, 0, static_cast<int>(again.size()));
    Check(second && second->size() == entries->size(), "index reads back");
  } catch (const moon::core::FormatError&) {
  } catch (const moon::core::ArgumentOutOfRangeError&) {
  }
  return 0;
}
