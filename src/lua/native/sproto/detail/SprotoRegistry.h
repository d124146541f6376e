// SprotoRegistry: the process-wide table of live sproto schemas that script
// handles and the global slots refer to, so that no handle can outlive the
// schema it names.
#pragma once

#include <cstdint>

#include "lua/native/sproto/SprotoSchema.h"

namespace moon::lua::native {

// Names one schema; resolves to nothing once that schema is released.
struct SprotoHandle {
  uint32_t slot = 0;
  uint32_t generation = 0;  // 0 never names a schema

  bool operator==(const SprotoHandle&) const = default;
};

// Main thread only, like every Lua state that uses it.
class SprotoRegistry {
 public:
  static constexpr int kGlobalSlots = 16;

  // Takes ownership of the schema.
  static SprotoHandle Add(SprotoSchema* schema);
  // The live schema, or nullptr.
  static SprotoSchema* Resolve(SprotoHandle handle);
  // Invalidates the handle and clears the global slots that hold it; the
  // schema is freed now, or when its last user ends. False when not live.
  static bool Remove(SprotoHandle handle);

  // Stores a live handle in global slot index (0 to kGlobalSlots - 1).
  static void SaveGlobal(int index, SprotoHandle handle);
  // The handle in a global slot; false when the slot is empty.
  static bool LoadGlobal(int index, SprotoHandle* handle);

  // Keeps a schema allocated while it is encoded or decoded, since a
  // script callback may remove it meanwhile.
  class UseGuard {
   public:
    explicit UseGuard(SprotoHandle handle);
    ~UseGuard();
    UseGuard(const UseGuard&) = delete;
    UseGuard& operator=(const UseGuard&) = delete;

   private:
    uint32_t slot_;
  };
};

}  // namespace moon::lua::native
