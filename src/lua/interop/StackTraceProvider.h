// StackTraceProvider: captures the return addresses of the running thread
// cheaply and turns them into frames only when a trace is read. LuaError
// uses the process-wide provider; tests install one with fixed frames.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace moon::lua {

// One frame as error traces show it.
struct StackFrame {
  std::string nameSpace;  // "moon::lua"; empty at global scope
  std::string typeName;   // declaring class; empty for a free function
  std::string method;     // empty when the address could not be named
  std::vector<std::string> parameterTypes;
  std::string file;       // empty when unknown
  int line = 0;

  // Same function (file and line do not matter).
  bool SameMethod(const StackFrame& other) const {
    return method == other.method && typeName == other.typeName && nameSpace == other.nameSpace &&
           parameterTypes == other.parameterTypes;
  }
};

// Return addresses, innermost first, in a fixed array so that capturing
// allocates nothing.
struct CapturedTrace {
  static constexpr int kMaxFrames = 64;
  std::array<void*, kMaxFrames> frames{};
  int count = 0;
};

class StackTraceProvider {
 public:
  virtual ~StackTraceProvider() = default;
  // Records the calling thread's stack, leaving out the provider's own frames
  // and then the `skip` innermost frames of its caller (skip 0 starts at the
  // function that called Capture).
  virtual void Capture(int skip, CapturedTrace& out) = 0;
  // Names the captured addresses.
  virtual std::vector<StackFrame> Resolve(const CapturedTrace& trace) = 0;

  // The provider errors capture with; never null.
  static StackTraceProvider& Current();
  // Installs a provider (null restores the built-in one) and returns the one
  // it replaces. The provider must outlive every error captured with it.
  static StackTraceProvider* Install(StackTraceProvider* provider);
};

// The built-in provider: the unwinder for capture; dladdr, the modules' ELF
// symbol tables and abi::__cxa_demangle for names. No file or line.
class BacktraceProvider final : public StackTraceProvider {
 public:
  void Capture(int skip, CapturedTrace& out) override;
  std::vector<StackFrame> Resolve(const CapturedTrace& trace) override;

  // Splits a demangled function name ("moon::lua::LuaApi::Pop(lua_State*, int)")
  // into namespace, type, method and parameter types.
  static StackFrame ParseFunctionName(const std::string& demangled);
};

}  // namespace moon::lua
