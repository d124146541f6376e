#include "lua/interop/ObjectRegistry.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/Exception.h"
#include "core/TypeInfo.h"
#include "engine/log/Debug.h"
#include "engine/time/Time.h"
#include "lua/interop/LuaContext.h"
#include "lua/native/Bridge.h"

namespace moon::lua {

ObjectRegistry::ObjectRegistry(LogFunction log) : log_(std::move(log)) {}

void ObjectRegistry::AttachTo(lua_State* L) {
  LuaContext& context = LuaContext::Get(L);
  ForgetClassMetatables();
  context.SetObjects(this);
}

void ObjectRegistry::DetachFrom(lua_State* L) {
  LuaContext* context = LuaContext::Find(L);
  if (!context || context->Objects() != this) return;
  ForgetClassMetatables();
  context->SetObjects(nullptr);
}

void ObjectRegistry::RememberClassMetatable(const void* metatable) {
  if (!metatable || IsKnownClassMetatable(metatable)) return;
  if ((knownMetatableCount_ + 1) * 2 > knownMetatables_.size()) {
    std::vector<const void*> old(std::max<std::size_t>(64, knownMetatables_.size() * 2), nullptr);
    old.swap(knownMetatables_);
    knownMetatableCount_ = 0;
    for (const void* entry : old) {
      if (entry) RememberClassMetatable(entry);
    }
  }
  const std::size_t mask = knownMetatables_.size() - 1;
  std::size_t i = MetatableSlot(metatable, mask);
  while (knownMetatables_[i]) i = (i + 1) & mask;
  knownMetatables_[i] = metatable;
  ++knownMetatableCount_;
}

void ObjectRegistry::ForgetClassMetatables() {
  knownMetatables_.clear();
  knownMetatableCount_ = 0;
}

bool ObjectRegistry::HasReverseEntry(const core::Object& object) {
  const core::TypeInfo& type = object.GetType();
  return !type.IsValueType() || type.IsEnum();
}

std::int32_t ObjectRegistry::AddObject(std::shared_ptr<core::Object> object) {
  if (!object) throw core::ArgumentError("a null object has no registry index");
  const core::Object* key = object.get();
  const bool reverse = HasReverseEntry(*object);
  const std::int32_t index = pool_.Add(std::move(object));
  if (reverse) reverse_[key] = index;
  return index;
}

bool ObjectRegistry::TryGetIndex(const core::Object* object, std::int32_t& index) const {
  auto it = reverse_.find(object);
  if (it == reverse_.end()) {
    index = -1;
    return false;
  }
  index = it->second;
  return true;
}

void ObjectRegistry::ForgetReverse(const core::Object* object, std::int32_t index) {
  auto it = reverse_.find(object);
  // An object added twice maps to its newer index; dropping that entry when
  // the older userdata is collected would make the next push create a
  // second live userdata for the same object.
  if (it != reverse_.end() && it->second == index) reverse_.erase(it);
}

void ObjectRegistry::RemoveObject(std::int32_t index) {
  std::shared_ptr<core::Object> object = pool_.Remove(index);
  if (!object) return;
  ForgetReverse(object.get(), index);
  if (logging_) LogObject("collected", object.get(), index);
}

void ObjectRegistry::Destroy(std::int32_t index) {
  std::shared_ptr<core::Object> object = pool_.Destroy(index);
  if (!object) return;
  ForgetReverse(object.get(), index);
  if (logging_) LogObject("destroyed", object.get(), index);
}

void ObjectRegistry::DestroyDelayed(std::int32_t index, float seconds) {
  std::shared_ptr<core::Object> object = GetObject(index);
  if (!object) return;
  auto engineObject = std::dynamic_pointer_cast<engine::EngineObject>(object);
  if (!engineObject) {
    throw core::InvalidCastError("cannot cast " + object->GetType().FullName() + " to " +
                                 engine::EngineObject::StaticType().FullName());
  }
  if (engineObject->IsDestroyed()) return;
  delayed_.push_back({index, std::move(engineObject), seconds});
}

bool ObjectRegistry::RemoveDelayed(std::int32_t index) {
  auto it = std::find_if(delayed_.begin(), delayed_.end(),
                         [index](const DelayedDestroyEntry& entry) { return entry.index == index; });
  if (it == delayed_.end()) return false;
  delayed_.erase(it);
  return true;
}

std::shared_ptr<core::Object> ObjectRegistry::Replace(std::int32_t index, std::shared_ptr<core::Object> object) {
  std::shared_ptr<core::Object> old = pool_.Replace(index, std::move(object));
  // The reverse map is keyed by address: an entry for an object the pool no
  // longer holds could match an unrelated object born at the same address.
  if (old) ForgetReverse(old.get(), index);
  return old;
}

void ObjectRegistry::CollectDelayed() {
  if (delayed_.empty()) return;
  CollectDelayed(engine::Time::deltaTime());
}

void ObjectRegistry::CollectDelayed(float deltaTime) {
  if (delayed_.empty()) return;
  // Walk from the last entry to the first, counting down, and take the due
  // ones out before destroying anything: a destruction runs engine messages,
  // which may add or cancel delayed destructions.
  std::vector<DelayedDestroyEntry> due;
  for (std::size_t i = delayed_.size(); i-- > 0;) {
    DelayedDestroyEntry& entry = delayed_[i];
    const float remaining = entry.remainingSeconds - deltaTime;
    if (remaining > 0) {
      entry.remainingSeconds = remaining;
    } else {
      due.push_back(std::move(entry));
      delayed_.erase(delayed_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  for (const DelayedDestroyEntry& entry : due) {
    try {
      DestroyNow(entry);
    } catch (const std::exception& error) {
      // One failed destruction must not keep the others from happening.
      Log(engine::LogType::Exception, std::string("delayed destruction failed: ") + error.what());
    }
  }
}

void ObjectRegistry::DestroyNow(const DelayedDestroyEntry& entry) {
  // The index may hold another object by now (freed and reused); then the
  // pool entry is not this destruction's business.
  if (pool_.Peek(entry.index) == entry.object.get()) {
    std::shared_ptr<core::Object> object = pool_.Destroy(entry.index);
    ForgetReverse(object.get(), entry.index);
    if (logging_) LogObject("destroyed", object.get(), entry.index);
  }
  engine::EngineObject::DestroyImmediate(entry.object);
}

void ObjectRegistry::Dispose() {
  std::unordered_map<const core::Object*, std::int32_t> reverse;
  reverse.swap(reverse_);
  pool_.Clear();
  ForgetClassMetatables();
}

void ObjectRegistry::Log(engine::LogType type, const std::string& line) const {
  if (log_) {
    log_(type, line);
  } else {
    engine::Debug::Write(type, line);
  }
}

void ObjectRegistry::LogObject(const char* what, const core::Object* object, std::int32_t index) const {
  Log(engine::LogType::Log,
      std::string("object registry: ") + what + " " + object->ToString() + " at index " + std::to_string(index));
}

int ObjectRegistry::CollectObject(lua_State* L) {
  const std::int32_t index = bridge_collected_object_index(L, 1);
  if (index == -1) return 0;
  LuaContext* context = LuaContext::Find(L);
  ObjectRegistry* registry = context ? context->Objects() : nullptr;
  // A state whose registry is gone has nothing left to give back.
  if (!registry) return 0;
  try {
    registry->RemoveObject(index);
  } catch (...) {
    // Nothing may unwind through Lua's collector; removal itself cannot
    // fail, only the optional log line can.
  }
  return 0;
}

}  // namespace moon::lua
