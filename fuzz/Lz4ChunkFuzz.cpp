// Fuzzes the LZ4 chunk stream reader: any input decodes or is refused with
// one of the reader's errors; chunk lengths never steer an allocation past
// the block size. Whatever decodes is compressed again and must round-trip.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "FuzzCheck.h"
#include "core/Exception.h"
#include "resources/Lz4ChunkStream.h"

using moon::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace moon::res;
  std::vector<uint8_t> content;
  try {
    // Small reads exercise the piecewise path; a whole block the in-place one.
    MemorySource source(std::span<const uint8_t>(data, size));
    Lz4ChunkReader reader(source);
    std::vector<uint8_t> piece(size % 2 == 0 ? 97 : kLz4BlockSize);
    while (size_t n = reader.Read(piece.data(), piece.size())) content.insert(content.end(), piece.begin(), piece.begin() + n);
  } catch (const EndOfStreamError&) {
    return 0;
  } catch (const moon::core::NotSupportedError&) {
    return 0;
  } catch (const moon::core::FormatError&) {
    return 0;
  }
  Check(Lz4ChunkDecompress(Lz4ChunkCompress(content)) == content, "decoded content round-trips");
  return 0;
}
