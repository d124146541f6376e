// Runs a shell command for a cross-check and returns what it printed.
#pragma once

#include <string>

namespace moon::res::test {

// Standard output of `command`; a test failure (and what it printed) when it
// exits with a status other than 0.
std::string RunCommand(const std::string& command);
// Lowercase hexadecimal of bytes, as the openssl command line takes keys.
std::string ToHex(const void* data, std::size_t size);

}  // namespace moon::res::test
