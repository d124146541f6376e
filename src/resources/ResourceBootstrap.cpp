#include "resources/ResourceBootstrap.h"

#include <filesystem>
#include <system_error>

#include "OutputFile.h"
#include "engine/log/Debug.h"
#include "resources/Lz4ChunkStream.h"

namespace moon::res {

namespace {

void RemoveQuietly(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// Creates the file at `path` and lets `fill` write it; false (the file
// removed, the failure logged) when anything fails.
template <typename Fill>
bool WriteNewFile(const std::string& path, const char* what, Fill fill) {
  try {
    OutputFile out(path);
    try {
      fill(out);
      out.Close();
      return true;
    } catch (...) {
      RemoveQuietly(path);
      throw;
    }
  } catch (const std::exception& e) {
    engine::Debug::LogError(std::string(what) + " into " + path + " failed: " + e.what());
    return false;
  }
}

// Compresses everything the source yields into a new file at `path`.
bool CompressInto(ByteSource& source, std::vector<uint8_t>& buffer, const std::string& path) {
  return WriteNewFile(path, "LZ4 compression", [&](OutputFile& out) {
    Lz4ChunkWriter writer([&out](std::span<const uint8_t> chunk) { out.Write(chunk); });
    while (size_t n = source.Read(buffer.data(), buffer.size())) writer.Write({buffer.data(), n});
    writer.Flush();
  });
}

// Decompresses the source's chunk stream into a new file at `path`, one
// chunk of the buffer per step. A failure removes the file; a stop (the
// frame destroyed while suspended) closes it with the chunks written so far.
engine::Routine DecompressInto(std::unique_ptr<ByteSource> source, std::vector<uint8_t>& buffer, std::string path) {
  OutputFile out(path);
  Lz4ChunkReader reader(*source);
  for (;;) {
    size_t n;
    try {
      n = reader.Read(buffer.data(), buffer.size());
      if (n > 0) out.Write({buffer.data(), n});
    } catch (...) {
      out.Close();
      RemoveQuietly(path);
      throw;
    }
    if (n == 0) break;
    co_yield nullptr;
  }
  out.Close();
}

}  // namespace

bool ResourceBootstrap::CompressToFile(std::span<const uint8_t> bytes, const std::string& path) {
  MemorySource source(bytes);
  return CompressInto(source, CopyBuffer(), path);
}

bool ResourceBootstrap::CompressFile(const std::string& source, const std::string& destination) {
  try {
    FileSource file(source);
    return CompressInto(file, CopyBuffer(), destination);
  } catch (const std::exception& e) {
    engine::Debug::LogError(std::string("LZ4 compression failed: ") + e.what());
    return false;
  }
}

std::vector<uint8_t> ResourceBootstrap::Decompress(std::span<const uint8_t> bytes) {
  std::vector<uint8_t>& buffer = CopyBuffer();
  MemorySource source(bytes);
  Lz4ChunkReader reader(source);
  std::vector<uint8_t> out;
  while (size_t n = reader.Read(buffer.data(), buffer.size()))
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
  return out;
}

bool ResourceBootstrap::DecompressToFile(std::span<const uint8_t> bytes, const std::string& path) {
  std::vector<uint8_t>& buffer = CopyBuffer();
  return WriteNewFile(path, "LZ4 decompression", [&](OutputFile& out) {
    MemorySource source(bytes);
    Lz4ChunkReader reader(source);
    while (size_t n = reader.Read(buffer.data(), buffer.size())) out.Write({buffer.data(), n});
  });
}

engine::Routine ResourceBootstrap::DecompressToFileRoutine(std::vector<uint8_t> bytes, std::string path) {
  // The routine's frame owns the bytes the source reads.
  co_yield DecompressInto(std::make_unique<MemorySource>(bytes), CopyBuffer(), std::move(path));
}

engine::Routine ResourceBootstrap::DecompressFileRoutine(std::string source, std::string destination) {
  co_yield DecompressInto(std::make_unique<FileSource>(source), CopyBuffer(), std::move(destination));
}

}  // namespace moon::res
