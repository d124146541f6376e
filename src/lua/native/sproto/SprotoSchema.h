// SprotoSchema: a sproto schema loaded from its binary form: record types
// with tagged fields, and protocols with their request and response types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "lua/native/sproto/SprotoPool.h"

namespace moon::lua::native {

// Field type codes; arrays carry kSprotoArray on top of the element code.
enum SprotoTypeCode : int {
  kSprotoInteger = 0,
  kSprotoBoolean = 1,
  kSprotoString = 2,
  kSprotoStruct = 3,
};
inline constexpr int kSprotoArray = 0x80;

struct SprotoType;

struct SprotoField {
  int tag;
  int type;                        // code, with kSprotoArray for arrays
  std::string_view name;           // zero-terminated inside the pool
  const SprotoType* recordType;    // for kSprotoStruct
  int key;                         // tag keying the elements of a record array, else -1

  bool IsArray() const { return (type & kSprotoArray) != 0; }
  int ElementType() const { return type & ~kSprotoArray; }
};

struct SprotoType {
  std::string_view name;
  int fieldCount;
  int base;      // tag of the first field when the tags are consecutive, else -1
  int maxn;      // most descriptors a message of this type can need
  const SprotoField* fields;  // sorted by tag

  // The field with this tag, or nullptr.
  const SprotoField* FindField(int tag) const;
};

struct SprotoProtocol {
  std::string_view name;
  int tag;
  const SprotoType* request;   // or nullptr
  const SprotoType* response;  // or nullptr
};

class SprotoSchema {
 public:
  // Loads a binary schema; nullptr when the bytes are not a valid schema.
  static SprotoSchema* Create(const void* bytes, std::size_t size);
  // Frees the schema and everything obtained from it.
  static void Release(SprotoSchema* schema);

  SprotoSchema(const SprotoSchema&) = delete;
  SprotoSchema& operator=(const SprotoSchema&) = delete;

  int TypeCount() const { return typeCount_; }
  const SprotoType& TypeAt(int index) const { return types_[index]; }
  int ProtocolCount() const { return protocolCount_; }

  // Linear search by exact name; nullptr when absent.
  const SprotoType* FindType(std::string_view name) const;
  // Tag of the named protocol, or -1.
  int ProtocolTag(std::string_view name) const;
  // The protocol with this tag (binary search), or nullptr.
  const SprotoProtocol* FindProtocol(int tag) const;
  // Name of the protocol with this tag, or nullptr.
  const char* ProtocolName(int tag) const;
  // Request (selector 0) or response (selector 1) type of a protocol; nullptr
  // for a missing protocol, a missing type or any other selector.
  const SprotoType* ProtocolType(int tag, int selector) const;

  // Writes the human-readable listing of types and protocols.
  void Dump(std::FILE* out) const;

 private:
  class Loader;

  SprotoSchema() = default;

  SprotoPool pool_;
  int typeCount_ = 0;
  SprotoType* types_ = nullptr;
  int protocolCount_ = 0;
  SprotoProtocol* protocols_ = nullptr;
};

}  // namespace moon::lua::native
