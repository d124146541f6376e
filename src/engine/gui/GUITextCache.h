// GUITextCache: laid-out text the GUI reuses across passes and frames, so
// that measuring in the layout pass and drawing in the repaint pass shape
// each string once. Entries unused for a frame are dropped.
#pragma once

#include <string_view>

#include "engine/text/TextGenerator.h"

namespace moon::engine {

class GUITextCache {
 public:
  GUITextCache() = delete;
  static const TextGenerator& Get(std::string_view text, const TextGenerationSettings& settings);
  static void EndFrame();
  static void Clear();
};

}  // namespace moon::engine
