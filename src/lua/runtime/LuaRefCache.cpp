/*
 * Shares handles to Lua functions, tables and threads among their holders and gives their registry
 * references back to the VM. Two maps of weak pointers, by path and by reference number, find a
 * live handle; a hit adds a holder, and a miss in the typed lookups makes a new handle. References
 * come back through CollectRef, either at once from a Dispose or later from the queue that
 * destructors fill and DrainReleases empties. The typed lookups cancel a queued release of the
 * number they hand out. DisposeAll ends the life of all handles still in the map and closes the
 * queue.
 */
#include "lua/runtime/LuaRefCache.h"

#include <cstdio>
#include <string>
#include <type_traits>

#include "lua/interop/LuaError.h"
#include "lua/interop/LuaTopGuard.h"
#include "lua/runtime/LuaFunctionRef.h"
#include "lua/runtime/LuaLog.h"
#include "lua/runtime/LuaTableRef.h"
#include "lua/runtime/LuaThreadRef.h"
#include "lua/runtime/LuaVm.h"

namespace moon::lua {

namespace {

constexpr const char* kFunctionMissing = "Lua function %s does not exist";
constexpr const char* kTableMissing = "Lua table %s does not exist";
constexpr const char* kNotAFunction = "the Lua value cached under %s is not a function";
constexpr const char* kNotATable = "the Lua value cached under %s is not a table";
constexpr const char* kRequireMissing = "missing Lua function: ";
constexpr const char* kNewFunctionLog = "new lua function ref name %s, id %d";
constexpr const char* kNewFunctionByRefLog = "new lua function ref id %d";
constexpr const char* kNewTableLog = "new lua table ref name %s, id %d";
constexpr const char* kSetPathBlocked = "cannot set a global path: %s is not a table";
constexpr const char* kPrintTableLine = "%s : %s";
constexpr const char* kCollectFormat = "collect lua reference name %s, id %d";
constexpr const char* kCollectQueuedFormat = "collect queued lua reference name %s, id %d";
constexpr const char* kNoName = "null";

// The first snprintf only measures, so a path of any length fits. The second may write size + 1
// bytes because the terminator lands on the string's own.
std::string FormatPath(const char* format, const std::string& path) {
  const int size = std::snprintf(nullptr, 0, format, path.c_str());
  std::string out(static_cast<std::size_t>(size), '\0');
  std::snprintf(out.data(), out.size() + 1, format, path.c_str());
  return out;
}

// For log lines: text beyond 511 characters is cut off.
std::string Format(const char* format, const char* text, int number) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, text, number);
  return buffer;
}

// A path with no '.' after its first character names a global.
bool IsGlobalName(const std::string& path) {
  // "print" and ".x" (dot at 0) are globals; "ui.panel.Show" is not, and its callers split it at
  // the last dot into the table "ui.panel" and the key "Show".
  const std::size_t dot = path.rfind('.');
  return dot == std::string::npos || dot == 0;
}

}  // namespace

LuaRefCache::LuaRefCache(LuaVm& vm) : vm_(vm), releases_(std::make_shared<LuaReleaseQueue>()) {}

// ---- By path -------------------------------------------------------------------------------

