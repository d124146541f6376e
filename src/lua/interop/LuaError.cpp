/*
 * Records where a Lua error was made and renders that as text when someone first asks.
 * Construction keeps a raw capture, or borrows the trace of a wrapped LuaError; StackTrace
 * resolves and formats it once and caches the string in the shared Trace. Formatting reads two
 * per-thread counters, raised by scope objects, which decide whether a trace stops at certain
 * engine calls; they are read when the text is built, so the first reader's thread and scopes
 * shape it for good. The last error itself is kept by LuaContext.
 */
#include "lua/interop/LuaError.h"

#include <mutex>
#include <string_view>

#include "lua/interop/LuaContext.h"

namespace moon::lua {

namespace {

// Frame text pieces: "ns.Type:Method(int, char const*) (at src/file.cpp:12)".
constexpr const char* kNamespaceSeparator = ".";
constexpr const char* kMemberSeparator = ":";
constexpr const char* kOpeningMark = "(";
constexpr const char* kClosingMark = ")";
constexpr const char* kListSeparator = ", ";
constexpr const char* kFileMark = " (at ";
constexpr const char* kLineSeparator = "\n";

// The engine calls at which a trace made outside their counted scopes stops.
constexpr const char* kEngineNamespace = "moon::engine";
constexpr const char* kEngineObjectType = "Object";
constexpr const char* kCloningMethod = "Instantiate";
constexpr const char* kGameObjectType = "GameObject";
constexpr const char* kMessageMethod = "SendMessage";

// Counters rather than flags, so that nested scopes work: leaving the inner one takes 2 to 1 and
// the outer stays in force.
thread_local int instantiateCount = 0;
thread_local int sendMessageCount = 0;

bool IsEngineFrame(const StackFrame& frame, const char* type, const char* method) {
  return frame.nameSpace == kEngineNamespace && frame.typeName == type && frame.method == method;
}

void AppendFrame(const StackFrame& frame, std::string& builder) {
  if (!frame.nameSpace.empty()) {
    builder += frame.nameSpace;
    builder += kNamespaceSeparator;
  }
  if (!frame.typeName.empty()) {
    builder += frame.typeName;
    builder += kMemberSeparator;
  }
  builder += frame.method;
  builder += kOpeningMark;
  for (size_t p = 0; p < frame.parameterTypes.size(); ++p) {
    if (p) builder += kListSeparator;
    builder += frame.parameterTypes[p];
  }
  builder += kClosingMark;
  if (frame.file.empty()) return;
  std::string file = frame.file;
  // ProjectFolder uses '/', so the separators must match before the prefix test: C:\work\src\a.cpp
  // becomes C:/work/src/a.cpp and, with the folder C:/work/, prints as src/a.cpp.
  for (char& c : file) {
    if (c == '\\') c = '/';
  }
  const std::string& folder = LuaError::ProjectFolder();
  builder += kFileMark;
  builder.append(!folder.empty() && file.rfind(folder, 0) == 0 ? file.substr(folder.size()) : file);
  builder += kMemberSeparator;
  builder += std::to_string(frame.line);
  builder += kClosingMark;
}

}  // namespace

// Shared by copies of an error and by LuaErrors that wrap it. When borrowed is set, provider stays
// null and the captures stay empty, so Text must look at borrowed first.
struct LuaError::Trace {
  StackTraceProvider* provider = nullptr;
  CapturedTrace current;
  bool hasInner = false;
  CapturedTrace inner;
  std::shared_ptr<const Trace> borrowed;  // an inner LuaError's trace
  mutable std::once_flag formatted;
  mutable std::string text;

