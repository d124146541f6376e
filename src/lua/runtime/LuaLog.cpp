/*
 * Turns log texts, objects, formatted arguments and exceptions into prefixed lines and sends each
 * to the engine console or, with the console off, to one registered sink. Ordinary messages meet
 * in Write; exceptions go through WriteException, which also remembers their trace. With the
 * console off and no receiver set, the line is dropped. All settings are process-wide: the console
 * flag is atomic, the rest sits behind a mutex that is released before a clock, frame source or
 * sink is called.
 */
#include "lua/runtime/LuaLog.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>

#include "core/CompositeFormat.h"
#include "core/Exception.h"
#include "core/TypeInfo.h"
#include "engine/log/Debug.h"
#include "engine/log/LogType.h"
#include "engine/time/Time.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/StackTraceProvider.h"
#include "lua/runtime/StringBuilderCache.h"

namespace moon::lua {

namespace {

// The separators of the line prefix: H:M:S.ms(frame) text
constexpr char kTimeSeparator = ':';
constexpr char kMillisecondSeparator = '.';
constexpr char kFrameOpen = '(';
constexpr const char* kFrameClose = ") ";

LuaLogger::TimeOfDay LocalTimeOfDay() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  // localtime_r fills this local struct, whereas plain localtime may share one static result
  // between threads.
  localtime_r(&seconds, &local);
  // The remainder is negative for times before 1970, so 1000 is added: -250 becomes 750.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms < 0 ? ms + 1000 : ms)};
}

struct Settings {
  // Read without the mutex on each write; it starts on, so a receiver gets nothing until
  // SetConsole(false).
  std::atomic<bool> console{true};
  std::mutex mutex;  // guards the fields below
  std::string lastExceptionStackTrace;
  // Kept so GetReceiver can return the object as it was given; SetReceiver replaces it and the
  // sink under one lock, so they always match.
  std::shared_ptr<core::Object> receiverObject;
  std::shared_ptr<LuaLogSink> receiver;  // aliases receiverObject
  LuaLogger::ClockSource clock;
  LuaLogger::FrameSource frames;
};

Settings& State() {
  // A function-local static is built on first use and thread-safely, so logging works even during
  // static initialization elsewhere.
  static Settings settings;
  return settings;
}

// The returned copy keeps the sink alive through Receive even if another thread replaces it, and
// lets the sink log or call SetReceiver without deadlocking on the mutex.
std::shared_ptr<LuaLogSink> CurrentReceiver() {
  Settings& s = State();
  std::lock_guard lock(s.mutex);
  return s.receiver;
}

// Call this directly from Write: the skip count relies on that depth, and an extra helper in
// between would show up in the trace.
std::string CurrentStackText() {
  CapturedTrace trace;
  StackTraceProvider& provider = StackTraceProvider::Current();
  provider.Capture(2, trace);  // leave out this helper and the logger's router
  std::string text;
  LuaError::FormatStackTrace(provider.Resolve(trace), text, nullptr);
  return text;
}

std::string ExceptionTrace(const std::exception& error) {
  if (const auto* luaError = dynamic_cast<const LuaError*>(&error)) return luaError->StackTrace();
  return {};  // C++ exceptions carry no trace of where they were thrown
}

std::string TextOf(const core::Variant& value) {
  // Thrown before Write is reached, so a null value leaves no line at all.
  if (value.IsNull()) throw core::NullReferenceError("cannot log a null object");
  return value.ToString();
}

}  // namespace

std::string LuaLogger::LuaLogFormat(std::string_view text) {
  TimeOfDay time;
  int frame;
  {
    Settings& s = State();
    std::unique_lock lock(s.mutex);
    // Both sources are copied and the lock dropped before they run, because a source that logs or
    // sets a source would otherwise lock the mutex twice.
    ClockSource clock = s.clock;
    FrameSource frames = s.frames;
    lock.unlock();
    time = clock ? clock() : LocalTimeOfDay();
    frame = frames ? frames() : engine::Time::frameCount();
  }
  std::string builder = StringBuilderCache::Acquire(256);
  // Numbers are not padded: 9 h 5 min 7 s 42 ms gives `9:5:7.42`.
  builder += std::to_string(time.hour);
  builder += kTimeSeparator;
  builder += std::to_string(time.minute);
  builder += kTimeSeparator;
  builder += std::to_string(time.second);
  builder += kMillisecondSeparator;
  builder += std::to_string(time.millisecond);
  builder += kFrameOpen;
  // The frame number wraps to 0 at each multiple of kFrameModulus, which bounds the width of the
  // prefix.
  builder += std::to_string(frame % kFrameModulus);
  builder += kFrameClose;
  builder += text;
  return StringBuilderCache::GetStringAndRelease(std::move(builder));
}