template <class T>
std::shared_ptr<T> LuaRefCache::LookupByPath(const std::string& path, bool logMissing, bool isTable) {
  // The order is name map, then the value in Lua, whose number may already have a handle, then a
  // new handle. A live handle found by name answers without asking Lua, even if a script has
  // assigned the path anew since.
  if (auto named = refsByName_.find(path); named != refsByName_.end()) {
    // A released handle reads as null-like: it is dropped and the path is
    // resolved again rather than reported as a value of the wrong kind.
    if (auto target = named->second.lock(); target && target->IsAlive()) {
      // A live handle of the other kind is an error and not a miss: GetTable("a.b") throws while a
      // function handle is alive under "a.b".
      auto typed = std::dynamic_pointer_cast<T>(target);
      if (!typed || LuaRef::IsNull(typed.get())) {
        throw LuaError(FormatPath(isTable ? kNotATable : kNotAFunction, path), nullptr, 2);
      }
      typed->AddRef();
      RemovePendingRelease(typed->GetReference());
      return typed;
    }
    refsByName_.erase(named);
  }
  // The name map has just missed, so it is not asked again for the full path. For a function, the
  // table before the last dot may still come from it.
  const bool found = isTable ? PushLuaTable(path, false) : PushLuaFunction(path, false);
  if (!found) {
    if (logMissing) {
      if (isTable) {
        LuaLogger::LuaLogWarning(FormatPath(kTableMissing, path));
      } else {
        LuaLogger::LuaLog(FormatPath(kFunctionMissing, path));
      }
    }
    return nullptr;
  }
  const std::int32_t reference = vm_.RefValueUnique();
  // Two paths to one value, say "a.f" and "b.f", meet here: the second lookup gets the first one's
  // handle with one more holder.
  if (auto byId = refsById_.find(reference); byId != refsById_.end()) {
    auto target = byId->second.lock();
    auto typed = std::dynamic_pointer_cast<T>(target);
    if (typed && !LuaRef::IsNull(typed.get()) && typed->IsAlive()) {
      // The handle keeps the name it had, so CollectRef will not remove this extra entry; it goes
      // when a later lookup finds it dead, or in DisposeAll.
      refsByName_[path] = byId->second;
      typed->AddRef();
      RemovePendingRelease(reference);
      return typed;
    }
    // Drops the map entry without freeing the number, which passes to the handle made below.
    refsById_.erase(byId);
  }
  // A new handle starts with count 1, which is the caller's, so no AddRef follows. The maps hold
  // it weakly and do not keep it alive.
  auto created = std::make_shared<T>(reference, &vm_);
  // Must equal the key used in refsByName_, since CollectRef finds that entry by the handle's
  // name.
  created->SetName(path);
  refsByName_[path] = created;
  refsById_[reference] = created;
  RemovePendingRelease(reference);
  if (logging_) {
    char line[512];
    std::snprintf(line, sizeof line, isTable ? kNewTableLog : kNewFunctionLog, path.c_str(), reference);
    LuaLogger::LuaLog(line);
  }
  return created;
}

// The result carries one holder that the caller has to release; it is null when the path leads to
// no function.
std::shared_ptr<LuaFunctionRef> LuaRefCache::GetFunction(const std::string& path, bool logMissing) {
  return LookupByPath<LuaFunctionRef>(path, logMissing, false);
}

std::shared_ptr<LuaTableRef> LuaRefCache::GetTable(const std::string& path, bool logMissing) {
  return LookupByPath<LuaTableRef>(path, logMissing, true);
}

// On true the function is the one value added to the stack; on false the height is as before.
bool LuaRefCache::PushLuaFunction(const std::string& path, bool useNameCache) {
  if (useNameCache) {
    if (auto named = refsByName_.find(path); named != refsByName_.end()) {
      auto target = named->second.lock();
      if (!target || !target->IsAlive()) {
        refsByName_.erase(named);
      } else if (auto typed = std::dynamic_pointer_cast<LuaFunctionRef>(target);
                 !typed || LuaRef::IsNull(typed.get())) {
        throw LuaError(FormatPath(kNotAFunction, path), nullptr, 2);
      } else {
        // True means the function is on top, as on the uncached path; a
        // push holds nothing, so no holder is added.
        vm_.PushRef(typed.get());
        return true;
      }
    }
  }
  const int top = vm_.GetTop();
  if (IsGlobalName(path)) {
    vm_.GetGlobal(path.c_str());
    if (vm_.IsFunction(-1)) return true;
    vm_.SetTop(top);
    return false;
  }
  const std::size_t dot = path.rfind('.');
  if (PushLuaTable(path.substr(0, dot), true)) {
    const std::string key = path.substr(dot + 1);
    vm_.PushString(std::string_view(key));
    // A raw get does not follow __index, so a function that the table merely inherits counts as
    // missing.
    vm_.RawGet(-2);
    if (vm_.IsFunction(-1)) {
      // Writes the function over the table and cuts off whatever lies above. With top = 3 the
      // table is at 4 and the function at 5; afterwards the function is at 4 and is the top.
      vm_.Replace(top + 1);
      vm_.SetTop(top + 1);
      return true;
    }
  }
  // Also reached when the table exists but the key holds no function, so table and value are
  // dropped here.
  vm_.SetTop(top);
  return false;
}