  const std::string& Text() const {
    if (borrowed) return borrowed->Text();
    // Makes concurrent first readers wait for one formatting. If Resolve throws, the flag stays
    // unset and a later call tries again, since text is assigned last.
    std::call_once(formatted, [this] {
      std::string builder;
      const std::vector<StackFrame> here = provider->Resolve(current);
      if (hasInner) {
        const std::vector<StackFrame> thrown = provider->Resolve(inner);
        FormatStackTrace(thrown, builder, nullptr);
        FormatStackTrace(here, builder, &thrown);
      } else {
        FormatStackTrace(here, builder, nullptr);
      }
      text = std::move(builder);
    });
    return text;
  }
};

// Both constructors capture in their own body so that `skip` counts from
// them; they live out of line so that they are never inlined into a caller.
LuaError::LuaError(const std::string& message, std::exception_ptr inner, int skip)
    : Exception(message), inner_(std::move(inner)) {
  auto trace = std::make_shared<Trace>();
  if (inner_) {
    // Rethrowing is the way to learn what type an exception_ptr holds; anything but a LuaError
    // leaves borrowed null and gets a capture below.
    try {
      std::rethrow_exception(inner_);
    } catch (const LuaError& error) {
      trace->borrowed = error.trace_;
    } catch (...) {
    }
  }
  if (!trace->borrowed) {
    trace->provider = &StackTraceProvider::Current();
    trace->provider->Capture(skip, trace->current);
  }
  trace_ = std::move(trace);
}

LuaError::LuaError(const std::string& message, std::exception_ptr inner, const CapturedTrace& innerTrace, int skip)
    : Exception(message), inner_(std::move(inner)) {
  auto trace = std::make_shared<Trace>();
  trace->provider = &StackTraceProvider::Current();
  trace->provider->Capture(skip, trace->current);
  trace->hasInner = true;
  trace->inner = innerTrace;
  trace_ = std::move(trace);
}

const std::string& LuaError::StackTrace() const { return trace_->Text(); }

std::exception_ptr LuaError::TakeLastError(lua_State* L) {
  LuaContext* context = LuaContext::Find(L);
  return context ? context->TakeLastError() : nullptr;
}

void LuaError::SetLastError(lua_State* L, std::exception_ptr error) {
  if (LuaContext* context = LuaContext::Find(L)) context->SetLastError(std::move(error));
}

void LuaError::FormatStackTrace(const std::vector<StackFrame>& trace, std::string& builder,
                                const std::vector<StackFrame>* skipTrace) {
  size_t start = 0;
  if (skipTrace && !skipTrace->empty()) {
    const StackFrame& catcher = skipTrace->back();
    // Example: thrown frames A, B, C and frames here C, D, E share the catcher C, so start is 1
    // and only D and E follow. Without a match start stays 0 and the whole trace is appended.
    for (size_t i = 0; i < trace.size() && !catcher.method.empty(); ++i) {
      if (trace[i].SameMethod(catcher)) {
        start = i + 1;
        break;
      }
    }
    builder += '\n';
  }
  bool first = true;
  for (size_t i = start; i < trace.size(); ++i) {
    const StackFrame& frame = trace[i];
    if (frame.method.empty()) continue;  // nothing to name it by
    // Ends the trace, leaving out this frame and its callers, not merely the one frame.
    if (instantiateCount == 0 && IsEngineFrame(frame, kEngineObjectType, kCloningMethod)) return;
    if (sendMessageCount == 0 && IsEngineFrame(frame, kGameObjectType, kMessageMethod)) return;
    if (!first) builder += kLineSeparator;
    first = false;
    AppendFrame(frame, builder);
  }
}

void LuaError::InitProjectFolder() { (void)ProjectFolder(); }

const std::string& LuaError::ProjectFolder() {
  static const std::string folder = [] {
    std::string file = __FILE__;
    for (char& c : file) {
      if (c == '\\') c = '/';
    }
    constexpr std::string_view kSelf = "src/lua/interop/LuaError.cpp";
    // The size test keeps the subtraction from wrapping. /work/src/lua/interop/LuaError.cpp gives
    // /work/; a path that doesn't end in kSelf gives an empty folder, and file names then print
    // uncut. kSelf must follow this file if it moves.
    if (file.size() < kSelf.size() || file.compare(file.size() - kSelf.size(), kSelf.size(), kSelf) != 0) {
      return std::string();
    }
    return file.substr(0, file.size() - kSelf.size());
  }();
  return folder;
}

LuaError::InstantiateScope::InstantiateScope() { ++instantiateCount; }
LuaError::InstantiateScope::~InstantiateScope() { --instantiateCount; }
LuaError::SendMessageScope::SendMessageScope() { ++sendMessageCount; }
LuaError::SendMessageScope::~SendMessageScope() { --sendMessageCount; }
int LuaError::InstantiateCount() { return instantiateCount; }
int LuaError::SendMessageCount() { return sendMessageCount; }

}  // namespace moon::lua
