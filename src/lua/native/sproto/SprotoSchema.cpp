/*
 * Loads a binary schema, itself laid out as a sproto message, and answers lookups on its types,
 * fields and protocols. Create runs a Loader, which counts the types and protocols, allocates them
 * from the schema's pool and then fills types, fields and protocols in that order, because the
 * later steps point into the type array. A failure at any step discards the whole schema, so the
 * lookups can rely on the tag order and type references checked while loading.
 */
#include "lua/native/sproto/SprotoSchema.h"

#include <cstring>
#include <new>
#include <vector>

#include "SprotoWire.h"

namespace moon::lua::native {

namespace wire = sproto_wire;

namespace {

struct Bytes {
  const uint8_t* data;
  std::size_t size;
};

// The header of one encoded message, checked to lie inside its bytes.
struct Message {
  const uint8_t* descriptors;
  int count;
  Bytes rest;  // the data parts and whatever follows them

  bool Parse(Bytes bytes) {
    if (bytes.size < wire::kCountSize) return false;
    count = wire::ReadU16(bytes.data);
    const std::size_t headerSize = wire::kCountSize + wire::kDescriptorSize * count;
    if (bytes.size < headerSize) return false;
    descriptors = bytes.data + wire::kCountSize;
    rest = {bytes.data + headerSize, bytes.size - headerSize};
    return true;
  }

  uint16_t Descriptor(int i) const { return wire::ReadU16(descriptors + wire::kDescriptorSize * i); }

  // Takes the next data part; false when it does not fit.
  bool NextPart(Bytes* part) {
    if (rest.size < wire::kLengthSize) return false;
    const uint32_t length = wire::ReadU32(rest.data);
    // The length is compared with what is left after the prefix, never added to an offset first,
    // so a huge value cannot wrap. Parts lie in the order of their descriptors, so callers take
    // one for each zero descriptor as they meet it.
    if (length > rest.size - wire::kLengthSize) return false;
    *part = {rest.data + wire::kLengthSize, length};
    rest.data += wire::kLengthSize + length;
    rest.size -= wire::kLengthSize + length;
    return true;
  }
};

// An array part: {32-bit length, element} repeated, filling the part exactly.
bool CountElements(Bytes part, int* count) {
  // An empty part, including one that was absent, counts as 0 elements and succeeds.
  int n = 0;
  while (part.size > 0) {
    if (part.size < wire::kLengthSize) return false;
    const uint32_t length = wire::ReadU32(part.data);
    if (length > part.size - wire::kLengthSize) return false;
    part.data += wire::kLengthSize + length;
    part.size -= wire::kLengthSize + length;
    ++n;
  }
  *count = n;
  return true;
}

// Walks the elements of an array part already checked by CountElements.
Bytes NextElement(Bytes* part) {
  const uint32_t length = wire::ReadU32(part->data);
  Bytes element{part->data + wire::kLengthSize, length};
  part->data += wire::kLengthSize + length;
  part->size -= wire::kLengthSize + length;
  return element;
}

const char* BuiltinTypeName(int code) {
  switch (code) {
    case kSprotoInteger: return "integer";
    case kSprotoBoolean: return "boolean";
    case kSprotoString: return "string";
    default: return "invalid";
  }
}

}  // namespace

const SprotoField* SprotoType::FindField(int tag) const {
  if (base >= 0) {
    // Consecutive tags need no search: with base 3 and 4 fields, tag 5 is fields[2], while tag 7
    // gives index 4 and so nullptr. The 64-bit difference cannot overflow for a negative tag.
    const int64_t index = static_cast<int64_t>(tag) - base;
    if (index < 0 || index >= fieldCount) return nullptr;
    return &fields[index];
  }
  int lo = 0;
  int hi = fieldCount;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    const int t = fields[mid].tag;
    if (t == tag) return &fields[mid];
    if (t < tag) lo = mid + 1; else hi = mid;
  }
  return nullptr;
}

// Reads the meta-schema message into a schema's pool.
class SprotoSchema::Loader {
 public:
  explicit Loader(SprotoSchema& schema) : s_(schema) {}