bool LuaRefCache::PushLuaTable(const std::string& path, bool useNameCache) {
  if (useNameCache) {
    if (auto named = refsByName_.find(path); named != refsByName_.end()) {
      // A released or destroyed handle can leave its name behind; such an entry is erased and the
      // path walked in Lua instead.
      if (auto target = named->second.lock(); target && target->IsAlive()) {
        auto typed = std::dynamic_pointer_cast<LuaTableRef>(target);
        if (!typed || LuaRef::IsNull(typed.get())) throw LuaError(FormatPath(kNotATable, path), nullptr, 2);
        vm_.PushRef(typed.get());
        return true;
      }
      refsByName_.erase(named);
    }
  }
  return ::bridge_find_table_path(vm_.GetState(), path.c_str()) != 0;
}

// The number comes from Ref, not RefValueUnique, and enters neither map. No handle will give it
// back, so that is up to whoever receives it.
std::int32_t LuaRefCache::RequireRef(const std::string& path) {
  if (!PushLuaFunction(path, false)) throw LuaError(kRequireMissing + path);
  return vm_.Ref();
}

core::Variant LuaRefCache::GetRefByPath(const std::string& path) {
  LuaTopGuard guard(vm_.GetState());
  if (IsGlobalName(path)) {
    vm_.GetGlobal(path.c_str());
  } else {
    const std::size_t dot = path.rfind('.');
    // A missing table on the way reads as null and is no error, in contrast to SetGlobalPath.
    if (!PushLuaTable(path.substr(0, dot), true)) return nullptr;
    vm_.PushString(std::string_view(path).substr(dot + 1));
    vm_.RawGet(-2);
  }
  return vm_.ToVariant(-1);
}

void LuaRefCache::SetGlobalPath(const std::string& path, const core::Variant& value) {
  LuaTopGuard guard(vm_.GetState());
  if (IsGlobalName(path)) {
    vm_.PushVariant(value);
    vm_.SetGlobal(path.c_str());
    return;
  }
  const std::size_t dot = path.rfind('.');
  const std::string prefix = path.substr(0, dot);
  // luaL_findtable creates absent tables on its way, so setting "a.b.c" with no "a" makes both a
  // and a.b. A result means that a value other than a table is in the way.
  if (auto blocked = vm_.FindTable(LuaPseudoIndex::Globals, prefix.c_str(), 1)) {
    // luaL_findtable hands back the rest of the name from the blocked part on.
    const std::string part = blocked->substr(0, blocked->find('.'));
    // For "a.b.c.d" with a number in a.b, the prefix is "a.b.c", the rest handed back is "b.c",
    // and the message names "b".
    throw LuaError(FormatPath(kSetPathBlocked, part), nullptr, 2);
  }
  vm_.PushString(std::string_view(path).substr(dot + 1));
  vm_.PushVariant(value);
  // Table, key and value now lie at -3, -2 and -1, so the key has to be pushed before the value.
  vm_.SetTableProtected(-3);
}

