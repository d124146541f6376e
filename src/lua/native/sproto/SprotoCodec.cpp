/*
 * Turns records into the sproto byte form and back without knowing where the values live: a
 * callback supplies each value while encoding and receives each one while decoding. A message is a
 * 16-bit descriptor count, the descriptors, then data parts that each start with a 32-bit length.
 * Encode walks the type's fields and Decode walks the descriptors; array parts go through
 * EncodeArray and DecodeArray. Nested records are left to the callback, which can run the codec
 * again on the bytes it is given. No state outlives a call.
 */
#include "lua/native/sproto/SprotoCodec.h"

#include <cstring>

#include "SprotoWire.h"

namespace moon::lua::native {

namespace wire = sproto_wire;

namespace {

SprotoCallbackArgs ArgsFor(const SprotoField& f, void* userData) {
  SprotoCallbackArgs args{};
  args.userData = userData;
  args.field = &f;
  args.name = f.name;
  args.tag = f.tag;
  args.type = f.ElementType();
  args.recordType = f.recordType;
  args.key = f.key;
  return args;
}

// Writes an array field as one data part at `out` (length included).
// Returns the bytes used, 0 when the array has no elements, -1 on failure.
int EncodeArray(SprotoCallback callback, SprotoCallbackArgs& args, uint8_t* out, std::size_t size) {
  if (size < wire::kLengthSize) return -1;
  uint8_t* const begin = out + wire::kLengthSize;
  std::size_t left = size - wire::kLengthSize;
  uint8_t* p = begin;
  int count = 0;
  switch (args.type) {
    case kSprotoInteger: {
      // The block starts with one byte giving the element width, so elements begin at begin + 1.
      // If the array proves empty, the byte stays in the buffer, but the 0 returned below keeps it
      // out of the message.
      if (left < 1) return -1;
      begin[0] = 4;
      ++p;
      --left;
      int width = 4;
      for (int index = 1;; ++index) {
        uint64_t value = 0;
        args.value = &value;
        args.length = sizeof value;
        args.index = index;
        const int r = callback(args);
        if (r == 0) break;
        if (r != 4 && r != 8) return -1;
        if (r == 8 && width == 4) {
          // Widen what is written so far; the widened block plus this
          // element must fit.
          const std::size_t grow = static_cast<std::size_t>(count) * 4;
          if (left < grow + 8) return -1;
          // Runs from the last element down, because element i moves from offset 4 * i to 8 * i.
          // Going up, writing element 0 over bytes 0 to 7 would destroy element 1 at bytes 4 to 7
          // before it was read.
          for (int i = count - 1; i >= 0; --i) {
            const uint32_t old = wire::ReadU32(begin + 1 + 4 * i);
            wire::WriteU64(begin + 1 + 8 * i, wire::SignExtend32(old));
          }
          begin[0] = 8;
          width = 8;
          p = begin + 1 + 8 * static_cast<std::size_t>(count);
          left -= grow;
        }
        if (left < 8) return -1;
        uint32_t low = 0;
        // A 4-byte result fills just the first four bytes of `value`, so it is copied from memory;
        // a cast of the 64-bit variable would depend on the byte order.
        std::memcpy(&low, &value, sizeof low);
        if (width == 4) {
          wire::WriteU32(p, low);
          p += 4;
          left -= 4;
        } else {
          // Once the block is wide it stays wide. A later 4-byte result is sign-extended, so -1
          // arrives as 0xFFFFFFFF and is stored as eight 0xFF bytes.
          wire::WriteU64(p, r == 8 ? value : wire::SignExtend32(low));
          p += 8;
          left -= 8;
        }
        ++count;
      }
      break;
    }
    case kSprotoBoolean:
      for (int index = 1;; ++index) {
        uint64_t value = 0;
        args.value = &value;
        args.length = sizeof value;
        args.index = index;
        const int r = callback(args);
        if (r == 0) break;
        if (r != 4 || left < 1) return -1;
        uint32_t v = 0;
        std::memcpy(&v, &value, sizeof v);
        *p++ = v != 0 ? 1 : 0;
        --left;
        ++count;
      }
      break;
    case kSprotoString:
    case kSprotoStruct:
      for (int index = 1;; ++index) {
        if (left < wire::kLengthSize) return -1;
        args.value = p + wire::kLengthSize;
        args.length = left - wire::kLengthSize;
        args.index = index;
        int r = callback(args);
        if (r == 0) break;
        if (r < 0) return -1;
        // A string comes back as byte count + 1 so that an empty one (1) differs from the end of
        // the array (0). The length can be written only now, into the slot kept free in front of
        // the value.
        if (args.type == kSprotoString) --r;
        if (static_cast<std::size_t>(r) > left - wire::kLengthSize) return -1;
        wire::WriteU32(p, static_cast<uint32_t>(r));
        p += wire::kLengthSize + r;
        left -= wire::kLengthSize + r;
        ++count;
      }
      break;
    default:
      return -1;
  }
  // Encode treats this 0 like an absent field and writes no descriptor, so a decoder cannot tell
  // an empty array from a missing one.
  if (count == 0) return 0;
  const std::size_t length = static_cast<std::size_t>(p - begin);
  wire::WriteU32(out, static_cast<uint32_t>(length));
  return static_cast<int>(length + wire::kLengthSize);
}

// Hands every element of an array part to the callback; false when the part
// is malformed or the callback refuses a string or record.
bool DecodeArray(SprotoCallback callback, SprotoCallbackArgs& args, const uint8_t* data,
                 std::size_t size) {
  // Element numbers are ints.
  if (size > static_cast<std::size_t>(INT32_MAX)) return false;
  // Integers and booleans reach the callback as 64-bit values.
  auto deliverNumber = [&](uint64_t value, std::size_t i) {
    args.value = &value;
    args.length = sizeof value;
    args.index = static_cast<int>(i + 1);
    callback(args);
  };
  switch (args.type) {
    case kSprotoInteger: {
      if (size < 1) return false;
      const std::size_t width = data[0];
      if (width != 4 && width != 8) return false;
      // Only whole elements may follow the width byte: 9 bytes of width 4 hold (9 - 1) / 4 = 2
      // elements, while 10 bytes leave a remainder and are refused.
      if ((size - 1) % width != 0) return false;
      const std::size_t count = (size - 1) / width;
      for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* p = data + 1 + i * width;
        deliverNumber(width == 4 ? wire::SignExtend32(wire::ReadU32(p)) : wire::ReadU64(p), i);
      }
      return true;
    }
    case kSprotoBoolean:
      for (std::size_t i = 0; i < size; ++i) deliverNumber(data[i], i);
      return true;
    case kSprotoString:
    case kSprotoStruct: {
      int index = 0;
      while (size > 0) {
        if (size < wire::kLengthSize) return false;
        const uint32_t length = wire::ReadU32(data);
        if (length > size - wire::kLengthSize) return false;
        args.value = const_cast<uint8_t*>(data + wire::kLengthSize);
        args.length = length;
        args.index = ++index;
        if (callback(args) != 0) return false;
        data += wire::kLengthSize + length;
        size -= wire::kLengthSize + length;
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

// Relies on type.fields being in rising tag order, and on maxn leaving room for the skip markers
// as well as the fields. Values are written straight into `buffer`, so after -1 its contents are
// partial and the caller has to start over.
int SprotoCodec::Encode(const SprotoType& type, uint8_t* buffer, int capacity,
                        SprotoCallback callback, void* userData) {
  if (capacity < 0) return -1;
  const std::size_t size = static_cast<std::size_t>(capacity);
  const std::size_t headerSize = wire::kCountSize + wire::kDescriptorSize * static_cast<std::size_t>(type.maxn);
  if (size < headerSize) return -1;
  uint8_t* const descriptors = buffer + wire::kCountSize;
  uint8_t* const dataBegin = buffer + headerSize;
  uint8_t* data = dataBegin;
  std::size_t left = size - headerSize;
  int used = 0;
  int lastTag = -1;
  for (int i = 0; i < type.fieldCount; ++i) {
    const SprotoField& f = type.fields[i];
    SprotoCallbackArgs args = ArgsFor(f, userData);
    uint32_t descriptor = 0;
    std::size_t partSize = 0;
    if (f.IsArray()) {
      const int r = EncodeArray(callback, args, data, left);
      if (r < 0) return -1;
      // `lastTag` stays as it was, so the skip marker of the next field present also covers this
      // one.
      if (r == 0) continue;
      partSize = static_cast<std::size_t>(r);
    } else {
      switch (args.type) {
        case kSprotoInteger:
        case kSprotoBoolean: {
          uint64_t value = 0;
          args.value = &value;
          args.length = sizeof value;
          const int r = callback(args);
          if (r == 0) continue;
          if (r == 4) {
            uint32_t v = 0;
            std::memcpy(&v, &value, sizeof v);
            // A small value goes into the descriptor itself as (v + 1) * 2: 5 becomes 12, and the
            // + 1 keeps 0 free to mean that a data part follows. A negative integer, read as
            // unsigned, is far above the limit and gets a 4-byte part.
            if (v <= wire::kMaxInlineValue) {
              descriptor = (v + 1) * 2;
            } else {
              if (left < wire::kLengthSize + 4) return -1;
              wire::WriteU32(data, 4);
              wire::WriteU32(data + wire::kLengthSize, v);
              partSize = wire::kLengthSize + 4;
            }
          } else if (r == 8) {
            if (left < wire::kLengthSize + 8) return -1;
            wire::WriteU32(data, 8);
            wire::WriteU64(data + wire::kLengthSize, value);
            partSize = wire::kLengthSize + 8;
          } else {
            return -1;
          }
          break;
        }
        case kSprotoString:
        case kSprotoStruct: {
          if (left < wire::kLengthSize) return -1;
          args.value = data + wire::kLengthSize;
          args.length = left - wire::kLengthSize;
          int r = callback(args);
          if (r == 0) continue;
          if (r < 0) return -1;
          if (args.type == kSprotoString) --r;
          if (static_cast<std::size_t>(r) > left - wire::kLengthSize) return -1;
          wire::WriteU32(data, static_cast<uint32_t>(r));
          partSize = wire::kLengthSize + r;
          break;
        }
        default:
          return -1;
      }
    }
    // An odd descriptor passes over absent tags. From lastTag 0 to tag 4 it is (4 - 0 - 1) * 2 - 1
    // = 5; Decode steps one for the marker and 5 / 2 = 2 more, reaching 3, and the next
    // descriptor's own step gives 4.
    if (f.tag > lastTag + 1) {
      const int64_t skip = (static_cast<int64_t>(f.tag) - lastTag - 1) * 2 - 1;
      if (skip > 0xffff || used >= type.maxn) return -1;
      wire::WriteU16(descriptors + wire::kDescriptorSize * used++, static_cast<uint32_t>(skip));
    }
    if (used >= type.maxn) return -1;
    wire::WriteU16(descriptors + wire::kDescriptorSize * used++, descriptor);
    lastTag = f.tag;
    data += partSize;
    left -= partSize;
  }
  wire::WriteU16(buffer, static_cast<uint32_t>(used));
  const std::size_t dataSize = static_cast<std::size_t>(data - dataBegin);
  // The data was written behind room for maxn descriptors, since the number used is known only
  // now. With maxn 5 and 2 used, it moves down by three slots; the two ranges can overlap, hence
  // memmove.
  uint8_t* const packedData = buffer + wire::kCountSize + wire::kDescriptorSize * used;
  if (packedData != dataBegin && dataSize > 0) std::memmove(packedData, dataBegin, dataSize);
  return static_cast<int>(wire::kCountSize + wire::kDescriptorSize * used + dataSize);
}

// `stream` moves along the data parts in step with the descriptors. Bytes after the last part are
// no error here: the result tells the caller how many were used. Values handed over before a
// failure are not taken back.
std::ptrdiff_t SprotoCodec::Decode(const SprotoType& type, const uint8_t* data, std::size_t size,
                                   SprotoCallback callback, void* userData) {
  if (size < wire::kCountSize) return -1;
  const int count = wire::ReadU16(data);
  const std::size_t headerSize = wire::kCountSize + wire::kDescriptorSize * static_cast<std::size_t>(count);
  if (size < headerSize) return -1;
  const uint8_t* const descriptors = data + wire::kCountSize;
  const uint8_t* stream = data + headerSize;
  std::size_t left = size - headerSize;
  // At most 65535 descriptors advance the tag by at most 32768 each, so it cannot overflow an int.
  int tag = -1;
  for (int i = 0; i < count; ++i) {
    const uint32_t v = wire::ReadU16(descriptors + wire::kDescriptorSize * i);
    ++tag;
    if (v & 1) {
      tag += static_cast<int>(v / 2);
      continue;
    }
    // Undoes the inline form: 12 gives 5, while 0 gives -1, which means the value is in the next
    // data part.
    const int inlineValue = static_cast<int>(v / 2) - 1;
    const uint8_t* part = nullptr;
    std::size_t partSize = 0;
    if (inlineValue < 0) {
      if (left < wire::kLengthSize) return -1;
      const uint32_t length = wire::ReadU32(stream);
      if (length > left - wire::kLengthSize) return -1;
      part = stream + wire::kLengthSize;
      partSize = length;
      stream += wire::kLengthSize + length;
      left -= wire::kLengthSize + length;
    }
    // The part has already been stepped over, so an unknown tag is simply passed by and messages
    // from a schema with more fields still decode.
    const SprotoField* f = type.FindField(tag);
    if (f == nullptr) continue;
    SprotoCallbackArgs args = ArgsFor(*f, userData);
    if (inlineValue >= 0) {
      if (f->IsArray() || (args.type != kSprotoInteger && args.type != kSprotoBoolean)) return -1;
      uint64_t value = static_cast<uint64_t>(inlineValue);
      args.value = &value;
      args.length = sizeof value;
      callback(args);
      continue;
    }
    if (f->IsArray()) {
      if (!DecodeArray(callback, args, part, partSize)) return -1;
      continue;
    }
    switch (args.type) {
      case kSprotoInteger: {
        uint64_t value = 0;
        if (partSize == 4) {
          value = wire::SignExtend32(wire::ReadU32(part));
        } else if (partSize == 8) {
          value = wire::ReadU64(part);
        } else {
          return -1;
        }
        args.value = &value;
        args.length = sizeof value;
        callback(args);
        break;
      }
      case kSprotoString:
      case kSprotoStruct:
        args.value = const_cast<uint8_t*>(part);
        args.length = partSize;
        if (callback(args) != 0) return -1;
        break;
      default:
        return -1;  // a boolean is always inline
    }
  }
  return static_cast<std::ptrdiff_t>(size - left);
}

}  // namespace moon::lua::native
