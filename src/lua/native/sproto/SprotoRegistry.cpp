/*
 * Keeps schemas in a process-wide table and gives out handles of a slot and a generation in place
 * of pointers. Freeing a slot changes its generation, so older handles stop resolving even after
 * the slot is reused. Remove hides a schema at once, but while a UseGuard counts a user of it, the
 * release waits for the last guard to end.
 */
#include "SprotoRegistry.h"

#include <array>
#include <vector>

namespace moon::lua::native {

namespace {

struct Entry {
  SprotoSchema* schema = nullptr;
  uint32_t generation = 1;
  uint32_t users = 0;
  bool removed = false;
};

struct State {
  std::vector<Entry> entries;
  std::vector<uint32_t> freeSlots;
  std::array<SprotoHandle, SprotoRegistry::kGlobalSlots> globals{};
};

// Never destroyed: schemas the scripts did not delete stay reachable until
// the process ends, as the module does not release them by itself.
State& TheState() {
  static State* state = new State();
  return *state;
}

Entry* LiveEntry(SprotoHandle handle) {
  State& s = TheState();
  if (handle.slot >= s.entries.size()) return nullptr;
  Entry& e = s.entries[handle.slot];
  if (e.generation != handle.generation || e.schema == nullptr || e.removed) return nullptr;
  return &e;
}

void Free(uint32_t slot) {
  State& s = TheState();
  Entry& e = s.entries[slot];
  SprotoSchema::Release(e.schema);
  e.schema = nullptr;
  e.removed = false;
  e.users = 0;
  // A handle {3, 1} goes stale here as slot 3 moves on to generation 2. Generation 0 is skipped,
  // so no entry ever has it.
  if (++e.generation == 0) e.generation = 1;
  s.freeSlots.push_back(slot);
}

}  // namespace

// Takes over the schema, which is released in Free. Growing the vector can move the entries, so no
// Entry pointer may be kept across this call.
SprotoHandle SprotoRegistry::Add(SprotoSchema* schema) {
  State& s = TheState();
  uint32_t slot;
  if (!s.freeSlots.empty()) {
    slot = s.freeSlots.back();
    s.freeSlots.pop_back();
  } else {
    slot = static_cast<uint32_t>(s.entries.size());
    s.entries.emplace_back();
  }
  Entry& e = s.entries[slot];
  e.schema = schema;
  return {slot, e.generation};
}

SprotoSchema* SprotoRegistry::Resolve(SprotoHandle handle) {
  Entry* e = LiveEntry(handle);
  return e != nullptr ? e->schema : nullptr;
}

bool SprotoRegistry::Remove(SprotoHandle handle) {
  Entry* e = LiveEntry(handle);
  if (e == nullptr) return false;
  for (SprotoHandle& g : TheState().globals) {
    if (g == handle) g = SprotoHandle{};
  }
  e->removed = true;
  if (e->users == 0) Free(handle.slot);
  return true;
}

void SprotoRegistry::SaveGlobal(int index, SprotoHandle handle) {
  TheState().globals[static_cast<std::size_t>(index)] = handle;
}

bool SprotoRegistry::LoadGlobal(int index, SprotoHandle* handle) {
  const SprotoHandle h = TheState().globals[static_cast<std::size_t>(index)];
  // The saved handle may have gone stale, so it is checked again; on failure *handle stays
  // untouched.
  if (LiveEntry(h) == nullptr) return false;
  *handle = h;
  return true;
}

// Expects a handle that has just been resolved, as neither slot nor generation is checked here.
SprotoRegistry::UseGuard::UseGuard(SprotoHandle handle) : slot_(handle.slot) {
  ++TheState().entries[slot_].users;
}

SprotoRegistry::UseGuard::~UseGuard() {
  Entry& e = TheState().entries[slot_];
  if (--e.users == 0 && e.removed) Free(slot_);
}

}  // namespace moon::lua::native
