// LuaTableRef: a handle to a Lua table (see LuaRef for counting and release).
// Every operation leaves the Lua stack as it found it, also when it throws.
// String keys go through protected access (metamethods apply, their errors
// become LuaError); integer keys are raw.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Variant.h"
#include "lua/runtime/LuaRef.h"

namespace moon::lua {

class LuaFunctionRef;
class LuaTableView;
class LuaTablePairs;

class LuaTableRef : public LuaRef {
  MOON_OBJECT(LuaTableRef)

  // Takes over a unique registry reference of `vm` (RefValueUnique).
  LuaTableRef(std::int32_t reference, LuaVm* vm);

  // Separator between the table's name and a key in a function's name.
  static constexpr const char* kNameSeparator = ".";

  // t[key] with metamethods; null for nil.
  core::Variant GetItem(const std::string& key);
  // t[key] = value with metamethods; a null value removes the key.
  void SetItem(const std::string& key, const core::Variant& value);
  // Raw t[key].
  core::Variant GetIndex(std::int32_t key);
  void SetIndex(std::int32_t key, const core::Variant& value);
  // The length operator without metamethods (lua_objlen).
  std::int32_t Length();
  // The function under the key, null for nil; a type error for any other
  // value. The handle is named "<table name>.<key>".
  std::shared_ptr<LuaFunctionRef> GetLuaFunction(const std::string& key);
  std::shared_ptr<LuaFunctionRef> RawGetLuaFunction(const std::string& key);
  // The string under the key (none for nil); a type error for other values.
  std::optional<std::string> GetStringField(const std::string& key);
  // t[name] = {} without metamethods.
  void AddTable(const std::string& name);
  // Elements 1 .. #t; nil holes become null entries.
  std::vector<core::Variant> ToArray();
  // Null when the table has no metatable.
  std::shared_ptr<LuaTableRef> GetMetaTable();
  std::string ToString() const override;
  // Views that hold one holder of this table until they are disposed.
  std::shared_ptr<LuaTableView> ToArrayTable();
  std::shared_ptr<LuaTablePairs> ToDictTable();

  // The live VM; NullReferenceError for a released handle or a closed VM.
  LuaVm& RequireVm() const;

 private:
  std::shared_ptr<LuaFunctionRef> LookupFunction(const std::string& key, bool raw);
};

// Walks the array part 1, 2, ... and stops at the first nil. Owns one stack
// slot (the table) from construction to Dispose; no other stack work that
// leaves values may happen in between.
class LuaTableViewEnumerator {
 public:
  explicit LuaTableViewEnumerator(LuaTableRef& table);
  ~LuaTableViewEnumerator() { Dispose(); }
  LuaTableViewEnumerator(const LuaTableViewEnumerator&) = delete;
  LuaTableViewEnumerator& operator=(const LuaTableViewEnumerator&) = delete;

  bool MoveNext();
  const core::Variant& Current() const { return current_; }
  void Reset();
  // Sets the stack back to the top it had before construction (once).
  void Dispose();

 private:
  LuaVm* vm_;
  int oldTop_;
  std::int32_t index_ = 1;
  core::Variant current_;
};

class LuaTableView : public core::Object {
  MOON_OBJECT(LuaTableView)

  // Adds one holder to the table.
  explicit LuaTableView(std::shared_ptr<LuaTableRef> table);
  LuaTableView(const LuaTableView&) = delete;
  LuaTableView& operator=(const LuaTableView&) = delete;

  std::int32_t Length() { return Table().Length(); }
  core::Variant GetIndex(std::int32_t key) { return Table().GetIndex(key); }
  void SetIndex(std::int32_t key, const core::Variant& value) { Table().SetIndex(key, value); }
  LuaTableViewEnumerator GetEnumerator() { return LuaTableViewEnumerator(Table()); }
  // Gives back the holder the view took (once).
  void Dispose();
  const std::shared_ptr<LuaTableRef>& GetTable() const { return table_; }

 private:
  LuaTableRef& Table() const;

