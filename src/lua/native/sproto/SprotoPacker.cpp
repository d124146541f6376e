/*
 * Packs encoded messages group by group and restores them. Pack hands each 8-byte group to a
 * PackedOutput, either as a bitmap at once or as part of an open run, whose space is reserved
 * first and filled when the run closes. The output offset moves on even when nothing fits, so one
 * pass yields both the bytes and the size needed. Unpack counts in the same way.
 */
#include "lua/native/sproto/SprotoPacker.h"

#include <algorithm>
#include <cstring>

namespace moon::lua::native {

namespace {

constexpr std::size_t kGroup = 8;
// A run stores its group count minus one in a single byte, so 255 stands for 256 groups and no run
// can be longer.
constexpr int kMaxRunGroups = 256;

// Output that writes only what fits but counts everything.
class PackedOutput {
 public:
  PackedOutput(uint8_t* destination, std::size_t capacity) : dst_(destination), capacity_(capacity) {}

  std::size_t Size() const { return size_; }
  // Subtracting only after at is known to lie within capacity_ keeps the unsigned difference from
  // wrapping.
  bool Fits(std::size_t at, std::size_t n) const { return at <= capacity_ && n <= capacity_ - at; }

  void Reserve(std::size_t n) { size_ += n; }

  // Writes a group as its bitmap and its non-zero bytes.
  void Bitmap(const uint8_t group[kGroup], int nonZero) {
    const std::size_t at = size_;
    size_ += 1 + static_cast<std::size_t>(nonZero);
    if (!Fits(at, 1 + static_cast<std::size_t>(nonZero))) return;
    uint8_t bits = 0;
    uint8_t* p = dst_ + at + 1;
    for (std::size_t i = 0; i < kGroup; ++i) {
      if (group[i] != 0) {
        // Bit i stands for byte i: the group 11 00 22 00 00 00 00 00 becomes 05 11 22.
        bits |= static_cast<uint8_t>(1u << i);
        *p++ = group[i];
      }
    }
    dst_[at] = bits;
  }

  // Writes a raw run reserved at `at`: 0xFF, groups - 1, then the source
  // bytes zero-padded to whole groups.
  void Run(std::size_t at, int groups, const uint8_t* source, std::size_t available) {
    const std::size_t length = kGroup * static_cast<std::size_t>(groups);
    if (!Fits(at, 2 + length)) return;
    dst_[at] = 0xff;
    dst_[at + 1] = static_cast<uint8_t>(groups - 1);
    const std::size_t copy = std::min(length, available);
    std::memcpy(dst_ + at + 2, source, copy);
    if (copy < length) std::memset(dst_ + at + 2 + copy, 0, length - copy);
  }

 private:
  uint8_t* dst_;
  std::size_t capacity_;
  std::size_t size_ = 0;
};

}  // namespace

std::size_t SprotoPacker::MaxPackedSize(std::size_t size) {
  // 10 bytes pad to 16 and get 2 more for one run header, 18 in all. Many short runs stay within
  // the bound too, as a group that ends a run early has at most 5 non-zero bytes and saves the 2
  // bytes of that header.
  const std::size_t padded = (size + kGroup - 1) / kGroup * kGroup;
  const std::size_t runBytes = kGroup * kMaxRunGroups;
  return padded + 2 * ((padded + runBytes - 1) / runBytes);
}

std::size_t SprotoPacker::Pack(const uint8_t* source, std::size_t size, uint8_t* destination,
                               std::size_t capacity) {
  PackedOutput out(destination, capacity);
  int runGroups = 0;
  std::size_t runAt = 0;       // output offset of the open run
  std::size_t runSource = 0;   // source offset of its first group
  for (std::size_t offset = 0; offset < size; offset += kGroup) {
    uint8_t group[kGroup] = {};
    const std::size_t n = std::min(kGroup, size - offset);
    std::memcpy(group, source + offset, n);
    int nonZero = 0;
    for (std::size_t i = 0; i < kGroup; ++i) nonZero += group[i] != 0;

    if (runGroups > 0) {
      // Nearly dense groups are cheaper inside a run than as bitmaps.
      if (nonZero >= 6) {
        // With 6 non-zero bytes a bitmap takes 7 bytes and saves 1, but a new run afterwards costs
        // 2.
        out.Reserve(kGroup);
        if (++runGroups == kMaxRunGroups) {
          out.Run(runAt, runGroups, source + runSource, size - runSource);
          runGroups = 0;
        }
        continue;
      }
      out.Run(runAt, runGroups, source + runSource, size - runSource);
      runGroups = 0;
    } else if (nonZero == static_cast<int>(kGroup)) {
      // Only a group without zeros opens a run. Its bitmap would be ff, the byte that marks a run,
      // so such a group must never reach Bitmap.
      runAt = out.Size();
      runSource = offset;
      runGroups = 1;
      out.Reserve(2 + kGroup);
      continue;
    }
    out.Bitmap(group, nonZero);
  }
  // The closing run is written only when the whole output fits.
  if (runGroups > 0 && out.Size() <= capacity) {
    out.Run(runAt, runGroups, source + runSource, size - runSource);
  }
  return out.Size();
}

std::ptrdiff_t SprotoPacker::Unpack(const uint8_t* source, std::size_t size, uint8_t* destination,
                                    std::size_t capacity) {
  std::size_t out = 0;
  while (size > 0) {
    const uint8_t header = *source++;
    --size;
    if (header == 0xff) {
      if (size < 1) return -1;
      const std::size_t length = (static_cast<std::size_t>(source[0]) + 1) * kGroup;
      if (size - 1 < length) return -1;
      if (out < capacity) std::memcpy(destination + out, source + 1, std::min(length, capacity - out));
      source += 1 + length;
      size -= 1 + length;
      out += length;
      continue;
    }
    for (std::size_t i = 0; i < kGroup; ++i) {
      uint8_t byte = 0;
      if (header & (1u << i)) {
        if (size == 0) return -1;
        byte = *source++;
        --size;
      }
      if (out < capacity) destination[out] = byte;
      ++out;
    }
  }
  // A multiple of 8, since the padding of the last group is not removed: a 3-byte source comes
  // back as 8 bytes.
  return static_cast<std::ptrdiff_t>(out);
}

}  // namespace moon::lua::native
