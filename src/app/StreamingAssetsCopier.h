// StreamingAssetsCopier: copies every file named in the packaged list (one
// relative name per line, in the streaming-assets folder) from there to the
// same name under the persistent data folder, one file per routine step, on
// the global coroutine runner, then calls back.
//
// A file already present under the persistent data folder is kept: it may be
// a downloaded update, newer than the packaged one. Names that would leave
// the folder are refused. Each copy is written beside its target and renamed
// over it once whole.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/coroutine/Routine.h"

namespace moon::app {

class StreamingAssetsCopier {
 public:
  static constexpr const char* kListFileName = "packaged-files.txt";
  // Removed everywhere in the list before it is split into lines.
  static constexpr const char* kRemovableText = "\r";

  // Told whether every listed file is in place (copied, or kept).
  using Callback = std::function<void(bool allInPlace)>;

  StreamingAssetsCopier() = delete;

  // Starts the copy and returns at once.
  static void CopyPackagedFiles(Callback callback);

  // The lines of the last list read (empty names included).
  static const std::vector<std::string>& fileNames();
  // Files copied, kept and failed in the last copy.
  static int copiedCount();
  static int keptCount();
  static int failedCount();

  // For tests: forgets the list read and the counts.
  static void ResetForTests();

  static engine::Routine CopyRoutine(Callback callback);
  // Reads the list into fileNames; false (names left as they were) when it cannot be read.
  static engine::Routine ListRoutine(std::string url, bool* ok);
  static engine::Routine FileRoutine(std::string name);
};

}  // namespace moon::app