void LuaRefCache::PrintTable(const std::string& path) {
  std::shared_ptr<LuaTableRef> table = GetTable(path, true);
  if (!table) return;
  // Has to precede the Release: GetTable's holder may be the only one, and at count 0 the handle
  // would be disposed.
  std::shared_ptr<LuaTablePairs> pairs = table->ToDictTable();
  // The view holds the table from here on.
  table->Release();
  // Disposes the view on each way out, also when a ToString below throws.
  struct DisposeView {
    LuaTablePairs& view;
    ~DisposeView() { view.Dispose(); }
  } disposeView{*pairs};
  LuaTablePairsEnumerator walk = pairs->GetEnumerator();
  // The pairs are copied out and the walk ended before the first line is logged, because a log
  // receiver may run code that changes the table.
  std::vector<LuaTablePairsEnumerator::Pair> entries;
  while (walk.MoveNext()) entries.push_back(walk.Current());
  walk.Dispose();
  for (const auto& [key, entry] : entries) {
    char line[1024];
    std::snprintf(line, sizeof line, kPrintTableLine, key.ToString().c_str(), entry.ToString().c_str());
    LuaLogger::LuaLog(line);
  }
}

// ---- By reference ---------------------------------------------------------------------------

std::shared_ptr<LuaRef> LuaRefCache::TryGetCachedRef(std::int32_t reference) {
  // A hit adds a holder that the caller must release, whatever the handle's kind; a miss gives
  // null and creates nothing.
  auto entry = refsById_.find(reference);
  if (entry == refsById_.end()) return nullptr;
  if (auto target = entry->second.lock(); target && target->IsAlive()) {
    target->AddRef();
    return target;
  }
  refsById_.erase(entry);
  return nullptr;
}

// Works from a number that is already registered and does not touch the Lua stack. A new handle
// takes the number over with count 1 and no name, so its release skips the name map.
template <class T>
std::shared_ptr<T> LuaRefCache::GetHandleByRef(std::int32_t reference) {
  if (auto entry = refsById_.find(reference); entry != refsById_.end()) {
    // The cast of an expired entry gives null as well, so a dead handle and one of another kind
    // both lead to a new handle.
    auto typed = std::dynamic_pointer_cast<T>(entry->second.lock());
    if (typed && typed->IsAlive() && !LuaRef::IsNull(typed.get())) {
      typed->AddRef();
      RemovePendingRelease(reference);
      return typed;
    }
  }
  auto created = std::make_shared<T>(reference, &vm_);
  // Replaces a dead entry or a handle of another kind for the number.
  refsById_[reference] = created;
  if constexpr (std::is_same_v<T, LuaFunctionRef>) {
    if (logging_) {
      char line[128];
      std::snprintf(line, sizeof line, kNewFunctionByRefLog, reference);
      LuaLogger::LuaLog(line);
    }
  }
  RemovePendingRelease(reference);
  return created;
}

std::shared_ptr<LuaFunctionRef> LuaRefCache::GetFunctionByRef(std::int32_t reference) {
  return GetHandleByRef<LuaFunctionRef>(reference);
}

std::shared_ptr<LuaTableRef> LuaRefCache::GetTableRef(std::int32_t reference) { return GetHandleByRef<LuaTableRef>(reference); }

std::shared_ptr<LuaThreadRef> LuaRefCache::GetThreadRef(std::int32_t reference) {
  return GetHandleByRef<LuaThreadRef>(reference);
}

// ---- Releases ---------------------------------------------------------------------------------

void LuaRefCache::QueueRefRelease(std::shared_ptr<LuaRef> ref) {
  if (LuaRef::IsNull(ref.get())) return;
  // The list now owns the caller's holder; RunDeferredDisposals gives it back with one Release.
  pendingDisposals_.push_back(std::move(ref));
}

// A finalizer may run on any thread, so that way touches only the queue, never the maps or the Lua
// state.
void LuaRefCache::CollectRefOrQueue(std::int32_t reference, const std::string& name, bool fromFinalizer) {
  if (fromFinalizer) {
    releases_->Push(reference, name);
  } else {
    CollectRef(reference, name, false);
  }
}

