/*
 * Reads and writes a Lua table from C++ on the VM's stack: a method pushes the table, works at
 * indexes relative to the top and puts the old top back. RequireVm comes first, so a released
 * handle throws before the stack is touched. The array and pairs views each add a holder to the
 * table and give it back in Dispose. Their enumerators keep the table on the stack between steps,
 * so nested walks must end in reverse order of their start. The event class looks up its two
 * functions once and calls them with the table as first argument.
 */
#include "lua/runtime/LuaTableRef.h"

#include <cstdio>

#include "core/Exception.h"
#include "core/TypeInfo.h"
#include "lua/interop/LuaError.h"
#include "lua/runtime/LuaFunctionRef.h"
#include "lua/runtime/LuaVm.h"

namespace moon::lua {

namespace {

constexpr const char* kReleasedTable = "the Lua table handle is released or its virtual machine is closed";
constexpr const char* kPointerFormat = "%p";
constexpr const char* kToStringFormat = "table:%s";
constexpr const char* kMissingEventFunction = "the Lua event table has no '%s' function";

// Runs `work` and sets the stack back to `top` however it ends.
template <class F>
auto WithTopRestored(LuaVm& vm, F&& work) -> decltype(work()) {
  const int top = vm.GetTop();
  try {
    // A void result cannot be stored in a variable, so the two cases are split at compile time.
    if constexpr (std::is_void_v<decltype(work())>) {
      work();
      vm.SetTop(top);
    } else {
      // The result is built before the top is cut, because work reads it from the slots that
      // SetTop drops.
      auto result = work();
      vm.SetTop(top);
      return result;
    }
  } catch (...) {
    vm.SetTop(top);
    throw;
  }
}

}  // namespace

MOON_DEFINE_NAMED_TYPE(LuaTableRef, "LuaTable", "LuaInterface", LuaRef)

LuaTableRef::LuaTableRef(std::int32_t reference, LuaVm* vm) { Bind(reference, vm); }

LuaVm& LuaTableRef::RequireVm() const {
  LuaVm* vm = LiveVm();
  if (!vm) throw core::NullReferenceError(kReleasedTable);
  return *vm;
}

core::Variant LuaTableRef::GetItem(const std::string& key) {
  LuaVm& vm = RequireVm();
  return WithTopRestored(vm, [&] {
    vm.PushRef(this);
    vm.PushString(std::string_view(key));
    // With the key on top the table lies at -2; the value is then read at -1.
    vm.GetTableProtected(-2);
    return vm.ToVariant(-1);
  });
}

void LuaTableRef::SetItem(const std::string& key, const core::Variant& value) {
  LuaVm& vm = RequireVm();
  WithTopRestored(vm, [&] {
    vm.PushRef(this);
    vm.PushString(std::string_view(key));
    vm.PushVariant(value);
    // Table, key and value lie at -3, -2 and -1 here, so the push order above must stay.
    vm.SetTableProtected(-3);
  });
}

core::Variant LuaTableRef::GetIndex(std::int32_t key) {
  LuaVm& vm = RequireVm();
  return WithTopRestored(vm, [&] {
    vm.PushRef(this);
    vm.RawGetI(-1, key);
    return vm.ToVariant(-1);
  });
}

void LuaTableRef::SetIndex(std::int32_t key, const core::Variant& value) {
  LuaVm& vm = RequireVm();
  WithTopRestored(vm, [&] {
    vm.PushRef(this);
    vm.PushVariant(value);
    vm.RawSetI(-2, key);
  });
}

std::int32_t LuaTableRef::Length() {
  LuaVm& vm = RequireVm();
  vm.PushRef(this);
  const std::int32_t length = vm.ObjLen(-1);
  vm.Pop(1);
  return length;
}

// Serves both getters; raw decides whether an __index metamethod may supply the function.
std::shared_ptr<LuaFunctionRef> LuaTableRef::LookupFunction(const std::string& key, bool raw) {
  LuaVm& vm = RequireVm();
  std::shared_ptr<LuaFunctionRef> function = WithTopRestored(vm, [&] {
    vm.PushRef(this);
    vm.PushString(std::string_view(key));
    if (raw) {
      vm.RawGet(-2);
    } else {
      vm.GetTableProtected(-2);
    }
    return vm.CheckLuaFunction(-1);
  });
  // A nil field gives no handle, so there is nothing to name.
  if (LuaRef::Equals(function.get(), nullptr)) return function;
  // A table named Player and the key Move give the name Player.Move.
  function->SetName(GetName() + kNameSeparator + key);
  return function;
}

std::shared_ptr<LuaFunctionRef> LuaTableRef::GetLuaFunction(const std::string& key) {
  return LookupFunction(key, false);
}

std::shared_ptr<LuaFunctionRef> LuaTableRef::RawGetLuaFunction(const std::string& key) {
  return LookupFunction(key, true);
}

std::optional<std::string> LuaTableRef::GetStringField(const std::string& key) {
  LuaVm& vm = RequireVm();
  // Restored on every way out, not only on a Lua error: a type error or a
  // success would otherwise leave the table and the value behind.
  return WithTopRestored(vm, [&] {
    vm.PushRef(this);
    // The key is passed as a C string and so ends at its first zero byte, while GetItem passes the
    // full length.
    vm.GetField(-1, key.c_str());
    return vm.CheckString(-1);
  });
}

void LuaTableRef::AddTable(const std::string& name) {
  LuaVm& vm = RequireVm();
  WithTopRestored(vm, [&] {
    vm.PushRef(this);
    vm.PushString(std::string_view(name));
    vm.NewTable(0, 0);
    // The new table is on top, its name at -2 and this table at -3. A value already stored under
    // the name is replaced.
    vm.RawSet(-3);
  });
}

std::vector<core::Variant> LuaTableRef::ToArray() {
  LuaVm& vm = RequireVm();
  return WithTopRestored(vm, [&] {
    vm.PushRef(this);
    // For a table with holes Lua may report any border as the length, so entries behind a hole can
    // be left out.
    const std::int32_t length = vm.ObjLen(-1);
    std::vector<core::Variant> values;
    values.reserve(static_cast<std::size_t>(length) + 1);
    for (std::int32_t i = 1; i <= length; ++i) {
      vm.RawGetI(-1, i);
      values.push_back(vm.ToVariant(-1));
      // Taking the element off puts the table back at -1 for the next read and keeps stack use
      // constant for long arrays.
      vm.Pop(1);
    }
    return values;
  });
}

std::shared_ptr<LuaTableRef> LuaTableRef::GetMetaTable() {
  LuaVm& vm = RequireVm();
  // The return type is spelled out because nullptr and the handle would otherwise deduce two
  // different types.
  return WithTopRestored(vm, [&]() -> std::shared_ptr<LuaTableRef> {
    vm.PushRef(this);
    // Without a metatable nothing is pushed, so index -1 would still be the table itself.
    if (!vm.GetMetatable(-1)) return nullptr;
    return vm.CheckLuaTable(-1);
  });
}

std::string LuaTableRef::ToString() const {
  LuaVm& vm = RequireVm();
  vm.PushRef(this);
  // The address identifies the table, so two handles to the same table give the same text.
  const void* pointer = vm.ToPointer(-1);
  vm.Pop(1);
  char address[32];
  std::snprintf(address, sizeof address, kPointerFormat, pointer);
  char text[48];
  std::snprintf(text, sizeof text, kToStringFormat, address);
  return text;
}

std::shared_ptr<LuaTableView> LuaTableRef::ToArrayTable() {
  // Called for its exception alone: a released table is refused now and not at the first use of
  // the view.
  RequireVm();
  return std::make_shared<LuaTableView>(std::static_pointer_cast<LuaTableRef>(shared_from_this()));
}

std::shared_ptr<LuaTablePairs> LuaTableRef::ToDictTable() {
  RequireVm();
  return std::make_shared<LuaTablePairs>(std::static_pointer_cast<LuaTableRef>(shared_from_this()));
}

// ---- Array view -------------------------------------------------------------------------------

LuaTableViewEnumerator::LuaTableViewEnumerator(LuaTableRef& table) : vm_(&table.RequireVm()), oldTop_(vm_->GetTop()) {
  // oldTop_ was read before this push, so Dispose takes the table off as well.
  vm_->PushRef(&table);
}

// Needs the table at -1. For {5, 6} the calls give 5, 6 and then false. The index moves on past
// the nil too, so a loop must stop at the first false.
bool LuaTableViewEnumerator::MoveNext() {
  if (!vm_) return false;
  vm_->RawGetI(-1, index_);
  current_ = vm_->ToVariant(-1);
  vm_->Pop(1);
  ++index_;
  return !current_.IsNull();
}

// The table stays on the stack, so the walk can start again at 1. After Dispose this does not
// revive the enumerator.
void LuaTableViewEnumerator::Reset() {
  index_ = 1;
  current_ = nullptr;
}

void LuaTableViewEnumerator::Dispose() {
  // The destructor calls Dispose again; a second SetTop would cut off values pushed since the
  // first.
  if (!vm_) return;
  vm_->SetTop(oldTop_);
  vm_ = nullptr;
}

MOON_DEFINE_NAMED_TYPE(LuaTableView, "LuaArrayTable", "LuaInterface", core::Object)

LuaTableView::LuaTableView(std::shared_ptr<LuaTableRef> table) : table_(std::move(table)) {
  if (!table_) throw core::NullReferenceError(kReleasedTable);
  table_->AddRef();
}

LuaTableRef& LuaTableView::Table() const {
  // table_ stays set after Dispose, so the flag and not the pointer tells whether the view may
  // still be used.
  if (disposed_) throw core::NullReferenceError(kReleasedTable);
  return *table_;
}

void LuaTableView::Dispose() {
  if (disposed_) return;
  disposed_ = true;
  // Only the view's own holder: the table handle is shared through the
  // VM's caches, so disposing it outright would break every other holder.
  table_->Release();
}

// ---- Pairs view -------------------------------------------------------------------------------

LuaTablePairsEnumerator::LuaTablePairsEnumerator(LuaTableRef& table)
    : vm_(&table.RequireVm()), oldTop_(vm_->GetTop()) {
  vm_->PushRef(&table);
  // A nil key makes lua_next start at the first pair.
  vm_->PushNil();
}

bool LuaTablePairsEnumerator::MoveNext() {
  // After the end the key slot is gone and -2 is no longer the table, so Next must not run again.
  if (!vm_ || finished_) {
    current_ = Pair{};
    return false;
  }
  // Pops the key and pushes the next key and value. Between calls the table is at -2 and the key
  // at -1; adding new keys to the table during the walk is not allowed by lua_next.
  if (!vm_->Next(-2)) {
    // lua_next popped the last key: only the table is left.
    finished_ = true;
    current_ = Pair{};
    return false;
  }
  current_ = Pair{vm_->ToVariant(-2), vm_->ToVariant(-1)};
  // Drops the value alone; the key stays as the input of the next step.
  vm_->Pop(1);
  return true;
}

void LuaTablePairsEnumerator::Dispose() {
  if (!vm_) return;
  vm_->SetTop(oldTop_);
  vm_ = nullptr;
}

MOON_DEFINE_NAMED_TYPE(LuaTablePairs, "LuaDictTable", "LuaInterface", core::Object)

LuaTablePairs::LuaTablePairs(std::shared_ptr<LuaTableRef> table) : table_(std::move(table)) {
  if (!table_) throw core::NullReferenceError(kReleasedTable);
  table_->AddRef();
}

LuaTableRef& LuaTablePairs::Table() const {
  if (disposed_) throw core::NullReferenceError(kReleasedTable);
  return *table_;
}

std::vector<LuaTablePairsEnumerator::Pair> LuaTablePairs::ToHashtable() {
  std::vector<LuaTablePairsEnumerator::Pair> pairs;
  // If storing a pair throws, the destructor of walk still restores the stack.
  LuaTablePairsEnumerator walk(Table());
  while (walk.MoveNext()) pairs.push_back(walk.Current());
  walk.Dispose();
  return pairs;
}

void LuaTablePairs::Dispose() {
  if (disposed_) return;
  disposed_ = true;
  table_->Release();
}

// ---- Event table ------------------------------------------------------------------------------

MOON_DEFINE_TYPE(LuaTableEvent, "LuaInterface", core::Object)

LuaTableEvent::LuaTableEvent(std::shared_ptr<LuaTableRef> table) : table_(std::move(table)) {
  if (!table_) throw core::NullReferenceError(kReleasedTable);
  // Comes before AddRef, so a dead VM throws while there is no holder to give back.
  vm_ = &table_->RequireVm();
  table_->AddRef();
  try {
    addFunc_ = table_->GetLuaFunction(kAddKey);
    removeFunc_ = table_->GetLuaFunction(kRemoveKey);
  } catch (...) {
    // Set when the second lookup failed. No destructor runs for a half-built object, so the
    // holders go back here.
    if (addFunc_) addFunc_->Release();
    table_->Release();
    throw;
  }
}

void LuaTableEvent::CallWith(const std::shared_ptr<LuaFunctionRef>& target, const char* key,
                             const std::shared_ptr<LuaFunctionRef>& func, const std::shared_ptr<LuaTableRef>& self) {
  // Tested before the target: a null func is ignored even when the table lacks the function.
  if (LuaRef::Equals(func.get(), nullptr)) return;
  if (LuaRef::Equals(target.get(), nullptr)) {
    char text[128];
    std::snprintf(text, sizeof text, kMissingEventFunction, key);
    throw LuaError(text);
  }
  target->BeginPCall();
  target->PushLuaRef(table_.get());
  target->PushLuaRef(func.get());
  target->PushLuaRef(self.get());
  target->PCall();
  target->EndPCall();
}

void LuaTableEvent::Add(const std::shared_ptr<LuaFunctionRef>& func, const std::shared_ptr<LuaTableRef>& self) {
  CallWith(addFunc_, kAddKey, func, self);
}

void LuaTableEvent::Remove(const std::shared_ptr<LuaFunctionRef>& func, const std::shared_ptr<LuaTableRef>& self) {
  CallWith(removeFunc_, kRemoveKey, func, self);
}

void LuaTableEvent::Dispose() {
  // A table without one of the functions still gives back what it holds.
  if (table_) table_->Release();
  if (addFunc_) addFunc_->Release();
  if (removeFunc_) removeFunc_->Release();
  // Clearing the pointers makes a second Dispose release nothing.
  Forget();
}

void LuaTableEvent::DisposeReferences(bool disposing) {
  if (disposed_) return;
  disposed_ = true;
  // Disposes the handle itself instead of giving back one holder, so others who share it lose it
  // too.
  if (!LuaRef::Equals(addFunc_.get(), nullptr)) addFunc_->Dispose(disposing);
  addFunc_ = nullptr;
  if (!LuaRef::Equals(removeFunc_.get(), nullptr)) removeFunc_->Dispose(disposing);
  removeFunc_ = nullptr;
  if (table_) table_->Dispose(disposing);
  Forget();
}

void LuaTableEvent::Forget() {
  vm_ = nullptr;
  table_ = nullptr;
  addFunc_ = nullptr;
  removeFunc_ = nullptr;
}

}  // namespace moon::lua
