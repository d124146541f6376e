// LuaError: the one exception type of the Lua bridge. It carries a Lua error
// (message with the Lua traceback) or a C++ failure on its way through Lua,
// and the C++ stack trace of where it was made, joined with the trace of the
// error it wraps.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "core/Exception.h"
#include "lua/interop/StackTraceProvider.h"

namespace moon::lua {

class LuaError : public moon::core::Exception {
 public:
  // `skip` innermost frames of the current stack stay out of the trace: 1
  // leaves out this constructor, 2 also the routine that made the error on
  // someone's behalf. An inner LuaError lends its trace unchanged; any other
  // inner error only adds the trace given for it (C++ exceptions carry none).
  explicit LuaError(const std::string& message, std::exception_ptr inner = nullptr, int skip = 1);
  LuaError(const std::string& message, std::exception_ptr inner, const CapturedTrace& innerTrace, int skip);

  const char* TypeName() const noexcept override { return "LuaError"; }

  // The error this one wraps, or null.
  const std::exception_ptr& InnerException() const noexcept { return inner_; }

  // The C++ trace as text, one frame a line. Symbolised on first read.
  const std::string& StackTrace() const;

  // The last C++ failure reported to Lua on this state (kept in its
  // LuaContext, which coroutines share), taken and cleared; null when there
  // is none, as for a state without a context, which keeps nothing.
  static std::exception_ptr TakeLastError(lua_State* L);
  static void SetLastError(lua_State* L, std::exception_ptr error);

  // Appends the text form of `trace`. With a `skipTrace` (the trace of a
  // wrapped error, which ends at the frame that caught it), the frames up to
  // and including that catching frame are left out and a line break first
  // separates the two traces.
  static void FormatStackTrace(const std::vector<StackFrame>& trace, std::string& builder,
                               const std::vector<StackFrame>* skipTrace);

  // The project's root folder with '/' separators and a trailing '/', cut
  // from the front of file names in traces. Taken once, from where this
  // file was compiled.
  static void InitProjectFolder();
  static const std::string& ProjectFolder();

  // Engine calls during which a failure travels through Lua instead of being
  // rethrown (counted per thread: they track the calls on its stack). Outside
  // them a trace stops at the engine frame of that call.
  class InstantiateScope {
   public:
    InstantiateScope();
    ~InstantiateScope();
    InstantiateScope(const InstantiateScope&) = delete;
    InstantiateScope& operator=(const InstantiateScope&) = delete;
  };
  class SendMessageScope {
   public:
    SendMessageScope();
    ~SendMessageScope();
    SendMessageScope(const SendMessageScope&) = delete;
    SendMessageScope& operator=(const SendMessageScope&) = delete;
  };
  static int InstantiateCount();
  static int SendMessageCount();

 private:
  struct Trace;
  std::shared_ptr<const Trace> trace_;
  std::exception_ptr inner_;
};

}  // namespace moon::lua
