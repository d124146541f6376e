/*
 * Imitates the Java side of an Android device with one shared table of class definitions behind a
 * mutex. Class proxies look members up in that table and object proxies in the object they hold.
 * Either way the attempt is recorded, and a method's body is copied out and run without the lock.
 * Proxies of both kinds share one live count, which their release lowers.
 */
#include "platform/plugin/JavaBridge.h"

#include <mutex>

#include "core/Exception.h"
#include "platform/plugin/RuntimePlatform.h"

namespace moon::platform::java {

namespace {

struct VmState {
  std::mutex mutex;
  std::map<std::string, JavaClassDefinition> classes;
  std::vector<JavaCall> calls;
  std::shared_ptr<JavaObject> activity;
  int liveProxies = 0;
};

VmState& State() {
  static VmState state;
  return state;
}

// The caller must hold the lock. The class and its activity are made on demand, so they come back
// after a Reset, with a new activity object.
void EnsurePlayerClass(VmState& state) {
  if (state.classes.count(JavaVm::kPlayerClass) != 0) return;
  state.activity = std::make_shared<JavaObject>(JavaObject{"android.app.Activity", {}});
  JavaClassDefinition player;
  player.staticFields[JavaVm::kActivityField] = state.activity;
  state.classes[JavaVm::kPlayerClass] = std::move(player);
}

void Record(VmState& state, std::string className, std::string member, std::vector<JavaValue> args) {
  state.calls.push_back({std::move(className), std::move(member), std::move(args)});
}

std::unique_ptr<AndroidJavaObject> ObjectProxy(const JavaValue& value, const std::string& what) {
  const auto* object = std::get_if<std::shared_ptr<JavaObject>>(&value);
  // A value of another type and a null reference fail alike; `what` names the member in the
  // message.
  if (object == nullptr || *object == nullptr) throw core::NullReferenceError(what + " is not a Java object");
  return std::make_unique<AndroidJavaObject>(*object);
}

}  // namespace

bool JavaVm::Available() { return CurrentPlatform() == RuntimePlatform::Android; }

void JavaVm::DefineClass(const std::string& name, JavaClassDefinition definition) {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  // Put in first, so that a caller's own definition of the player class replaces the default one.
  EnsurePlayerClass(state);
  state.classes[name] = std::move(definition);
}

void JavaVm::Reset() {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  state.classes.clear();
  state.calls.clear();
  // The live count is left as it is: proxies still held lower it when they are released, and
  // zeroing it here would then take it below 0.
  state.activity.reset();
}

std::vector<JavaCall> JavaVm::Calls() {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  return state.calls;
}

int JavaVm::LiveProxies() {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  return state.liveProxies;
}

std::shared_ptr<JavaObject> JavaVm::Activity() {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  EnsurePlayerClass(state);
  // This is the shared object itself, not a copy, so methods added to it are found by proxies that
  // already hold it.
  return state.activity;
}

AndroidJavaObject::AndroidJavaObject(std::shared_ptr<JavaObject> object) : object_(std::move(object)) {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  ++state.liveProxies;
}

AndroidJavaObject::~AndroidJavaObject() { Dispose(); }

void* AndroidJavaObject::GetRawObject() const { return object_.get(); }

JavaValue AndroidJavaObject::Call(const std::string& method, const std::vector<JavaValue>& args) {
  if (!object_) throw core::InvalidOperationError("the Java object proxy was released");
  JavaMethod body;
  {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    // Recorded before the lookup, so a call to a method that does not exist still appears among
    // the calls.
    Record(state, object_->className, method, args);
    auto found = object_->methods.find(method);
    if (found == object_->methods.end())
      throw core::InvalidOperationError("java.lang.NoSuchMethodError: " + object_->className + "." + method);
    body = found->second;
  }
  // Run after the lock is released: the mutex is not recursive, so a body that itself uses a proxy
  // would deadlock under it.
  return body(args);
}

void AndroidJavaObject::Dispose() {
  // The first release empties object_, so the destructor running after an explicit Dispose does
  // not lower the count twice.
  if (!object_) return;
  object_.reset();
  auto& state = State();
  std::lock_guard lock(state.mutex);
  --state.liveProxies;
}

AndroidJavaClass::AndroidJavaClass(std::string name) : name_(std::move(name)) {
  // Checked before the table is touched, so on other platforms no class is created and nothing is
  // counted.
  if (!JavaVm::Available()) throw core::InvalidOperationError("Java is not available on this platform");
  auto& state = State();
  std::lock_guard lock(state.mutex);
  EnsurePlayerClass(state);
  if (state.classes.count(name_) == 0) throw core::InvalidOperationError("java.lang.ClassNotFoundException: " + name_);
  // Marked live and counted only after the last check that can refuse the class. A constructor
  // that throws gets no destructor call, so a count raised earlier would never be lowered.
  live_ = true;
  ++state.liveProxies;
}

AndroidJavaClass::~AndroidJavaClass() { Dispose(); }

std::unique_ptr<AndroidJavaObject> AndroidJavaClass::GetStaticObject(const std::string& field) {
  JavaValue value;
  {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    if (!live_) throw core::InvalidOperationError("the Java class proxy was released");
    Record(state, name_, field, {});
    const auto& fields = state.classes[name_].staticFields;
    auto found = fields.find(field);
    if (found == fields.end()) throw core::InvalidOperationError("java.lang.NoSuchFieldError: " + name_ + "." + field);
    value = found->second;
  }
  // The new proxy's constructor takes the same lock to count itself, so it must be built after the
  // scope above has released it.
  return ObjectProxy(value, name_ + "." + field);
}

std::unique_ptr<AndroidJavaObject> AndroidJavaClass::CallStaticObject(const std::string& method,
                                                                      const std::vector<JavaValue>& args) {
  JavaMethod body;
  {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    if (!live_) throw core::InvalidOperationError("the Java class proxy was released");
    Record(state, name_, method, args);
    const auto& methods = state.classes[name_].staticMethods;
    auto found = methods.find(method);
    if (found == methods.end())
      throw core::InvalidOperationError("java.lang.NoSuchMethodError: " + name_ + "." + method);
    body = found->second;
  }
  // Both the body and the proxy's constructor may need the lock, so both run outside it. A method
  // whose result is not an object throws here, after its body has run.
  return ObjectProxy(body(args), name_ + "." + method + "()");
}

void AndroidJavaClass::Dispose() {
  // live_ does here what object_ does for object proxies: a second release changes nothing.
  if (!live_) return;
  live_ = false;
  auto& state = State();
  std::lock_guard lock(state.mutex);
  --state.liveProxies;
}

}  // namespace moon::platform::java
