/*
 * Packs bytes into length-prefixed LZ4 chunks and unpacks them again piece by piece. The writer
 * gathers content until a block is full, compresses it and passes one chunk to its sink; Flush
 * must follow the last Write, or a partly filled block is never emitted. The reader pulls bytes
 * from a ByteSource, either straight from memory or through a read-ahead buffer, parses a header,
 * and decodes into the caller's buffer or into a block of its own that later reads drain. A
 * source, and the memory behind it, must outlive the reader.
 */
#include "resources/Lz4ChunkStream.h"

#include <lz4.h>
#include <lz4hc.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace moon::res {

namespace {

constexpr size_t kInputChunk = 64 * 1024;
constexpr uint64_t kCompressedFlag = 1;
constexpr uint64_t kHighFlag = 2;

// Writes seven bits per byte, lowest first, with the top bit set while more follow. 300 becomes AC
// 02: the low seven bits are 2C, marked with 80, and 300 >> 7 leaves 2.
void PutVarint(std::vector<uint8_t>& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value));
}

}  // namespace

size_t MemorySource::Read(uint8_t* into, size_t max) {
  const size_t n = std::min(max, bytes_.size() - position_);
  if (n > 0) std::memcpy(into, bytes_.data() + position_, n);
  position_ += n;
  return n;
}

std::optional<std::span<const uint8_t>> MemorySource::TakeAll() {
  std::span<const uint8_t> rest = bytes_.subspan(position_);
  // Moving to the end makes a later Read return 0 rather than hand out the same bytes twice.
  position_ = bytes_.size();
  return rest;
}

FileSource::FileSource(const std::string& path) : file_(std::fopen(path.c_str(), "rb")), path_(path) {
  // The destructor does not run when the constructor throws, so fclose never sees a null file.
  if (file_ == nullptr) throw core::IoError("cannot open " + path + ": " + std::strerror(errno));
}

FileSource::~FileSource() { std::fclose(file_); }

size_t FileSource::Read(uint8_t* into, size_t max) {
  const size_t n = std::fread(into, 1, max, file_);
  // fread returns 0 both at the end and on an error; only ferror tells them apart.
  if (n == 0 && std::ferror(file_)) throw core::IoError("cannot read " + path_);
  return n;
}

Lz4ChunkReader::Lz4ChunkReader(ByteSource& source) : source_(source) {
  // An empty memory source still returns a span, so it is treated as in memory with nothing left.
  if (std::optional<std::span<const uint8_t>> all = source_.TakeAll()) {
    inMemory_ = true;
    in_ = all->data();
    inEnd_ = all->size();
  }
}

void Lz4ChunkReader::Refill() {
  // A source in memory has no more to give; the positions stay equal, which NextByte takes as the
  // end.
  if (inMemory_) return;
  if (input_.empty()) input_.resize(kInputChunk);
  in_ = input_.data();
  inPos_ = 0;
  inEnd_ = source_.Read(input_.data(), input_.size());
}

bool Lz4ChunkReader::NextByte(uint8_t& byte) {
  if (inPos_ == inEnd_) {
    Refill();
    if (inPos_ == inEnd_) return false;
  }
  byte = in_[inPos_++];
  return true;
}

// `atEnd` is set, and 0 returned, when the input ends before the first byte.
uint64_t Lz4ChunkReader::ReadVarint(bool& atEnd) {
  uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    uint8_t byte;
    if (!NextByte(byte)) {
      if (shift == 0) {
        atEnd = true;
        return 0;
      }
      throw EndOfStreamError("LZ4 chunk stream ends inside a length");
    }
    // Nine bytes fill bits 0 to 62, so the tenth may add just bit 63. A tenth byte with its
    // continuation bit set also exceeds 1, which keeps the shift from going past 63.
    if (shift == 63 && byte > 1) throw EndOfStreamError("LZ4 chunk length does not fit in 64 bits");
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return value;
  }
}

// The returned pointer refers to the source's memory, input_ or data_, so it has to be used before
// the next read from the stream.
const uint8_t* Lz4ChunkReader::Take(size_t count) {
  if (inEnd_ - inPos_ >= count) {
    const uint8_t* at = in_ + inPos_;
    inPos_ += count;
    return at;
  }
  if (inMemory_) throw EndOfStreamError("LZ4 chunk stream ends inside a chunk's data");
  // Lengths are checked against the block size before this allocation.
  data_.resize(count);
  const size_t buffered = inEnd_ - inPos_;
  std::memcpy(data_.data(), in_ + inPos_, buffered);
  inPos_ = inEnd_;
  // The rest is read straight into data_, past the read-ahead buffer, and exactly up to the
  // chunk's end, so the next refill starts at the following header.
  for (size_t done = buffered; done < count;) {
    const size_t n = source_.Read(data_.data() + done, count - done);
    if (n == 0) throw EndOfStreamError("LZ4 chunk stream ends inside a chunk's data");
    done += n;
  }
  return data_.data();
}

