// The native platform plug-in as this machine has it: a Java class whose
// static getter returns the plug-in instance, whose call method takes
// (argument1, code as a double, argument2). Like the real plug-in it does
// its work on a thread of its own and answers with one JSON text sent by
// name to the receiver object; a test says what that text is.
#pragma once

#include <string>
#include <vector>

#include "platform/plugin/JavaBridge.h"
#include "platform/plugin/RuntimePlatform.h"

namespace moon::platform {

class PlatformPluginStandIn {
 public:
  static constexpr const char* kClassName = "com.moonport.plugin.PlatformPlugin";
  static constexpr const char* kInstanceMethod = "getInstance";
  static constexpr const char* kCallMethod = "call";

  // Where the plug-in's messages go (the engine's by-name delivery).
  static void SetMessageSink(MessageSink sink);
  // Test side: defines the class in the Java stand-in, answering to
  // (object, method).
  static void Install(std::string object, std::string method);
  // The text the following calls answer with; empty sends nothing.
  static void AnswerWith(std::string json);
  // Waits until every answer has been sent.
  static void Join();
  // The (argument1, code, argument2) of each call, in order.
  static std::vector<std::vector<java::JavaValue>> Calls();
};

}  // namespace moon::platform
