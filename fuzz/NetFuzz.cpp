// Outside bytes through the frame cutter and the byte buffer's reads. The
// first byte picks the path:
//  - even: the rest is a masked stream, fed whole and again in pieces whose
//    sizes come from the stream itself; both must cut the same messages up
//    to a wrong magic, no body may exceed a frame, and the buffer may keep
//    no more than one incomplete frame;
//  - odd: the rest is a buffer's content, read by a sequence of typed reads
//    the bytes choose; no read may crash or allocate past the content.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

#include "engine/log/Debug.h"
#include "net/ByteBuffer.h"
#include "net/FrameCodec.h"

namespace {

using moon::net::ByteBuffer;
using moon::net::FrameCodec;
using moon::net::FrameCutter;
using moon::net::NetMessage;

std::deque<NetMessage> CutWhole(std::vector<std::uint8_t> bytes) {
  FrameCutter cutter;
  std::deque<NetMessage> queue;
  cutter.Feed(bytes.data(), static_cast<std::int32_t>(bytes.size()), queue);
  return queue;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

void FuzzCutter(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> stream(data, data + size);
  const std::deque<NetMessage> whole = CutWhole(stream);

  FrameCutter cutter;
  std::deque<NetMessage> pieces;
  std::vector<std::uint8_t> copy = stream;
  std::size_t at = 0;
  while (at < copy.size()) {
    const std::size_t n = std::min<std::size_t>(1 + stream[at] % 97, copy.size() - at);
    cutter.Feed(copy.data() + at, static_cast<std::int32_t>(n), pieces);
    Check(cutter.buffer().Available() < FrameCodec::kMaxFrameSize);
    Check(cutter.buffer().ReadPosition() == 0);
    at += n;
  }
  // Frames start at the same offsets however the stream is cut. A wrong
  // magic ends the whole feed, but only the rest of its own piece when
  // cut: the whole cut is a prefix of the cut in pieces.
  Check(whole.size() <= pieces.size());
  for (std::size_t i = 0; i < whole.size(); ++i) {
    const auto a = whole[i].body->Unread();
    const auto b = pieces[i].body->Unread();
    Check(whole[i].mainId == pieces[i].mainId && whole[i].subId == pieces[i].subId);
    Check(a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin()));
    Check(whole[i].body->Available() <= FrameCodec::kMaxBodySize);
  }
}

void FuzzReads(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return;
  const std::size_t split = data[0] % (size + 1);
  ByteBuffer buffer;
  buffer.WriteRange(data + split, static_cast<std::int32_t>(size - split));
  if (size == split) buffer.WriteByte(0);
  for (std::size_t i = 1; i < split; ++i) {
    const std::int32_t before = buffer.Available();
    try {
      switch (data[i] % 9) {
        case 0: buffer.ReadByte(); break;
        case 1: buffer.ReadInt16(); break;
        case 2: buffer.ReadInt32(); break;
        case 3: buffer.ReadDouble(); break;
        case 4: buffer.ReadString(); break;
        case 5: Check(static_cast<std::int32_t>(buffer.ReadBytes()->Length()) <= before); break;
        case 6: buffer.Skip(data[i] / 9); break;
        case 7: buffer.Compact(); break;
        default: buffer.ReadInt64(); break;
      }
    } catch (const moon::core::Exception&) {
      // Refused reads (a negative length, a skip past the content) are errors, not faults.
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  moon::engine::Debug::SetConsoleOutput(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  if (data[0] % 2 == 0) FuzzCutter(data + 1, size - 1);
  else FuzzReads(data + 1, size - 1);
  return 0;
}
