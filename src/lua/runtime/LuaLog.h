// LuaLogger: the runtime's logger, used by the runtime itself, by the print
// of scripts and by scripts directly. Every line starts with the local time
// of day and the frame count modulo 999 ("9:5:3.7(12) text"), so lines from
// C++ and from scripts line up with frames. Lines go to the engine console,
// or, with the console off, to a LuaLogSink receiver; else they are dropped.
// LuaLogSink: the receiver of finished lines.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/Object.h"
#include "core/Variant.h"

namespace moon::lua {

class LuaLogSink {
 public:
  virtual ~LuaLogSink() = default;
  // `logType` in the engine's numbering: 0 error, 2 warning, 3 log,
  // 4 exception. Log lines come with an empty trace, warnings and errors
  // with the current call stack, exceptions with their own trace.
  virtual void Receive(const std::string& line, const std::string& stackTrace, int logType) = 0;
};

class LuaLogger {
 public:
  enum class Level { Log, Warning, Error };

  struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
  };
  using ClockSource = std::function<TimeOfDay()>;
  using FrameSource = std::function<int()>;

  static constexpr int kFrameModulus = 999;

  // Text.
  static void LuaLog(std::string_view text);
  static void LuaLogWarning(std::string_view text);
  static void LuaLogError(std::string_view text);
  // Any value by its text; null is a NullReferenceError.
  static void LuaLogObject(const core::Variant& value);
  static void LuaLogWarningObject(const core::Variant& value);
  static void LuaLogErrorObject(const core::Variant& value);
  // Composite formats ("{0} of {1}"); a malformed one is a FormatError and
  // nothing is logged.
  static void LuaLogArgs1(std::string_view format, const core::Variant& a);
  static void LuaLogArgs2(std::string_view format, const core::Variant& a, const core::Variant& b);
  static void LuaLogArgs3(std::string_view format, const core::Variant& a, const core::Variant& b,
                          const core::Variant& c);
  static void LuaLogArgsArray(std::string_view format, std::span<const core::Variant> args);
  static void LuaLogWarningArgs1(std::string_view format, const core::Variant& a);
  static void LuaLogWarningArgs2(std::string_view format, const core::Variant& a, const core::Variant& b);
  static void LuaLogWarningArgs3(std::string_view format, const core::Variant& a, const core::Variant& b,
                                 const core::Variant& c);
  static void LuaLogWarningArgsArray(std::string_view format, std::span<const core::Variant> args);
  static void LuaLogErrorArgs1(std::string_view format, const core::Variant& a);
  static void LuaLogErrorArgs2(std::string_view format, const core::Variant& a, const core::Variant& b);
  static void LuaLogErrorArgs3(std::string_view format, const core::Variant& a, const core::Variant& b,
                               const core::Variant& c);
  static void LuaLogErrorArgsArray(std::string_view format, std::span<const core::Variant> args);
  // The exception's message; its trace becomes the last exception trace.
  static void LuaLogException(const std::exception& error);
  // The text immediately followed by the exception's message.
  static void LuaLogException(std::string_view text, const std::exception& error);
  // Null is a NullReferenceError.
  static void LuaLogException(std::exception_ptr error);
  static void LuaLogException(std::string_view text, std::exception_ptr error);

  // The line as it is written: time of day, frame, text.
  static std::string LuaLogFormat(std::string_view text);

  // Settings, for the whole run (console on, no trace, no receiver at
  // start). Any thread may log while another changes them.
  static bool GetConsole();
  static void SetConsole(bool on);
  static std::string GetLastExceptionStackTrace();
  static void SetLastExceptionStackTrace(std::string trace);
  static std::shared_ptr<core::Object> GetReceiver();
  // The receiver must implement LuaLogSink (InvalidCastError otherwise);
  // null clears it.
  static void SetReceiver(std::shared_ptr<core::Object> receiver);

  // Where the time of day and the frame count come from; null restores the
  // defaults (the local clock, the engine's Time.frameCount).
  static void SetClockSource(ClockSource source);
  static void SetFrameSource(FrameSource source);

 private:
  static void Write(Level level, const std::string& message);
  static void WriteException(const std::string& message, const std::string& trace);
};

}  // namespace moon::lua