  std::shared_ptr<LuaTableRef> table_;
  bool disposed_ = false;
};

// Walks all pairs in lua_next order. Owns the table's and the current key's
// stack slots until Dispose, which restores the top fully, also when the walk
// was left early.
class LuaTablePairsEnumerator {
 public:
  using Pair = std::pair<core::Variant, core::Variant>;

  explicit LuaTablePairsEnumerator(LuaTableRef& table);
  ~LuaTablePairsEnumerator() { Dispose(); }
  LuaTablePairsEnumerator(const LuaTablePairsEnumerator&) = delete;
  LuaTablePairsEnumerator& operator=(const LuaTablePairsEnumerator&) = delete;

  bool MoveNext();
  const Pair& Current() const { return current_; }
  // Clears the current pair; the walk itself goes on where it was.
  void Reset() { current_ = Pair{}; }
  void Dispose();

 private:
  LuaVm* vm_;
  int oldTop_;
  bool finished_ = false;
  Pair current_;
};

class LuaTablePairs : public core::Object {
  MOON_OBJECT(LuaTablePairs)

  // Adds one holder to the table.
  explicit LuaTablePairs(std::shared_ptr<LuaTableRef> table);
  LuaTablePairs(const LuaTablePairs&) = delete;
  LuaTablePairs& operator=(const LuaTablePairs&) = delete;

  core::Variant GetItem(const std::string& key) { return Table().GetItem(key); }
  void SetItem(const std::string& key, const core::Variant& value) { Table().SetItem(key, value); }
  LuaTablePairsEnumerator GetEnumerator() { return LuaTablePairsEnumerator(Table()); }
  // Every pair in walk order.
  std::vector<LuaTablePairsEnumerator::Pair> ToHashtable();
  // Gives back the holder the pairs view took (once).
  void Dispose();
  const std::shared_ptr<LuaTableRef>& GetTable() const { return table_; }

 private:
  LuaTableRef& Table() const;

  std::shared_ptr<LuaTableRef> table_;
  bool disposed_ = false;
};

// A Lua event table with an add and a remove function, called as
// add(table, func, self) and remove(table, func, self).
class LuaTableEvent : public core::Object {
  MOON_OBJECT(LuaTableEvent)

  static constexpr const char* kAddKey = "Add";
  static constexpr const char* kRemoveKey = "Remove";

  // Adds one holder to the table and looks both functions up in it.
  explicit LuaTableEvent(std::shared_ptr<LuaTableRef> table);
  LuaTableEvent(const LuaTableEvent&) = delete;
  LuaTableEvent& operator=(const LuaTableEvent&) = delete;

  // Nothing when func is null or released; LuaError when the table has no
  // such function or the call fails.
  void Add(const std::shared_ptr<LuaFunctionRef>& func, const std::shared_ptr<LuaTableRef>& self = nullptr);
  void Remove(const std::shared_ptr<LuaFunctionRef>& func, const std::shared_ptr<LuaTableRef>& self = nullptr);
  // Releases one holder each of the table and of the functions it found.
  void Dispose();
  // Once: disposes the functions and the table (queued when not disposing).
  void DisposeReferences(bool disposing);
  // Drops all four fields without releasing anything.
  void Forget();

  LuaVm* GetVm() const { return vm_; }
  const std::shared_ptr<LuaTableRef>& GetTable() const { return table_; }
  const std::shared_ptr<LuaFunctionRef>& GetAddFunction() const { return addFunc_; }
  const std::shared_ptr<LuaFunctionRef>& GetRemoveFunction() const { return removeFunc_; }

 private:
  void CallWith(const std::shared_ptr<LuaFunctionRef>& target, const char* key,
                const std::shared_ptr<LuaFunctionRef>& func, const std::shared_ptr<LuaTableRef>& self);

  LuaVm* vm_ = nullptr;
  bool disposed_ = false;
  std::shared_ptr<LuaTableRef> table_;
  std::shared_ptr<LuaFunctionRef> addFunc_;
  std::shared_ptr<LuaFunctionRef> removeFunc_;
};

}  // namespace moon::lua
