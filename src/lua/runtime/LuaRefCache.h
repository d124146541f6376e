// LuaRefCache: the VM's weak caches of function, table and thread handles,
// by the global path they were looked up under and by registry reference,
// so that repeated lookups create no new reference; the global-path lookups
// built on them; and the release of references that handle destructors
// gave up (queued from any thread, drained on the main thread). Main thread
// only, except LuaReleaseQueue::Push.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Variant.h"
#include "lua/runtime/LuaReleaseQueue.h"

namespace moon::lua {

class LuaVm;
class LuaRef;
class LuaFunctionRef;
class LuaTableRef;
class LuaThreadRef;

class LuaRefCache {
 public:
  explicit LuaRefCache(LuaVm& vm);
  LuaRefCache(const LuaRefCache&) = delete;
  LuaRefCache& operator=(const LuaRefCache&) = delete;

  void SetLogging(bool on) { logging_ = on; }

  // ---- By global name or dotted path -----------------------------------------------------
  // Null when missing (logged when asked). Each hit adds a holder: the
  // caller releases once.
  std::shared_ptr<LuaFunctionRef> GetFunction(const std::string& path, bool logMissing);
  std::shared_ptr<LuaTableRef> GetTable(const std::string& path, bool logMissing);
  // True with the value on top; false with the stack as it was.
  bool PushLuaFunction(const std::string& path, bool useNameCache);
  bool PushLuaTable(const std::string& path, bool useNameCache);
  // A plain registry reference of the function at the path; LuaError when missing.
  std::int32_t RequireRef(const std::string& path);
  // The value at the path (null when missing or nil).
  core::Variant GetRefByPath(const std::string& path);
  // Sets the global or path, creating the missing tables of its prefix;
  // LuaError naming the part of the prefix that holds a non-table.
  void SetGlobalPath(const std::string& path, const core::Variant& value);
  // Logs each key and value of the table at the path.
  void PrintTable(const std::string& path);

  // ---- By registry reference --------------------------------------------------------------
  std::shared_ptr<LuaRef> TryGetCachedRef(std::int32_t reference);
  // Handles of a unique registry reference (bridge_ref_value_unique): the
  // cached one (one more holder) or a new one.
  std::shared_ptr<LuaFunctionRef> GetFunctionByRef(std::int32_t reference);
  std::shared_ptr<LuaTableRef> GetTableRef(std::int32_t reference);
  std::shared_ptr<LuaThreadRef> GetThreadRef(std::int32_t reference);

  // ---- Releases -------------------------------------------------------------------------
  // Disposes the handle on the next drain (nothing for a null-like handle).
  void QueueRefRelease(std::shared_ptr<LuaRef> ref);
  // Releases now, or (from a destructor) only queues under the queue's lock.
  void CollectRefOrQueue(std::int32_t reference, const std::string& name, bool fromFinalizer);
  void CollectRef(std::int32_t reference, const std::string& name, bool fromQueue);
  void RemovePendingRelease(std::int32_t reference);
  bool HasPendingReleases() const { return !releases_->Empty(); }
  // Releases what destructors queued; how many there were.
  std::int32_t DrainReleases();
  // Disposes the handles QueueRefRelease deferred.
  void RunDeferredDisposals();
  const std::shared_ptr<LuaReleaseQueue>& ReleaseQueue() const { return releases_; }

  // The VM is closing: every live handle is disposed (its reference freed
  // now), the caches are emptied and the queue refuses further entries.
  void DisposeAll();

 private:
  template <class T>
  std::shared_ptr<T> GetHandleByRef(std::int32_t reference);
  template <class T>
  std::shared_ptr<T> LookupByPath(const std::string& path, bool logMissing, bool isTable);

  LuaVm& vm_;
  std::unordered_map<std::string, std::weak_ptr<LuaRef>> refsByName_;
  std::unordered_map<std::int32_t, std::weak_ptr<LuaRef>> refsById_;
  std::shared_ptr<LuaReleaseQueue> releases_;
  std::vector<std::shared_ptr<LuaRef>> pendingDisposals_;
  bool logging_ = false;
};

}  // namespace moon::lua
