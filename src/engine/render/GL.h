// GL: low-level render state. invertCulling swaps which triangle winding is
// culled as back-facing (used for mirrored views).
#pragma once

namespace moon::engine {

class GL {
 public:
  GL() = delete;
  static bool invertCulling();
  static void SetInvertCulling(bool value);
};

}  // namespace moon::engine
