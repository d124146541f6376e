// Exception: root of the exceptions that managed-side code throws; each
// subclass names one kind of failure that callers may want to tell apart.
#pragma once

#include <stdexcept>
#include <string>

namespace moon::core {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  // The exception's type name as scripts and logs show it.
  virtual const char* TypeName() const noexcept { return "Exception"; }
};

#define MOON_DECLARE_EXCEPTION(Name, Base)                                   \
  class Name : public Base {                                                 \
   public:                                                                   \
    explicit Name(const std::string& message) : Base(message) {}            \
    const char* TypeName() const noexcept override { return #Name; }         \
  }

MOON_DECLARE_EXCEPTION(NullReferenceError, Exception);
MOON_DECLARE_EXCEPTION(InvalidCastError, Exception);
MOON_DECLARE_EXCEPTION(ArgumentError, Exception);
MOON_DECLARE_EXCEPTION(ArgumentOutOfRangeError, ArgumentError);
MOON_DECLARE_EXCEPTION(IndexOutOfRangeError, Exception);
MOON_DECLARE_EXCEPTION(FormatError, Exception);
MOON_DECLARE_EXCEPTION(IoError, Exception);
MOON_DECLARE_EXCEPTION(InvalidOperationError, Exception);
MOON_DECLARE_EXCEPTION(NotSupportedError, Exception);
MOON_DECLARE_EXCEPTION(NotImplementedError, Exception);
// A cipher or digest failed: a bad key or IV size, bad padding, or a
// primitive the crypto library cannot provide.
MOON_DECLARE_EXCEPTION(CryptographicError, Exception);

}  // namespace moon::core
