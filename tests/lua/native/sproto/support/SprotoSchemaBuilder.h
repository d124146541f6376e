// SprotoSchemaBuilder: writes sproto messages and binary schemas byte by
// byte for tests, independently of the codec under test. Header-only so the
// benchmark and the fuzz targets can use it too.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace moon::test::sproto {

inline std::string U16(uint32_t v) {
  return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)};
}

inline std::string U32(uint32_t v) { return U16(v & 0xffff) + U16(v >> 16); }

inline std::string U64(uint64_t v) {
  return U32(static_cast<uint32_t>(v)) + U32(static_cast<uint32_t>(v >> 32));
}

// {32-bit length, bytes}
inline std::string Part(const std::string& bytes) {
  return U32(static_cast<uint32_t>(bytes.size())) + bytes;
}

// The elements of an array part, each with its 32-bit length.
inline std::string ArrayPart(const std::vector<std::string>& elements) {
  std::string out;
  for (const std::string& e : elements) out += Part(e);
  return out;
}

// One message: descriptors and data parts, written in the order given.
class WireMessage {
 public:
  // The field `tag` with an inline value (0 to 32766); skips the gap before it.
  WireMessage& Inline(int tag, int value) {
    SkipTo(tag);
    descriptors_.push_back(static_cast<uint16_t>((value + 1) * 2));
    return *this;
  }

  // The field `tag` with a data part holding `bytes`.
  WireMessage& Data(int tag, const std::string& bytes) {
    SkipTo(tag);
    descriptors_.push_back(0);
    data_ += Part(bytes);
    return *this;
  }

  // A raw descriptor, for malformed messages; `data` is appended as is.
  WireMessage& Raw(uint16_t descriptor, const std::string& data = "") {
    descriptors_.push_back(descriptor);
    data_ += data;
    if (descriptor & 1) {
      nextTag_ += 1 + descriptor / 2;
    } else {
      ++nextTag_;
    }
    return *this;
  }

  std::string Bytes() const {
    std::string out = U16(static_cast<uint32_t>(descriptors_.size()));
    for (uint16_t d : descriptors_) out += U16(d);
    return out + data_;
  }

 private:
  void SkipTo(int tag) {
    if (tag < nextTag_) throw std::logic_error("tags must ascend");
    if (tag > nextTag_) descriptors_.push_back(static_cast<uint16_t>((tag - nextTag_) * 2 - 1));
    nextTag_ = tag + 1;
  }

  std::vector<uint16_t> descriptors_;
  std::string data_;
  int nextTag_ = 0;
};

struct FieldDef {
  std::string name;
  int tag;
  std::string type;  // "integer", "boolean", "string" or a type name
  bool array = false;
  int key = -1;
};

struct TypeDef {
  std::string name;
  std::vector<FieldDef> fields;
};

struct ProtocolDef {
  std::string name;
  int tag;
  std::string request;   // empty: none
  std::string response;  // empty: none
};

inline int TypeIndex(const std::vector<TypeDef>& types, const std::string& name) {
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (types[i].name == name) return static_cast<int>(i);
  }
  throw std::logic_error("unknown type " + name);
}

inline std::string FieldElement(const std::vector<TypeDef>& types, const FieldDef& f) {
  WireMessage m;
  m.Data(0, f.name);
  if (f.type == "integer") {
    m.Inline(1, 0);
  } else if (f.type == "boolean") {
    m.Inline(1, 1);
  } else if (f.type == "string") {
    m.Inline(1, 2);
  } else {
    m.Inline(2, TypeIndex(types, f.type));
  }
  m.Inline(3, f.tag);
  if (f.array) m.Inline(4, 1);
  if (f.key >= 0) m.Inline(5, f.key);
  return m.Bytes();
}

inline std::string TypeElement(const std::vector<TypeDef>& types, const TypeDef& t) {
  WireMessage m;
  m.Data(0, t.name);
  if (!t.fields.empty()) {
    std::vector<std::string> fields;
    for (const FieldDef& f : t.fields) fields.push_back(FieldElement(types, f));
    m.Data(1, ArrayPart(fields));
  }
  return m.Bytes();
}

// Protocol descriptors go by position: name, tag, request, response; a
// skip descriptor holds the place of a missing request.
inline std::string ProtocolElement(const std::vector<TypeDef>& types, const ProtocolDef& p) {
  WireMessage m;
  m.Data(0, p.name);
  m.Inline(1, p.tag);
  if (!p.request.empty()) {
    m.Inline(2, TypeIndex(types, p.request));
  } else if (!p.response.empty()) {
    m.Raw(1);
  }
  if (!p.response.empty()) m.Inline(3, TypeIndex(types, p.response));
  return m.Bytes();
}

// A binary schema from raw type and protocol elements.
inline std::string SchemaFromElements(const std::vector<std::string>& types,
                                      const std::vector<std::string>& protocols) {
  WireMessage top;
  top.Data(0, ArrayPart(types));
  if (!protocols.empty()) top.Data(1, ArrayPart(protocols));
  return top.Bytes();
}

inline std::string BuildSchema(const std::vector<TypeDef>& types,
                               const std::vector<ProtocolDef>& protocols = {}) {
  std::vector<std::string> typeElements;
  for (const TypeDef& t : types) typeElements.push_back(TypeElement(types, t));
  std::vector<std::string> protocolElements;
  for (const ProtocolDef& p : protocols) protocolElements.push_back(ProtocolElement(types, p));
  return SchemaFromElements(typeElements, protocolElements);
}

// Bytes from a list of values, for readable expected vectors.
inline std::string Hex(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}

}  // namespace moon::test::sproto