// The two ways differ in what the maps show. From the queue, the handle is already destroyed, so
// its own entries have expired. On the direct way it is still inside its Dispose, so its weak
// pointers still lock and entries are matched by number.
void LuaRefCache::CollectRef(std::int32_t reference, const std::string& name, bool fromQueue) {
  if (vm_.IsClosed()) return;
  if (fromQueue) {
    if (!name.empty()) {
      auto named = refsByName_.find(name);
      // A name that has not expired was given to a newer handle in the meantime and stays.
      if (named != refsByName_.end() && named->second.expired()) refsByName_.erase(named);
    }
    auto entry = refsById_.find(reference);
    // No entry: nothing of ours holds the number. A live entry: a lookup
    // handed the value out again, and the new handle owns the number now.
    if (entry == refsById_.end() || !entry->second.expired()) return;
    vm_.UnrefValueUnique(reference);
    refsById_.erase(entry);
    if (logging_) LuaLogger::LuaLog(Format(kCollectQueuedFormat, name.empty() ? kNoName : name.c_str(), reference));
    return;
  }
  if (!name.empty()) {
    auto named = refsByName_.find(name);
    if (named != refsByName_.end()) {
      auto target = named->second.lock();
      // The path may lead to another handle by now: releasing number 5 must not remove a name that
      // has moved to number 9. DisposeCore resets the handle's number to -1 only as it ends, so
      // the comparison still sees it.
      if (target && target->GetReference() == reference) refsByName_.erase(named);
    }
  }
  vm_.UnrefValueUnique(reference);
  refsById_.erase(reference);
  if (logging_) LuaLogger::LuaLog(Format(kCollectFormat, name.empty() ? kNoName : name.c_str(), reference));
}

// Cancels a release left by a destroyed handle once its number has a holder again; otherwise the
// old entry would stay in line for the next drain.
void LuaRefCache::RemovePendingRelease(std::int32_t reference) {
  if (!releases_->Empty()) releases_->Remove(reference);
}

std::int32_t LuaRefCache::DrainReleases() {
  // Taken out under the lock and released outside it, so a destructor or
  // log sink that drops a handle meanwhile cannot deadlock; entries queued
  // during the drain are drained too.
  std::int32_t count = 0;
  for (;;) {
    std::vector<LuaReleaseQueue::Entry> batch = releases_->TakeAll();
    if (batch.empty()) break;
    for (const auto& entry : batch) {
      CollectRef(entry.reference, entry.name, true);
      // Counts the entries taken, including those CollectRef leaves alone because a newer handle
      // owns the number.
      ++count;
    }
  }
  return count;
}

void LuaRefCache::RunDeferredDisposals() {
  std::vector<std::shared_ptr<LuaRef>> disposals;
  // A Release may queue further handles; they go to the emptied member and wait for the next call,
  // so the list being walked does not change.
  disposals.swap(pendingDisposals_);
  for (const auto& ref : disposals) ref->Release();
}

void LuaRefCache::DisposeAll() {
  // Gathered first: each disposal removes its entries from the map.
  std::vector<std::shared_ptr<LuaRef>> live;
  live.reserve(refsById_.size());
  for (const auto& [reference, weak] : refsById_) {
    // The strong pointers keep each handle alive through the loop below, even if an earlier
    // disposal drops its last other owner.
    if (auto ref = weak.lock()) live.push_back(std::move(ref));
  }
  // Disposes whatever the count, so remaining holders are left with a handle that reads as null.
  // The VM has to be open still, or no reference is given back one by one.
  for (const auto& ref : live) ref->Dispose(true);
  refsById_.clear();
  refsByName_.clear();
  // Handles dropped from now on, on any thread, queue nothing.
  releases_->Close();
  // Comes after the Close because this may drop the last owner of a handle, whose destructor then
  // finds the queue closed. The handles are dropped here without a Release.
  pendingDisposals_.clear();
}

}  // namespace moon::lua