  bool Load(Bytes bytes) {
    if (bytes.size < 4) return false;
    Message top;
    if (!top.Parse(bytes) || top.count > 2) return false;
    Bytes typesPart{nullptr, 0};
    Bytes protocolsPart{nullptr, 0};
    for (int i = 0; i < top.count; ++i) {
      // Both entries must be data parts, marked by descriptor 0: first the types, then the
      // protocols. A missing one leaves its part empty and its count 0.
      if (top.Descriptor(i) != 0) return false;
      if (!top.NextPart(i == 0 ? &typesPart : &protocolsPart)) return false;
    }
    int typeCount = 0;
    int protocolCount = 0;
    if (!CountElements(typesPart, &typeCount) || !CountElements(protocolsPart, &protocolCount)) {
      return false;
    }
    if (typeCount > 0) {
      s_.types_ = Allocate<SprotoType>(typeCount);
      if (s_.types_ == nullptr) return false;
    }
    // Set before any field or protocol is read, as their type indexes are checked against it.
    s_.typeCount_ = typeCount;
    if (protocolCount > 0) {
      s_.protocols_ = Allocate<SprotoProtocol>(protocolCount);
      if (s_.protocols_ == nullptr) return false;
    }
    s_.protocolCount_ = protocolCount;

    // Every type exists before any field refers to one by index.
    std::vector<Bytes> fieldArrays(static_cast<std::size_t>(typeCount));
    Bytes walk = typesPart;
    // The first pass names the types and keeps a view of each field array in the input, which the
    // second pass then reads.
    for (int i = 0; i < typeCount; ++i) {
      if (!LoadType(NextElement(&walk), &s_.types_[i], &fieldArrays[i])) return false;
    }
    for (int i = 0; i < typeCount; ++i) {
      if (!LoadFields(fieldArrays[i], &s_.types_[i])) return false;
    }
    walk = protocolsPart;
    for (int i = 0; i < protocolCount; ++i) {
      if (!LoadProtocol(NextElement(&walk), &s_.protocols_[i])) return false;
      // Lookups by tag are binary searches, so the order is part of validity.
      if (i > 0 && s_.protocols_[i].tag <= s_.protocols_[i - 1].tag) return false;
    }
    return true;
  }

 private:
  template <typename T>
  T* Allocate(int count) {
    void* memory = s_.pool_.Allocate(sizeof(T) * static_cast<std::size_t>(count));
    if (memory == nullptr) return nullptr;
    T* items = static_cast<T*>(memory);
    // The pool frees its memory without running destructors, so T must not own anything outside
    // the pool.
    for (int i = 0; i < count; ++i) new (&items[i]) T{};
    return items;
  }

  bool CopyName(Bytes part, std::string_view* name) {
    // The extra byte ends the copy with a zero, which lets ProtocolName and Dump use data() as a C
    // string. Copying also makes the schema independent of the input's lifetime.
    char* copy = static_cast<char*>(s_.pool_.Allocate(part.size + 1));
    if (copy == nullptr) return false;
    if (part.size > 0) std::memcpy(copy, part.data, part.size);
    copy[part.size] = '\0';
    *name = std::string_view(copy, part.size);
    return true;
  }

  // A type is {name, optional field array}, both data parts.
  bool LoadType(Bytes element, SprotoType* type, Bytes* fields) {
    Message m;
    if (!m.Parse(element) || m.count < 1 || m.count > 2) return false;
    // With one descriptor the second part stays empty and the type ends up without fields.
    Bytes parts[2] = {{nullptr, 0}, {nullptr, 0}};
    for (int i = 0; i < m.count; ++i) {
      if (m.Descriptor(i) != 0 || !m.NextPart(&parts[i])) return false;
    }
    *fields = parts[1];
    return CopyName(parts[0], &type->name);
  }

