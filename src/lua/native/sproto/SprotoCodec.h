// SprotoCodec: encodes messages of a sproto type from values supplied by a
// callback, and decodes messages into values handed to a callback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lua/native/sproto/SprotoSchema.h"

namespace moon::lua::native {

// What a callback is told about one value.
struct SprotoCallbackArgs {
  void* userData;
  const SprotoField* field;
  std::string_view name;         // field name
  int tag;                       // field tag
  int type;                      // element type code, without kSprotoArray
  const SprotoType* recordType;  // for kSprotoStruct
  // Encoding: where the value goes, and its capacity. Integers and booleans
  // use an 8-byte buffer. Decoding: the value; integers and booleans as a
  // 64-bit value, strings and records as bytes of `length`.
  void* value;
  std::size_t length;
  int index;  // 0 for a plain field, else the 1-based element number
  int key;    // tag keying the elements of a record array, else -1
};

// Encoding results: 0 absent (or end of array), negative error, 4 or 8 for
// the bytes of an integer written, 4 for a boolean, byte count + 1 for a
// string, the nested size for a record. Decoding: non-zero for a string or
// record fails the decode.
using SprotoCallback = int (*)(const SprotoCallbackArgs& args);

class SprotoCodec {
 public:
  // Size written into buffer, or -1 (a too-small buffer included).
  static int Encode(const SprotoType& type, uint8_t* buffer, int capacity, SprotoCallback callback,
                    void* userData);
  // Bytes consumed, or -1 for a malformed message.
  static std::ptrdiff_t Decode(const SprotoType& type, const uint8_t* data, std::size_t size,
                               SprotoCallback callback, void* userData);
};

}  // namespace moon::lua::native
