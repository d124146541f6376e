// The reverse of the standard Base64 alphabet, shared by the glue's decoders.
#pragma once

namespace moon::sdk {

// 0..63 for an alphabet byte, -1 for any other.
constexpr int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace moon::sdk