  bool LoadFields(Bytes array, SprotoType* type) {
    int count = 0;
    if (!CountElements(array, &count)) return false;
    type->fieldCount = count;
    type->base = -1;
    type->maxn = 0;
    if (count == 0) return true;
    SprotoField* fields = Allocate<SprotoField>(count);
    if (fields == nullptr) return false;
    type->fields = fields;
    // Counts one descriptor per field plus one skip descriptor per gap in the tags. Tags 0, 1, 5
    // give maxn 4 and base -1. Tags 3, 4, 5 also give maxn 4, for the gap before 3, but base 3, as
    // a leading gap does not prevent direct indexing.
    int maxn = count;
    int lastTag = -1;
    bool consecutive = true;
    for (int i = 0; i < count; ++i) {
      SprotoField& f = fields[i];
      if (!LoadField(NextElement(&array), &f)) return false;
      // Strictly increasing tags: a repeated tag could not be told apart on
      // the wire and would overflow the 16-bit descriptor count.
      if (f.tag <= lastTag) return false;
      if (f.tag > lastTag + 1) {
        ++maxn;
        if (i > 0) consecutive = false;
      }
      lastTag = f.tag;
    }
    type->maxn = maxn;
    type->base = consecutive ? fields[0].tag : -1;
    return true;
  }

  bool LoadField(Bytes element, SprotoField* field) {
    Message m;
    if (!m.Parse(element)) return false;
    bool hasName = false;
    int code = -1;
    int tag = -1;
    bool array = false;
    int key = -1;
    const SprotoType* record = nullptr;
    // The tag that the current descriptor stands for. Descriptors 0, 1, 10, 16 read as the name, a
    // skip of tag 1, type index 4 at tag 2 and field tag 7 at tag 3.
    int running = -1;
    for (int i = 0; i < m.count; ++i) {
      const uint16_t v = m.Descriptor(i);
      ++running;
      if (v & 1) {
        // The increment above already covers one tag, so descriptor 1 skips just that one and 3
        // skips two.
        running += v / 2;
        continue;
      }
      if (v == 0) {
        Bytes part;
        if (running != 0 || !m.NextPart(&part) || !CopyName(part, &field->name)) return false;
        hasName = true;
        continue;
      }
      // Inline values are stored as (value + 1) * 2, which leaves 0 for data parts and odd numbers
      // for skips.
      const int value = v / 2 - 1;
      switch (running) {
        case 1:
          if (value > kSprotoString) return false;
          code = value;
          break;
        case 2:
          // A field is either built in or a record, so a code from tag 1 rules this one out. Only
          // the address of the type is taken, so its own fields may still be unloaded, and a type
          // can refer to itself.
          if (code >= 0 || value >= s_.typeCount_) return false;
          code = kSprotoStruct;
          record = &s_.types_[value];
          break;
        case 3: tag = value; break;
        case 4: array = value != 0; break;
        case 5: key = value; break;
        default: return false;  // the name (tag 0) or an unknown tag
      }
    }
    if (!hasName || code < 0 || tag < 0) return false;
    field->tag = tag;
    field->type = array ? (code | kSprotoArray) : code;
    field->recordType = record;
    // Only the elements of a record array are keyed.
    field->key = (array && code == kSprotoStruct) ? key : -1;
    return true;
  }

  // Protocol descriptors are read by position: name, tag, request, response.
  bool LoadProtocol(Bytes element, SprotoProtocol* protocol) {
    Message m;
    if (!m.Parse(element)) return false;
    bool hasName = false;
    int tag = -1;
    for (int i = 0; i < m.count; ++i) {
      const uint16_t v = m.Descriptor(i);
      // An odd descriptor fills just its own position, whatever its value. Descriptors 0, 6, 1, 4
      // mean a name, tag 2, no request and types_[1] as the response.
      if (v & 1) continue;
      if (v == 0) {
        Bytes part;
        if (i != 0 || !m.NextPart(&part) || !CopyName(part, &protocol->name)) return false;
        hasName = true;
        continue;
      }
      const int value = v / 2 - 1;
      switch (i) {
        case 1: tag = value; break;
        case 2:
          if (value >= s_.typeCount_) return false;
          protocol->request = &s_.types_[value];
          break;
        case 3:
          if (value >= s_.typeCount_) return false;
          protocol->response = &s_.types_[value];
          break;
        default: return false;
      }
    }
    if (!hasName || tag < 0) return false;
    protocol->tag = tag;
    return true;
  }

