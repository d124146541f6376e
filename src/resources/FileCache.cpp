/*
 * Unpacks an archive in two stages: bytes gather in the index buffer until the header parses, then
 * the entries are stored strictly in index order. nextEntry_ picks the current element of both
 * entries_ and the parallel targets_. The direct path (Write, WriteBody) and the routine path
 * (HeaderRoutine, BodyRoutine) share this state and the same steps: Collect, PrepareFolder,
 * decompress into a StagingFile, Finish. One instance therefore handles one unpack at a time, and
 * Begin clears the state before the next.
 */
#include "resources/FileCache.h"

#include <algorithm>
#include <cstring>

#include "StagingFile.h"
#include "core/Exception.h"
#include "core/PathGuard.h"
#include "engine/runtime/Application.h"
#include "engine/runtime/Device.h"
#include "resources/ResourceBootstrap.h"

namespace moon::res {

namespace fs = std::filesystem;

namespace {

std::shared_ptr<FileCache>& SharedSlot() {
  static std::shared_ptr<FileCache> instance;
  return instance;
}

std::string DefaultFolder() { return engine::Application::persistentDataPath() + FileCache::kSeparator; }

// Releases the cache when an unpack ends, however it ends. A routine's frame
// may outlive its end, so a routine that ran out releases at once and
// disarms this.
struct ReleaseOnExit {
  FileCache* cache;
  ~ReleaseOnExit() {
    if (cache != nullptr) cache->Release();
  }
};

}  // namespace

FileCache::FileCache()
    : indexBuffer_(kIndexBufferSize), copyBuffer_(kCopyBufferSize), targetFolder_(DefaultFolder()), header_(BundleIndex{}) {}

// Counts entries, not bytes: 3 of 12 stored gives 0.25 whatever their sizes. Release drops
// entries_, so this falls back to 0 after an unpack, while doneCount_ keeps its value.
float FileCache::Progress() const {
  if (!entries_) return 0.0f;
  if (entries_->empty()) return 1.0f;
  return static_cast<float>(doneCount_) / static_cast<float>(entries_->size());
}

void FileCache::ResetCounters() {
  indexFilled_ = 0;
  entryWritten_ = 0;
  doneCount_ = 0;
}

// Emptying indexBuffer_ is what makes released() true, so the next Write calls Begin.
// targetFolder_ is kept, and that Begin reuses it.
void FileCache::Release() {
  indexBuffer_ = {};
  copyBuffer_ = {};
  entries_.reset();
  targets_.clear();
  entryBuffer_.reset();
  header_.reset();
}

std::vector<uint8_t>& FileCache::CopyBuffer() {
  if (copyBuffer_.empty()) copyBuffer_.resize(kCopyBufferSize);
  return copyBuffer_;
}

void FileCache::Begin(const std::string& folder) {
  if (indexBuffer_.empty()) indexBuffer_.resize(kIndexBufferSize);
  CopyBuffer();
  targetFolder_ = folder;
  header_.emplace();
  entries_.reset();
  targets_.clear();
  entryBuffer_.reset();
  nextEntry_ = 0;
  currentSuffix_.clear();
  lastFolder_.clear();
  ResetCounters();
}

// "version" becomes "version.txt"; other names keep their text. The suffix is added before Join,
// so the path that is checked is the one written.
fs::path FileCache::TargetPath(const std::string& name) const {
  const char* suffix = name == kSpecialName ? kSpecialSuffix : kNormalSuffix;
  return core::PathGuard::Join(targetFolder_, name + suffix);
}

std::optional<std::span<const uint8_t>> FileCache::TakeIndex(std::span<const uint8_t> bytes) {
  if (entries_) return bytes;
  const size_t take = std::min(kIndexBufferSize - indexFilled_, bytes.size());
  if (take > 0) std::memcpy(indexBuffer_.data() + indexFilled_, bytes.data(), take);
  indexFilled_ += take;
  std::optional<std::vector<BundleIndexEntry>> parsed =
      header_->ParseIndex(indexBuffer_, 0, static_cast<int>(indexFilled_));
  // A full buffer that still does not parse can never be completed, since no further byte fits.
  if (!parsed) {
    if (indexFilled_ < kIndexBufferSize) return std::nullopt;
    throw core::FormatError("archive index does not fit in " + std::to_string(kIndexBufferSize) + " bytes");
  }
  // Every name is checked before the first entry is written.
  std::vector<fs::path> targets;
  targets.reserve(parsed->size());
  for (const BundleIndexEntry& entry : *parsed) targets.push_back(TargetPath(entry.name));
  // Set only after TargetPath accepted every name: a refused one throws above and leaves entries_
  // empty, so no body can be stored.
  entries_ = std::move(parsed);
  targets_ = std::move(targets);
  const size_t indexSize = static_cast<size_t>(header_->indexSize);
  // Archive bytes received so far, including those of this piece that did not fit the buffer. With
  // a 100-byte index sent as pieces of 60 and 200 bytes, the second call has take 200,
  // indexFilled_ 260 and seen 260; the payload starts at 200 + 100 - 260 = 40 in that piece.
  const size_t seen = indexFilled_ + bytes.size() - take;
  // An index that ends with the piece gives an empty span, not none, so the body step still runs
  // and can handle leading entries of zero stored bytes.
  if (indexSize >= seen) return std::span<const uint8_t>{};
  return bytes.subspan(take + indexSize - indexFilled_);
}

// Advances `bytes` past what it uses, so the caller's loop continues with the next entry. For a
// 500-byte entry in pieces of 300 and 400, the first call buffers 300 and gives none; the second
// adds 200, gives the entry and leaves 200 bytes. The result points into the caller's bytes or
// entryBuffer_, so it must be used before Finish resets that buffer.
std::optional<std::span<const uint8_t>> FileCache::Collect(std::span<const uint8_t>& bytes) {
  const BundleIndexEntry& entry = (*entries_)[nextEntry_];
  currentSuffix_ = entry.name == kSpecialName ? kSpecialSuffix : kNormalSuffix;
  const size_t missing = static_cast<size_t>(entry.storedSize - entryWritten_);
  if (!entryBuffer_ && bytes.size() >= missing) {
    // The whole entry lies in these bytes: no copy.
    std::span<const uint8_t> whole = bytes.first(missing);
    bytes = bytes.subspan(missing);
    return whole;
  }
  if (!entryBuffer_) entryBuffer_.emplace();
  const size_t take = std::min(bytes.size(), missing);
  entryBuffer_->insert(entryBuffer_->end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
  entryWritten_ += static_cast<int64_t>(take);
  bytes = bytes.subspan(take);
  if (entryWritten_ != entry.storedSize) return std::nullopt;
  return std::span<const uint8_t>(*entryBuffer_);
}

// Remembers just the latest folder, which spares the directory call for neighbouring entries.
void FileCache::PrepareFolder(const fs::path& target) {
  const fs::path parent = target.parent_path();
  if (parent == lastFolder_) return;
  fs::create_directories(parent);
  lastFolder_ = parent;
}

void FileCache::Finish(StagingFile& staged) {
  const BundleIndexEntry& entry = (*entries_)[nextEntry_];
  std::error_code ec;
  const auto size = fs::file_size(staged.path(), ec);
  if (ec || size != static_cast<uintmax_t>(entry.contentSize))
    throw core::FormatError("archive entry " + entry.name + " does not decode to its stated " +
                            std::to_string(entry.contentSize) + " bytes");
  // The length check comes first: a mismatch throws while the old file is still in place. The flag
  // below needs the final path, so it is set after the commit and before nextEntry_ moves on.
  staged.Commit();
  entryBuffer_.reset();
  ++doneCount_;
  engine::Device::SetNoBackupFlag(targets_[nextEntry_].string());
  entryWritten_ = 0;
  ++nextEntry_;
}

// An index without entries passes. Bytes after the last entry are not examined.
void FileCache::CheckComplete() const {
  if (!entries_) throw core::FormatError("archive ends inside its index");
  if (nextEntry_ < entries_->size())
    throw core::FormatError("archive ends inside entry " + (*entries_)[nextEntry_].name);
}

// Neither checks completeness nor releases at the end, because more pieces may follow; Unpack does
// both around it.
void FileCache::Write(std::span<const uint8_t> bytes) {
  if (released()) Begin(targetFolder_);
  std::optional<std::span<const uint8_t>> body = TakeIndex(bytes);
  if (body) WriteBody(*body);
}

void FileCache::WriteBody(std::span<const uint8_t> bytes) {
  if (!entries_) throw core::InvalidOperationError("archive body before its index");
  while (nextEntry_ < entries_->size()) {
    std::optional<std::span<const uint8_t>> stored = Collect(bytes);
    if (!stored) return;
    const fs::path& target = targets_[nextEntry_];
    PrepareFolder(target);
    StagingFile staged(target);
    // A false result throws before Finish, so the staged file is not committed or counted.
    if (!DecompressToFile(*stored, staged.str()))
      throw core::IoError("cannot store archive entry " + (*entries_)[nextEntry_].name);
    Finish(staged);
  }
}

void FileCache::Unpack(std::span<const uint8_t> bytes, const std::string& folder) {
  Begin(folder);
  ReleaseOnExit release{this};
  Write(bytes);
  CheckComplete();
}

// `bytes` is owned by this routine's frame because the nested routines only hold spans into it
// across their waits.
engine::Routine FileCache::UnpackRoutine(std::vector<uint8_t> bytes) {
  Begin(DefaultFolder());
  ReleaseOnExit release{this};
  co_yield HeaderRoutine(bytes);
  CheckComplete();
  // Disarmed first: if the frame were destroyed later with this still set, it would release the
  // buffers of an unpack begun meanwhile.
  release.cache = nullptr;
  Release();
}

engine::Routine FileCache::HeaderRoutine(std::span<const uint8_t> bytes) {
  if (released()) Begin(targetFolder_);
  std::optional<std::span<const uint8_t>> body = TakeIndex(bytes);
  if (body) co_yield BodyRoutine(*body);
}

// Follows WriteBody, but storing is a nested routine with its own copy of the entry's bytes. The
// StagingFile stays in this frame during the wait, and Finish runs only after the nested routine
// succeeds.
engine::Routine FileCache::BodyRoutine(std::span<const uint8_t> bytes) {
  if (!entries_) throw core::InvalidOperationError("archive body before its index");
  while (nextEntry_ < entries_->size()) {
    std::optional<std::span<const uint8_t>> stored = Collect(bytes);
    if (!stored) co_return;
    const fs::path target = targets_[nextEntry_];
    PrepareFolder(target);
    StagingFile staged(target);
    // One entry per wait; a failed entry fails this routine too.
    co_yield DecompressToFileRoutine(std::vector<uint8_t>(stored->begin(), stored->end()), staged.str());
    Finish(staged);
  }
}

std::shared_ptr<FileCache> FileCache::Shared() {
  std::shared_ptr<FileCache>& slot = SharedSlot();
  if (!slot) slot = std::make_shared<ResourceBootstrap>();
  return slot;
}

// Releases before dropping the pointer, since another holder of the instance would otherwise keep
// its buffers allocated.
void FileCache::ReleaseInstance() {
  std::shared_ptr<FileCache>& slot = SharedSlot();
  if (slot) slot->Release();
  slot.reset();
}

// Creates the instance if there is none, and then gives 0.
float FileCache::SharedProgress() { return Shared()->Progress(); }
void FileCache::SharedUnpack(std::span<const uint8_t> bytes, const std::string& folder) {
  Shared()->Unpack(bytes, folder);
}
bool FileCache::SharedCompressToFile(std::span<const uint8_t> bytes, const std::string& path) {
  return Shared()->CompressToFile(bytes, path);
}
bool FileCache::SharedCompressFile(const std::string& source, const std::string& destination) {
  return Shared()->CompressFile(source, destination);
}
std::vector<uint8_t> FileCache::SharedDecompress(std::span<const uint8_t> bytes) { return Shared()->Decompress(bytes); }
bool FileCache::SharedDecompressToFile(std::span<const uint8_t> bytes, const std::string& path) {
  return Shared()->DecompressToFile(bytes, path);
}

// The routine forwarders hold the instance they started with, so a release
// of the shared slot meanwhile does not pull it from under them.
engine::Routine FileCache::SharedUnpackRoutine(std::vector<uint8_t> bytes) {
  std::shared_ptr<FileCache> cache = Shared();
  co_yield cache->UnpackRoutine(std::move(bytes));
}
engine::Routine FileCache::SharedDecompressToFileRoutine(std::vector<uint8_t> bytes, std::string path) {
  std::shared_ptr<FileCache> cache = Shared();
  co_yield cache->DecompressToFileRoutine(std::move(bytes), std::move(path));
}
engine::Routine FileCache::SharedDecompressFileRoutine(std::string source, std::string destination) {
  std::shared_ptr<FileCache> cache = Shared();
  co_yield cache->DecompressFileRoutine(std::move(source), std::move(destination));
}

}  // namespace moon::res