void LuaLogger::Write(Level level, const std::string& message) {
  const std::string line = LuaLogFormat(message);
  if (GetConsole()) {
    switch (level) {
      case Level::Log:
        engine::Debug::Log(line);
        break;
      case Level::Warning:
        engine::Debug::LogWarning(line);
        break;
      case Level::Error:
        engine::Debug::LogError(line);
        break;
    }
    return;
  }
  std::shared_ptr<LuaLogSink> receiver = CurrentReceiver();
  if (!receiver) return;
  // Plain logs pass an empty trace, warnings and errors the current call stack. The stack is
  // captured only on this path, since the console calls take the line alone.
  switch (level) {
    case Level::Log:
      receiver->Receive(line, std::string(), static_cast<int>(engine::LogType::Log));
      break;
    case Level::Warning:
      receiver->Receive(line, CurrentStackText(), static_cast<int>(engine::LogType::Warning));
      break;
    case Level::Error:
      receiver->Receive(line, CurrentStackText(), static_cast<int>(engine::LogType::Error));
      break;
  }
}

void LuaLogger::WriteException(const std::string& message, const std::string& trace) {
  // Stored before routing, so the trace can be fetched even when the console gets only the message
  // or nobody receives it. An exception without a trace clears the previous one.
  SetLastExceptionStackTrace(trace);
  const std::string line = LuaLogFormat(message);
  if (GetConsole()) {
    engine::Debug::LogError(line);
    return;
  }
  if (std::shared_ptr<LuaLogSink> receiver = CurrentReceiver()) {
    // A receiver can tell exceptions from errors by the log type; on the console both go out
    // through LogError.
    receiver->Receive(line, trace, static_cast<int>(engine::LogType::Exception));
  }
}

void LuaLogger::LuaLog(std::string_view text) { Write(Level::Log, std::string(text)); }
void LuaLogger::LuaLogWarning(std::string_view text) { Write(Level::Warning, std::string(text)); }
void LuaLogger::LuaLogError(std::string_view text) { Write(Level::Error, std::string(text)); }

void LuaLogger::LuaLogObject(const core::Variant& value) { Write(Level::Log, TextOf(value)); }
void LuaLogger::LuaLogWarningObject(const core::Variant& value) { Write(Level::Warning, TextOf(value)); }
void LuaLogger::LuaLogErrorObject(const core::Variant& value) { Write(Level::Error, TextOf(value)); }

// The one- to three-value forms of each level gather copies in a local array, and the span over it
// is valid only until the call returns.
void LuaLogger::LuaLogArgs1(std::string_view format, const core::Variant& a) {
  const core::Variant args[] = {a};
  LuaLogArgsArray(format, args);
}
void LuaLogger::LuaLogArgs2(std::string_view format, const core::Variant& a, const core::Variant& b) {
  const core::Variant args[] = {a, b};
  LuaLogArgsArray(format, args);
}
void LuaLogger::LuaLogArgs3(std::string_view format, const core::Variant& a, const core::Variant& b,
                            const core::Variant& c) {
  const core::Variant args[] = {a, b, c};
  LuaLogArgsArray(format, args);
}
void LuaLogger::LuaLogArgsArray(std::string_view format, std::span<const core::Variant> args) {
  // Formatting finishes before Write starts, so if it throws, nothing is logged.
  Write(Level::Log, core::CompositeFormat::Format(format, args));
}

void LuaLogger::LuaLogWarningArgs1(std::string_view format, const core::Variant& a) {
  const core::Variant args[] = {a};
  LuaLogWarningArgsArray(format, args);
}
void LuaLogger::LuaLogWarningArgs2(std::string_view format, const core::Variant& a, const core::Variant& b) {
  const core::Variant args[] = {a, b};
  LuaLogWarningArgsArray(format, args);
}
void LuaLogger::LuaLogWarningArgs3(std::string_view format, const core::Variant& a, const core::Variant& b,
                                   const core::Variant& c) {
  const core::Variant args[] = {a, b, c};
  LuaLogWarningArgsArray(format, args);
}
void LuaLogger::LuaLogWarningArgsArray(std::string_view format, std::span<const core::Variant> args) {
  Write(Level::Warning, core::CompositeFormat::Format(format, args));
}

