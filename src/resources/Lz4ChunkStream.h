// Lz4ChunkStream: the chunked LZ4 form that archive entries and compressed
// downloads are stored in. Each chunk is a varint of flags (bit 0: the data
// is an LZ4 block, bit 1: written by the high-compression encoder), a varint
// content length, a varint data length when bit 0 is set, then the data.
// Lengths read from a stream are checked against the block size before any
// buffer is sized from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/Exception.h"

namespace moon::res {

// The input ended inside a chunk, or a chunk's lengths cannot be right.
MOON_DECLARE_EXCEPTION(EndOfStreamError, core::IoError);

inline constexpr size_t kLz4BlockSize = 0x100000;

// Where a reader takes its bytes from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `max` bytes into `into`; 0 only at the end.
  virtual size_t Read(uint8_t* into, size_t max) = 0;
  // Sources that hold everything in memory hand it all out at once (and are
  // then at their end); none for the others.
  virtual std::optional<std::span<const uint8_t>> TakeAll() { return std::nullopt; }
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  size_t Read(uint8_t* into, size_t max) override;
  std::optional<std::span<const uint8_t>> TakeAll() override;

 private:
  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
};

// A file opened for reading; IoError when it cannot be opened or read.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(const std::string& path);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  size_t Read(uint8_t* into, size_t max) override;

 private:
  std::FILE* file_;
  std::string path_;
};

// Decompress mode: the content of a chunk stream, read in pieces.
class Lz4ChunkReader {
 public:
  explicit Lz4ChunkReader(ByteSource& source);
  // Up to `max` content bytes into `into`; 0 once the stream has ended at a
  // chunk boundary. EndOfStreamError for a cut or inconsistent chunk,
  // NotSupportedError for a compressed chunk whose flags exceed 3,
  // core::FormatError for a block that does not decode to its length.
  size_t Read(uint8_t* into, size_t max);

 private:
  struct Header {
    bool compressed;
    size_t content;
    size_t stored;
  };

  bool NextByte(uint8_t& byte);
  uint64_t ReadVarint(bool& atEnd);
  // The next chunk's header; false at the end of the stream.
  bool ReadHeader(Header& header);
  // The chunk's data: in place when buffered, else copied into data_.
  const uint8_t* Take(size_t count);
  // Decodes the chunk's data into `target` (room for header.content bytes).
  void Decode(const Header& header, uint8_t* target);
  void Refill();

  ByteSource& source_;
  bool inMemory_ = false;
  const uint8_t* in_ = nullptr;  // the whole source, or input_
  size_t inPos_ = 0;
  size_t inEnd_ = 0;
  std::vector<uint8_t> input_;  // read ahead from a source not in memory
  std::vector<uint8_t> block_;  // decoded content that did not fit a read
  size_t blockPos_ = 0;
  size_t blockEnd_ = 0;
  std::vector<uint8_t> data_;
  bool ended_ = false;
};

// Compress mode: collects content into blocks and hands each finished chunk
// to the sink. A block that LZ4 cannot shrink is stored as it is.
class Lz4ChunkWriter {
 public:
  using Sink = std::function<void(std::span<const uint8_t>)>;

  explicit Lz4ChunkWriter(Sink sink, bool highCompression = true, size_t blockSize = kLz4BlockSize);
  void Write(std::span<const uint8_t> bytes);
  // Emits what is buffered as a chunk (nothing when the buffer is empty).
  void Flush();

 private:
  void EmitBlock();

  Sink sink_;
  bool high_;
  size_t blockSize_;
  std::vector<uint8_t> block_;
  std::vector<uint8_t> chunk_;
};

// Whole-buffer forms.
std::vector<uint8_t> Lz4ChunkCompress(std::span<const uint8_t> content);
std::vector<uint8_t> Lz4ChunkDecompress(std::span<const uint8_t> stream);

}  // namespace moon::res
