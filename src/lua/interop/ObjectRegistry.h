// ObjectRegistry: the objects one Lua state's userdata stand for. It owns
// the index pool, a reverse map (by identity) so an object pushed again
// reuses its index, the engine objects waiting for a delayed destruction,
// and the "__gc" callback that gives an index back when Lua collects its
// userdata. Each state finds its own registry through its LuaContext; main
// thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <lua.hpp>

#include "core/Object.h"
#include "engine/EngineObject.h"
#include "engine/log/LogType.h"
#include "lua/interop/ObjectPool.h"

namespace moon::lua {

class ObjectRegistry {
 public:
  // Where the registry's diagnostics go; the VM routes them to its logger.
  using LogFunction = std::function<void(engine::LogType type, const std::string& line)>;

  struct DelayedDestroyEntry {
    std::int32_t index;
    std::shared_ptr<engine::EngineObject> object;
    float remainingSeconds;
  };

  // Without a log function, lines go to the engine's Debug log.
  explicit ObjectRegistry(LogFunction log = nullptr);
  ObjectRegistry(const ObjectRegistry&) = delete;
  ObjectRegistry& operator=(const ObjectRegistry&) = delete;

  // Makes this the registry of the context of `L` (LuaError when `L` has
  // none), so of every coroutine of it. The registry must stay alive until
  // the state is closed (its "__gc" callbacks reach it) or be detached
  // first. Detaching only detaches the registry that is attached.
  void AttachTo(lua_State* L);
  void DetachFrom(lua_State* L);

  void SetLogging(bool on) { logging_ = on; }
  bool GetLogging() const { return logging_; }

  // A new index for `object` (ArgumentError when null). Reference types and
  // enums get a reverse entry, replacing an older one; other value types do
  // not, so every push of a boxed struct is a new index.
  std::int32_t AddObject(std::shared_ptr<core::Object> object);
  // The object's index, or -1 and false.
  bool TryGetIndex(const core::Object* object, std::int32_t& index) const;
  // ObjectPool::TryGet: a boxed false for an index out of range.
  std::shared_ptr<core::Object> GetObject(std::int32_t index) const { return pool_.TryGet(index); }
  core::Object* PeekObject(std::int32_t index) const noexcept { return pool_.Peek(index); }
  // Lua collected the userdata: the index goes back to the pool.
  void RemoveObject(std::int32_t index);
  // The index is retired; the object leaves the registry.
  void Destroy(std::int32_t index);
  // Destroys the engine object at `index` once `seconds` of frame time have
  // passed. InvalidCastError when the index holds something else; an
  // already destroyed object or an empty entry is ignored.
  void DestroyDelayed(std::int32_t index, float seconds);
  // Cancels the first delayed destruction of `index`; false when none.
  bool RemoveDelayed(std::int32_t index);
  // Stores `object` at `index` (an index in use) and returns the old object.
  std::shared_ptr<core::Object> Replace(std::int32_t index, std::shared_ptr<core::Object> object);
  // Counts the delayed destructions down by this frame's delta time
  // (engine Time) and carries out those that are due; once per frame.
  void CollectDelayed();
  void CollectDelayed(float deltaTime);
  // Drops every object and index; the delayed list keeps its entries.
  void Dispose();

  // Class metatables an object check has verified, by address. A full
  // userdata whose metatable is one of them is an object userdata, which
  // saves the checks the tag lookup. Class metatables are held by registry
  // references until their state closes, so an entry stays true for the
  // state's life; attaching, detaching and disposing forget them all.
  bool IsKnownClassMetatable(const void* metatable) const noexcept {
    if (knownMetatables_.empty()) return false;
    const std::size_t mask = knownMetatables_.size() - 1;
    for (std::size_t i = MetatableSlot(metatable, mask);; i = (i + 1) & mask) {
      const void* entry = knownMetatables_[i];
      if (entry == metatable) return true;
      if (!entry) return false;
    }
  }
  void RememberClassMetatable(const void* metatable);

  const ObjectPool& Pool() const { return pool_; }
  const std::vector<DelayedDestroyEntry>& DelayedEntries() const { return delayed_; }
  std::size_t ReverseCount() const { return reverse_.size(); }

  // The "__gc" of class metatables: reads the index of the userdata at
  // argument 1 and removes it from the registry of its state, once, and
  // only when Lua collects the userdata (scripts can call it by hand).
  static int CollectObject(lua_State* L);

 private:
  // Reference types and enums are found again by identity.
  static bool HasReverseEntry(const core::Object& object);
  // Forgets object -> index unless the object has moved on to another index.
  void ForgetReverse(const core::Object* object, std::int32_t index);
  void DestroyNow(const DelayedDestroyEntry& entry);
  void Log(engine::LogType type, const std::string& line) const;
  void LogObject(const char* what, const core::Object* object, std::int32_t index) const;
  static std::size_t MetatableSlot(const void* metatable, std::size_t mask) noexcept {
    // Tables are 8-byte aligned; the multiply spreads the remaining bits.
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(metatable) >> 3) * 0x9E3779B97F4A7C15ull >> 40) & mask;
  }
  void ForgetClassMetatables();

  std::unordered_map<const core::Object*, std::int32_t> reverse_;
  ObjectPool pool_;
  std::vector<DelayedDestroyEntry> delayed_;
  // Open addressing, a power of two in size, at most half full.
  std::vector<const void*> knownMetatables_;
  std::size_t knownMetatableCount_ = 0;
  bool logging_ = false;
  LogFunction log_;
};

}  // namespace moon::lua
