/*
 * Writes and reads one field value as a kind byte followed by its payload. FieldWriter::Value
 * picks the tag from the variant's type and FieldReader::Value switches on that tag, so the two
 * must handle the parts of a value in the same order. References go through the caller's callback
 * when written and come back as unresolved index pairs.
 */
#include "engine/detail/FieldCodec.h"

#include "core/Exception.h"

namespace moon::engine::detail {

void FieldWriter::Str(const std::string& s) {
  // The length must fit the u32 prefix, so the longest string accepted is 0xFFFFFFFE bytes; "ab"
  // is stored as 02 00 00 00 61 62.
  if (s.size() >= kNoIndex) throw core::ArgumentError("a " + kind_ + " string of 4 GiB or more");
  U32(static_cast<std::uint32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

void FieldWriter::Value(const FieldValue& value, const std::function<void(const ObjectRef&)>& putRef) {
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, bool>) {
          U8(kBool);
          U8(v ? 1 : 0);
        } else if constexpr (std::is_same_v<V, int>) {
          U8(kInt);
          // An int of -1 is stored as 0xFFFFFFFF, and the reader's cast turns it back into -1.
          U32(static_cast<std::uint32_t>(v));
        } else if constexpr (std::is_same_v<V, float>) {
          U8(kFloat);
          F32(v);
        } else if constexpr (std::is_same_v<V, std::string>) {
          U8(kString);
          Str(v);
        } else if constexpr (std::is_same_v<V, Vector3>) {
          U8(kVector3);
          F32(v.x), F32(v.y), F32(v.z);
        } else if constexpr (std::is_same_v<V, Vector4>) {
          U8(kVector4);
          F32(v.x), F32(v.y), F32(v.z), F32(v.w);
        } else if constexpr (std::is_same_v<V, Quaternion>) {
          U8(kQuaternion);
          F32(v.x), F32(v.y), F32(v.z), F32(v.w);
        } else if constexpr (std::is_same_v<V, Color>) {
          U8(kColor);
          F32(v.r), F32(v.g), F32(v.b), F32(v.a);
        } else if constexpr (std::is_same_v<V, ObjectRef>) {
          U8(kRef);
          // The callback must write exactly two u32, object then component, since the reader takes
          // them in that order.
          putRef(v);
        } else {
          U8(kRefList);
          if (v.size() >= kNoIndex) throw core::ArgumentError("a " + kind_ + " reference list of 2^32 or more");
          U32(static_cast<std::uint32_t>(v.size()));
          for (const auto& r : v) putRef(r);
        }
      },
      value);
}

std::string FieldReader::Str(const char* what) {
  std::uint32_t size = U32(what);
  // Take checks the length against the bytes left before the string is built.
  auto b = Take(size, what);
  return std::string(b.begin(), b.end());
}

std::uint32_t FieldReader::Count(std::size_t minSize, const char* what) {
  std::uint32_t n = U32(what);
  // Multiplied in 64 bits, so 0x20000000 items of 8 bytes give 2^32 instead of wrapping to 0 and
  // passing the check.
  if (static_cast<std::uint64_t>(n) * minSize > Remaining())
    Fail(std::string(what) + " of " + std::to_string(n) + " does not fit in the rest of the file");
  return n;
}

bool FieldReader::Bool(const char* what) {
  std::uint8_t v = U8(what);
  if (v > 1) Fail(std::string(what) + " is neither 0 nor 1");
  return v == 1;
}

StoredValue FieldReader::Value(const std::string& field) {
  StoredValue p;
  auto ref = [this] {
    StoredRef r;
    r.object = U32("reference object");
    r.component = U32("reference component");
    return r;
  };
  switch (U8("field kind")) {
    case kBool: p.value = Bool("bool value"); break;
    case kInt: p.value = static_cast<int>(U32("int value")); break;
    case kFloat: p.value = F32("float value"); break;
    case kString: p.value = Str("string value"); break;
    case kVector3: {
      // Read into named locals because the order of evaluating constructor arguments is
      // unspecified; F32 calls placed inside them could swap x, y and z.
      float x = F32("Vector3"), y = F32("Vector3"), z = F32("Vector3");
      p.value = Vector3(x, y, z);
      break;
    }
    case kVector4: {
      float x = F32("Vector4"), y = F32("Vector4"), z = F32("Vector4"), w = F32("Vector4");
      p.value = Vector4(x, y, z, w);
      break;
    }
    case kQuaternion: {
      float x = F32("Quaternion"), y = F32("Quaternion"), z = F32("Quaternion"), w = F32("Quaternion");
      p.value = Quaternion(x, y, z, w);
      break;
    }
    case kColor: {
      float cr = F32("Color"), cg = F32("Color"), cb = F32("Color"), ca = F32("Color");
      p.value = Color(cr, cg, cb, ca);
      break;
    }
    case kRef:
      p.isRef = true;
      p.refs.push_back(ref());
      break;
    case kRefList: {
      // An empty list leaves refs empty, but the flags still tell it from a plain value.
      p.isRef = p.isList = true;
      const std::uint32_t n = Count(8, "reference list");
      p.refs.reserve(n);
      for (std::uint32_t k = 0; k < n; ++k) p.refs.push_back(ref());
      break;
    }
    // The length of an unknown kind is unknown too, so reading cannot go on past it.
    default: Fail("field '" + field + "' has an unknown kind");
  }
  return p;
}

}  // namespace moon::engine::detail