  SprotoSchema& s_;
};

SprotoSchema* SprotoSchema::Create(const void* bytes, std::size_t size) {
  if (bytes == nullptr && size > 0) return nullptr;
  auto* schema = new (std::nothrow) SprotoSchema();
  if (schema == nullptr) return nullptr;
  bool loaded = false;
  // The vector in Load can throw; its bad_alloc becomes a plain failure, like a nullptr from the
  // pool.
  try {
    Loader loader(*schema);
    loaded = loader.Load({static_cast<const uint8_t*>(bytes), size});
  } catch (const std::bad_alloc&) {
    loaded = false;
  }
  if (!loaded) {
    delete schema;
    return nullptr;
  }
  return schema;
}

void SprotoSchema::Release(SprotoSchema* schema) { delete schema; }

const SprotoType* SprotoSchema::FindType(std::string_view name) const {
  // Types keep the order of the input and are not sorted by name, hence the linear scan; the first
  // of two equal names wins.
  for (int i = 0; i < typeCount_; ++i) {
    if (types_[i].name == name) return &types_[i];
  }
  return nullptr;
}

int SprotoSchema::ProtocolTag(std::string_view name) const {
  for (int i = 0; i < protocolCount_; ++i) {
    if (protocols_[i].name == name) return protocols_[i].tag;
  }
  // Cannot be mistaken for a tag, as loading rejects a protocol without one and decoded tags are
  // never negative.
  return -1;
}

const SprotoProtocol* SprotoSchema::FindProtocol(int tag) const {
  int lo = 0;
  int hi = protocolCount_;
  // Depends on the strictly increasing tags that Load enforces; without protocols the loop does
  // not run.
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    const int t = protocols_[mid].tag;
    if (t == tag) return &protocols_[mid];
    if (t < tag) lo = mid + 1; else hi = mid;
  }
  return nullptr;
}

const char* SprotoSchema::ProtocolName(int tag) const {
  const SprotoProtocol* p = FindProtocol(tag);
  return p != nullptr ? p->name.data() : nullptr;
}

const SprotoType* SprotoSchema::ProtocolType(int tag, int selector) const {
  // A nullptr result can mean an unknown tag, a type the protocol does not declare or a selector
  // other than 0 and 1.
  const SprotoProtocol* p = FindProtocol(tag);
  if (p == nullptr) return nullptr;
  switch (selector) {
    case 0: return p->request;
    case 1: return p->response;
    default: return nullptr;
  }
}

void SprotoSchema::Dump(std::FILE* out) const {
  std::fprintf(out, "=== %d types ===\n", typeCount_);
  for (int i = 0; i < typeCount_; ++i) {
    const SprotoType& t = types_[i];
    std::fprintf(out, "%s\n", t.name.data());
    for (int j = 0; j < t.fieldCount; ++j) {
      const SprotoField& f = t.fields[j];
      const char* array = f.IsArray() ? "*" : "";
      const char* typeName = f.ElementType() == kSprotoStruct ? f.recordType->name.data()
                                                              : BuiltinTypeName(f.ElementType());
      // A keyed record array prints like "list (3) *item(0)", with the key after the type name.
      if (f.key >= 0) {
        std::fprintf(out, "\t%s (%d) %s%s(%d)\n", f.name.data(), f.tag, array, typeName, f.key);
      } else {
        std::fprintf(out, "\t%s (%d) %s%s\n", f.name.data(), f.tag, array, typeName);
      }
    }
  }
  std::fprintf(out, "=== %d protocol ===\n", protocolCount_);
  for (int i = 0; i < protocolCount_; ++i) {
    const SprotoProtocol& p = protocols_[i];
    if (p.request != nullptr) {
      std::fprintf(out, "\t%s (%d) request:%s", p.name.data(), p.tag, p.request->name.data());
    } else {
      std::fprintf(out, "\t%s (%d) request:(null)", p.name.data(), p.tag);
    }
    if (p.response != nullptr) std::fprintf(out, " response:%s", p.response->name.data());
    std::fprintf(out, "\n");
  }
}

}  // namespace moon::lua::native
