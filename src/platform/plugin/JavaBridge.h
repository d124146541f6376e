// The engine's Java bridge as this machine has it: a Java VM stand-in with
// the classes a test defines, and the proxies the bridges hold. Java exists
// only when the platform is Android; elsewhere making a class proxy is an
// InvalidOperationError. Every call is recorded and every proxy counted, so
// a test sees what reached Java and that each proxy was released.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace moon::platform::java {

struct JavaObject;
using JavaValue = std::variant<std::monostate, bool, std::int32_t, double, std::string, std::shared_ptr<JavaObject>>;
using JavaMethod = std::function<JavaValue(const std::vector<JavaValue>& args)>;

// An object living in the Java VM.
struct JavaObject {
  std::string className;
  std::map<std::string, JavaMethod> methods;
};

struct JavaClassDefinition {
  std::map<std::string, JavaValue> staticFields;
  std::map<std::string, JavaMethod> staticMethods;
};

struct JavaCall {
  std::string className;
  std::string member;
  std::vector<JavaValue> args;
};

class JavaVm {
 public:
  // The engine's player class and its static field holding the activity,
  // defined whenever Java is.
  static constexpr const char* kPlayerClass = "com.moonport.engine.MoonPlayer";
  static constexpr const char* kActivityField = "currentActivity";

  static bool Available();
  static void DefineClass(const std::string& name, JavaClassDefinition definition);
  // Forgets the defined classes, the calls and the activity.
  static void Reset();
  static std::vector<JavaCall> Calls();
  static int LiveProxies();
  // The activity object the player class holds.
  static std::shared_ptr<JavaObject> Activity();
};

// A proxy of one Java object; Dispose (or the destructor) releases it.
class AndroidJavaObject {
 public:
  explicit AndroidJavaObject(std::shared_ptr<JavaObject> object);
  ~AndroidJavaObject();
  AndroidJavaObject(const AndroidJavaObject&) = delete;
  AndroidJavaObject& operator=(const AndroidJavaObject&) = delete;

  // The raw Java reference native libraries take.
  void* GetRawObject() const;
  JavaValue Call(const std::string& method, const std::vector<JavaValue>& args);
  void Dispose();

 private:
  std::shared_ptr<JavaObject> object_;
};

// A proxy of one Java class.
class AndroidJavaClass {
 public:
  explicit AndroidJavaClass(std::string name);
  ~AndroidJavaClass();
  AndroidJavaClass(const AndroidJavaClass&) = delete;
  AndroidJavaClass& operator=(const AndroidJavaClass&) = delete;

  std::unique_ptr<AndroidJavaObject> GetStaticObject(const std::string& field);
  std::unique_ptr<AndroidJavaObject> CallStaticObject(const std::string& method, const std::vector<JavaValue>& args);
  void Dispose();

 private:
  std::string name_;
  bool live_ = false;
};

}  // namespace moon::platform::java
