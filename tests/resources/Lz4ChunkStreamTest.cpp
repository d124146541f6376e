// The LZ4 chunk stream: round trips through the writer and reader, streams
// built by hand (so the framing is pinned independently of the encoder), and
// the damaged streams the reader must refuse without reading out of bounds.
#include "resources/Lz4ChunkStream.h"

#include <gtest/gtest.h>
#include <lz4.h>

#include <random>
#include <string>
#include <vector>

namespace moon::res {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A fixed seed gives the same bytes on each run. Their lack of repetition leaves LZ4 nothing to
// shorten.
Bytes Random(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// The pattern is nine characters long, so the index stays clear of the literal's terminating zero.
Bytes Repetitive(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>("moonport "[i % 9]);
  return bytes;
}

// Reads seven bits a byte, lowest group first, until a byte without the high bit, and moves at
// past them. For example 0xAC 0x02 is 0x2C + (2 << 7) = 44 + 256 = 300. Running off the end throws
// through at().
uint64_t Varint(const Bytes& s, size_t& at) {
  uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t b = s.at(at++);
    v |= static_cast<uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return v;
  }
}

// Bit 0 of flags marks compressed data. The content length counts the bytes after decompression.
struct Chunk {
  uint64_t flags;
  uint64_t content;
};

// The chunk headers of a stream, walking it as the format describes.
std::vector<Chunk> Chunks(const Bytes& stream) {
  std::vector<Chunk> chunks;
  for (size_t at = 0; at < stream.size();) {
    Chunk c{Varint(stream, at), 0};
    c.content = Varint(stream, at);
    // A compressed chunk carries one more varint, its packed size, while a stored chunk's data is
    // as long as its content. The right side is evaluated first, so at is already past that varint
    // when the size is added.
    at += (c.flags & 1) ? Varint(stream, at) : c.content;
    chunks.push_back(c);
  }
  return chunks;
}

TEST(Lz4ChunkStreamTest, RoundTripsAndFramesBlocksAsWritten) {
  struct Case {
    const char* what;
    Bytes content;
    std::vector<Chunk> expected;
  };
  // Chunks that LZ4 cannot shorten are stored with flags 2, as with the random bytes and the last
  // 17 bytes of the long case. Empty content gives an empty stream with no chunk at all.
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"small text", Repetitive(5000), {{3, 5000}}},
      {"incompressible", Random(3000, 1), {{2, 3000}}},
      {"over one block", Repetitive(kLz4BlockSize * 2 + 17), {{3, kLz4BlockSize}, {3, kLz4BlockSize}, {2, 17}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes stream = Lz4ChunkCompress(c.content);
    const std::vector<Chunk> chunks = Chunks(stream);
    ASSERT_EQ(chunks.size(), c.expected.size());
    for (size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(chunks[i].flags, c.expected[i].flags);
      EXPECT_EQ(chunks[i].content, c.expected[i].content);
    }
    EXPECT_EQ(Lz4ChunkDecompress(stream), c.content);
  }
}

TEST(Lz4ChunkStreamTest, ReadsHandBuiltStreams) {
  // A stored chunk, a zero-length chunk (skipped), a stored chunk with flags
  // 0, and a compressed chunk made with the plain LZ4 block encoder.
  Bytes stream = {0x02, 0x05, 'h', 'e', 'l', 'l', 'o', 0x02, 0x00, 0x00, 0x03, 'a', 'b', 'c'};
  const Bytes block = Repetitive(300);
  std::vector<char> packed(LZ4_compressBound(300));
  const int n = LZ4_compress_default(reinterpret_cast<const char*>(block.data()), packed.data(), 300,
                                     static_cast<int>(packed.size()));
  ASSERT_GT(n, 0);
  // Below 128 the packed size fits in a single varint byte, which the header built next relies on.
  ASSERT_LT(n, 128);
  stream.insert(stream.end(), {0x01, 0xAC, 0x02, static_cast<uint8_t>(n)});  // 300 = 0xAC 0x02
  stream.insert(stream.end(), packed.begin(), packed.begin() + n);

  Bytes expected = Of("helloabc");
  expected.insert(expected.end(), block.begin(), block.end());
  EXPECT_EQ(Lz4ChunkDecompress(stream), expected);

  // Read in pieces smaller than a chunk, the content comes out the same.
  MemorySource source(stream);
  Lz4ChunkReader reader(source);
  Bytes pieces;
  // Seven bytes do not line up with the chunks of five, three and 300, so the reader has to carry
  // its position within a chunk from one call to the next.
  uint8_t piece[7];
  while (size_t got = reader.Read(piece, sizeof piece)) pieces.insert(pieces.end(), piece, piece + got);
  EXPECT_EQ(pieces, expected);
}

TEST(Lz4ChunkStreamTest, RefusesDamagedStreams) {
  const Bytes good = Lz4ChunkCompress(Repetitive(4000));
  Bytes corrupt = good;
  corrupt.resize(good.size() - 1);
  Bytes garbled = good;
  // The header takes fewer than six bytes, as 4000 needs only two varint bytes, so just packed
  // data is overwritten. The lengths still agree and the failure comes from decoding.
  for (size_t i = 6; i < garbled.size(); ++i) garbled[i] = 0xFF;

  struct Case {
    const char* what;
    Bytes stream;
    enum { EndOfStream, NotSupported, Format } error;
  };
  // The oversized content is 1 + (0x40 << 14) = 1,048,577 bytes. In the overlong varint nine 0xFF
  // bytes already fill 63 bits, so the seven bits of 0x7F no longer fit into 64.
  const std::vector<Case> cases = {
      {"ends inside the flags varint", {0x83}, Case::EndOfStream},
      {"ends before the content length", {0x02}, Case::EndOfStream},
      {"ends inside stored data", {0x02, 0x05, 'h', 'e'}, Case::EndOfStream},
      {"compressed data cut short", corrupt, Case::EndOfStream},
      {"more data than content", {0x03, 0x02, 0x05, 1, 2, 3, 4, 5}, Case::EndOfStream},
      {"content over the block size", {0x02, 0x81, 0x80, 0x40}, Case::EndOfStream},
      {"length over 64 bits", {0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, Case::EndOfStream},
      {"compressed flags above 3", {0x07, 0x01, 0x01, 0x00}, Case::NotSupported},
      {"block that does not decode", garbled, Case::Format},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The kinds of damage are told apart by exception type, so a case that fails with the wrong
    // one fails the test.
    switch (c.error) {
      case Case::EndOfStream: EXPECT_THROW(Lz4ChunkDecompress(c.stream), EndOfStreamError); break;
      case Case::NotSupported: EXPECT_THROW(Lz4ChunkDecompress(c.stream), core::NotSupportedError); break;
      case Case::Format: EXPECT_THROW(Lz4ChunkDecompress(c.stream), core::FormatError); break;
    }
  }
}

}  // namespace
}  // namespace moon::res
