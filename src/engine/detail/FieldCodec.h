// The stored form of serialized field values, shared by prefabs and data
// assets: u8 kind, then the value (see PrefabFormat.h for the kinds). A
// reference is stored as two u32 indices whose meaning belongs to the
// container, so writing and resolving them is left to the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/detail/ByteImage.h"
#include "engine/scene/SerializedField.h"

namespace moon::engine::detail {

inline constexpr std::uint32_t kNoIndex = 0xFFFFFFFF;

enum FieldKindTag : std::uint8_t { kBool, kInt, kFloat, kString, kVector3, kVector4, kQuaternion, kColor, kRef, kRefList };

class FieldWriter {
 public:
  explicit FieldWriter(std::string_view kind) : kind_(kind) {}
  std::vector<std::uint8_t> out;

  void U8(std::uint8_t v) { PutU8(out, v); }
  void U32(std::uint32_t v) { PutU32(out, v); }
  void F32(float v) { U32(std::bit_cast<std::uint32_t>(v)); }
  void Str(const std::string& s);
  // Writes the kind and the value; `putRef` writes one reference.
  void Value(const FieldValue& value, const std::function<void(const ObjectRef&)>& putRef);

 private:
  std::string kind_;
};

// A reference as read: two indices, resolved by the container.
struct StoredRef {
  std::uint32_t object, component;
};

// A value as read; references are left for the caller to resolve.
struct StoredValue {
  FieldValue value;
  std::vector<StoredRef> refs;  // one for kRef, each of the list for kRefList
  bool isRef = false, isList = false;
};

class FieldReader : public ByteReader {
 public:
  using ByteReader::ByteReader;

  bool AtEnd() const { return Remaining() == 0; }
  std::string Str(const char* what);
  // A count of items each at least `minSize` bytes long, checked against
  // what is left before anything is reserved for it.
  std::uint32_t Count(std::size_t minSize, const char* what);
  bool Bool(const char* what);
  // The kind and value of the field named `field`.
  StoredValue Value(const std::string& field);
};

}  // namespace moon::engine::detail