void LuaLogger::LuaLogErrorArgs1(std::string_view format, const core::Variant& a) {
  const core::Variant args[] = {a};
  LuaLogErrorArgsArray(format, args);
}
void LuaLogger::LuaLogErrorArgs2(std::string_view format, const core::Variant& a, const core::Variant& b) {
  const core::Variant args[] = {a, b};
  LuaLogErrorArgsArray(format, args);
}
void LuaLogger::LuaLogErrorArgs3(std::string_view format, const core::Variant& a, const core::Variant& b,
                                 const core::Variant& c) {
  const core::Variant args[] = {a, b, c};
  LuaLogErrorArgsArray(format, args);
}
void LuaLogger::LuaLogErrorArgsArray(std::string_view format, std::span<const core::Variant> args) {
  Write(Level::Error, core::CompositeFormat::Format(format, args));
}

void LuaLogger::LuaLogException(const std::exception& error) { WriteException(error.what(), ExceptionTrace(error)); }

void LuaLogger::LuaLogException(std::string_view text, const std::exception& error) {
  // Text and message are joined without a separator, so the caller supplies it: "load: " and "bad
  // file" give "load: bad file".
  WriteException(std::string(text) + error.what(), ExceptionTrace(error));
}

void LuaLogger::LuaLogException(std::exception_ptr error) { LuaLogException(std::string_view(), std::move(error)); }

void LuaLogger::LuaLogException(std::string_view text, std::exception_ptr error) {
  // Rethrowing a null exception_ptr is undefined behaviour, so it is refused first.
  if (!error) throw core::NullReferenceError("cannot log a null exception");
  try {
    // An exception_ptr gives no direct access to its exception; rethrowing it here lets the
    // handlers sort it by type.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    WriteException(std::string(text) + e.what(), ExceptionTrace(e));
  } catch (...) {
    // Something not derived from std::exception has no message to read, so a fixed text is logged
    // and the stored trace becomes empty.
    WriteException(std::string(text) + "unknown exception", std::string());
  }
}

// Relaxed order is enough because the flag publishes no other data; a write on another thread may
// still see the old value for a moment.
bool LuaLogger::GetConsole() { return State().console.load(std::memory_order_relaxed); }
void LuaLogger::SetConsole(bool on) { State().console.store(on, std::memory_order_relaxed); }

std::string LuaLogger::GetLastExceptionStackTrace() {
  Settings& s = State();
  std::lock_guard lock(s.mutex);
  // Returned as a copy made under the lock, since another thread may overwrite the string at any
  // time.
  return s.lastExceptionStackTrace;
}

void LuaLogger::SetLastExceptionStackTrace(std::string trace) {
  Settings& s = State();
  std::lock_guard lock(s.mutex);
  s.lastExceptionStackTrace = std::move(trace);
}

std::shared_ptr<core::Object> LuaLogger::GetReceiver() {
  Settings& s = State();
  std::lock_guard lock(s.mutex);
  return s.receiverObject;
}

// Null removes the receiver. The type is checked before any setting is touched, so a failed cast
// leaves the previous receiver in place.
void LuaLogger::SetReceiver(std::shared_ptr<core::Object> receiver) {
  std::shared_ptr<LuaLogSink> sink;
  if (receiver) {
    auto* asSink = dynamic_cast<LuaLogSink*>(receiver.get());
    if (!asSink) {
      throw core::InvalidCastError("cannot cast " + receiver->GetType().FullName() + " to a log receiver");
    }
    // The aliasing constructor points at the sink part but shares ownership of the whole object.
    sink = std::shared_ptr<LuaLogSink>(receiver, asSink);
  }
  Settings& s = State();
  std::shared_ptr<core::Object> previous;
  {
    std::lock_guard lock(s.mutex);
    // Moving the old object out first means overwriting the old sink, which shares its ownership,
    // cannot destroy it under the lock.
    previous = std::move(s.receiverObject);
    s.receiverObject = std::move(receiver);
    s.receiver = std::move(sink);
  }
  // `previous` is released here, outside the lock, in case its destructor logs.
}

// An empty source brings back the local system time.
void LuaLogger::SetClockSource(ClockSource source) {
  Settings& s = State();
  std::lock_guard lock(s.mutex);
  s.clock = std::move(source);
}

// An empty source brings back the engine's own frame count.
void LuaLogger::SetFrameSource(FrameSource source) {
  Settings& s = State();
  std::lock_guard lock(s.mutex);
  s.frames = std::move(source);
}

}  // namespace moon::lua