bool Lz4ChunkReader::ReadHeader(Header& header) {
  bool atEnd = false;
  const uint64_t flags = ReadVarint(atEnd);
  if (atEnd) return false;
  const uint64_t length = ReadVarint(atEnd);
  if (atEnd) throw EndOfStreamError("LZ4 chunk stream ends inside a chunk header");
  // Checked while still 64 bits wide; the limit also keeps the later casts to int in range.
  if (length > kLz4BlockSize)
    throw EndOfStreamError("LZ4 chunk of " + std::to_string(length) + " bytes exceeds the block size");
  header.compressed = (flags & kCompressedFlag) != 0;
  header.content = static_cast<size_t>(length);
  header.stored = header.content;
  // Plain data has no third varint: its stored length is its content length.
  if (!header.compressed) return true;
  if (flags > 3) throw core::NotSupportedError("LZ4 chunk flags " + std::to_string(flags) + " are not supported");
  const uint64_t stored = ReadVarint(atEnd);
  if (atEnd) throw EndOfStreamError("LZ4 chunk stream ends inside a chunk header");
  if (stored > length) throw EndOfStreamError("LZ4 chunk holds more data than content");
  header.stored = static_cast<size_t>(stored);
  return true;
}

void Lz4ChunkReader::Decode(const Header& header, uint8_t* target) {
  const uint8_t* data = Take(header.stored);
  if (!header.compressed) {
    std::memcpy(target, data, header.content);
    return;
  }
  const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(data), reinterpret_cast<char*>(target),
                                    static_cast<int>(header.stored), static_cast<int>(header.content));
  // LZ4 returns a negative number for malformed data and a smaller count for a short block; this
  // one comparison catches both.
  if (n != static_cast<int>(header.content)) throw core::FormatError("LZ4 block does not decode to its stated length");
}

// Returns content from one chunk at most, so a result below max does not mean the end. With max
// 65536, a full chunk of 1048576 bytes is decoded once into block_ and handed out over 16 calls.
size_t Lz4ChunkReader::Read(uint8_t* into, size_t max) {
  if (max == 0) return 0;
  if (blockPos_ == blockEnd_) {
    Header header;
    for (;;) {
      if (ended_ || !ReadHeader(header)) {
        ended_ = true;
        return 0;
      }
      if (header.content > 0) break;
      Take(header.stored);  // a chunk without content is skipped
    }
    // A chunk that fits the caller's room is decoded there.
    if (header.content <= max) {
      Decode(header, into);
      return header.content;
    }
    // Sized to the largest permitted chunk at once, so block_ grows a single time.
    if (block_.size() < header.content) block_.resize(kLz4BlockSize);
    Decode(header, block_.data());
    blockPos_ = 0;
    blockEnd_ = header.content;
  }
  const size_t n = std::min(max, blockEnd_ - blockPos_);
  std::memcpy(into, block_.data() + blockPos_, n);
  blockPos_ += n;
  return n;
}

Lz4ChunkWriter::Lz4ChunkWriter(Sink sink, bool highCompression, size_t blockSize)
    : sink_(std::move(sink)), high_(highCompression), blockSize_(blockSize) {
  if (blockSize_ == 0 || blockSize_ > kLz4BlockSize)
    throw core::ArgumentOutOfRangeError("LZ4 block size must lie in 1 .. " + std::to_string(kLz4BlockSize));
  block_.reserve(blockSize_);
}

void Lz4ChunkWriter::Write(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    // A full block is emitted at once, so there is room here on each pass and the loop advances.
    // With a block size of 4, writing 10 bytes emits two chunks and leaves 2 bytes for Flush.
    const size_t take = std::min(bytes.size(), blockSize_ - block_.size());
    block_.insert(block_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
    if (block_.size() == blockSize_) EmitBlock();
  }
}

void Lz4ChunkWriter::Flush() {
  if (!block_.empty()) EmitBlock();
}

void Lz4ChunkWriter::EmitBlock() {
  const int length = static_cast<int>(block_.size());
  std::vector<uint8_t> packed(static_cast<size_t>(LZ4_compressBound(length)));
  const char* src = reinterpret_cast<const char*>(block_.data());
  char* dst = reinterpret_cast<char*>(packed.data());
  const int n = high_ ? LZ4_compress_HC(src, dst, length, static_cast<int>(packed.size()), LZ4HC_CLEVEL_DEFAULT)
                      : LZ4_compress_default(src, dst, length, static_cast<int>(packed.size()));
  const uint64_t high = high_ ? kHighFlag : 0;
  chunk_.clear();
  // n is 0 when compression fails. A block that comes out at equal length is stored plain too, as
  // compression would gain nothing.
  if (n > 0 && n < length) {
    PutVarint(chunk_, high | kCompressedFlag);
    PutVarint(chunk_, static_cast<uint64_t>(length));
    PutVarint(chunk_, static_cast<uint64_t>(n));
    chunk_.insert(chunk_.end(), packed.begin(), packed.begin() + n);
  } else {
    PutVarint(chunk_, high);
    PutVarint(chunk_, static_cast<uint64_t>(length));
    chunk_.insert(chunk_.end(), block_.begin(), block_.end());
  }
  // Emptied before the sink runs, so a sink that throws does not leave the block to be emitted
  // again. The sink's span points into chunk_, which the next block overwrites.
  block_.clear();
  sink_(chunk_);
}

std::vector<uint8_t> Lz4ChunkCompress(std::span<const uint8_t> content) {
  std::vector<uint8_t> out;
  Lz4ChunkWriter writer([&out](std::span<const uint8_t> chunk) { out.insert(out.end(), chunk.begin(), chunk.end()); });
  writer.Write(content);
  writer.Flush();
  return out;
}

std::vector<uint8_t> Lz4ChunkDecompress(std::span<const uint8_t> stream) {
  MemorySource source(stream);
  Lz4ChunkReader reader(source);
  std::vector<uint8_t> out;
  std::vector<uint8_t> piece(64 * 1024);
  while (size_t n = reader.Read(piece.data(), piece.size())) out.insert(out.end(), piece.begin(), piece.begin() + n);
  return out;
}

}  // namespace moon::res
