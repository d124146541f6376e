/*
 * Implements the buffer over one shared byte array and two int32 positions. Writes go through
 * Reserve or the raw WriteRange, which grow the storage by replacing the array and then move the
 * write position. Reads go through Take, which returns a pointer and moves the read position, or
 * returns null and moves nothing. Compact and Skip slide the unread bytes to the front so the room
 * before them can be reused. WriteValue and ReadValue sit on top and pick the typed call from the
 * variant's kind; no type tags travel with the data, so the reader's template must match what was
 * written.
 */
#include "net/ByteBuffer.h"

#include <bit>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "core/Exception.h"
#include "core/TextEncoding.h"
#include "core/TypeInfo.h"

namespace moon::net {

MOON_DEFINE_TYPE(ByteBuffer, "", core::Object, Sealed)

namespace {

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
// Records nest through their fields; a record that holds itself would
// otherwise recurse without end.
constexpr int kMaxRecordDepth = 32;

// The mutex guards only the pointer, not the buffer's contents: two threads that fetch the same
// buffer still need their own coordination. The slot starts with an empty buffer, but SetShared
// stores whatever it is given, so after a null Shared returns null.
struct SharedSlot {
  std::mutex mutex;
  std::shared_ptr<ByteBuffer> buffer = std::make_shared<ByteBuffer>();
};

SharedSlot& GetShared() {
  static SharedSlot slot;
  return slot;
}

// Adds in 64 bits so the range check sees the true sum: 2147483640 + 10 gives 2147483650, above
// the int32 maximum of 2147483647, and throws. The same addition in int32 would be undefined
// overflow.
std::int32_t CheckedSum(std::int64_t a, std::int64_t b, const char* what) {
  const std::int64_t sum = a + b;
  if (sum > kInt32Max || sum < std::numeric_limits<std::int32_t>::min())
    throw core::ArgumentError(std::string("ByteBuffer: ") + what + " beyond the int32 range");
  return static_cast<std::int32_t>(sum);
}

}  // namespace

std::shared_ptr<ByteBuffer> ByteBuffer::Shared() {
  SharedSlot& slot = GetShared();
  std::lock_guard lock(slot.mutex);
  return slot.buffer;
}

void ByteBuffer::SetShared(std::shared_ptr<ByteBuffer> buffer) {
  SharedSlot& slot = GetShared();
  std::lock_guard lock(slot.mutex);
  slot.buffer = std::move(buffer);
}

std::span<const std::uint8_t> ByteBuffer::Unread() const {
  const std::int32_t count = Available();
  // Reads are limited by the capacity, so the read position can pass the write position; Available
  // is then 0 and the span is empty.
  if (!storage_ || count == 0 || readPosition_ < 0) return {};
  return {storage_->Items().data() + readPosition_, static_cast<std::size_t>(count)};
}

void ByteBuffer::EnsureCapacity(std::int32_t needed) {
  if (storage_ && static_cast<std::int64_t>(storage_->Length()) >= needed) return;
  // Growth allocates a new array, so the spare room saves a reallocation on the next small writes:
  // 63 needed bytes give 95, 64 give 128 and 256 give 512.
  const std::int64_t headroom = needed < 64 ? 32 : needed < 256 ? 64 : 256;
  const std::int64_t size = static_cast<std::int64_t>(needed) + headroom;
  if (needed < 0 || size > kInt32Max) throw core::ArgumentError("ByteBuffer: capacity beyond the int32 range");
  auto grown = std::make_shared<core::ByteArray>(static_cast<std::size_t>(size));
  if (storage_ && storage_->Length() > 0)
    std::memcpy(grown->Items().data(), storage_->Items().data(), storage_->Length());
  // The array is replaced, not resized. Pointers and spans taken earlier from Reserve or Unread do
  // not follow, so take them again after any call that can grow the storage.
  storage_ = std::move(grown);
}

void ByteBuffer::Compact() {
  if (!storage_) {
    readPosition_ = writePosition_ = 0;
    return;
  }
  if (readPosition_ < 0 || readPosition_ > writePosition_)
    throw core::ArgumentError("ByteBuffer: the read position lies outside the written bytes");
  // With read position 2 and write position 10, bytes 2 to 9 move to 0 to 7, the write position
  // becomes 8 and the read position 0. The two ranges overlap, hence memmove.
  const std::int32_t count = writePosition_ - readPosition_;
  if (count > 0 && readPosition_ > 0)
    std::memmove(storage_->Items().data(), storage_->Items().data() + readPosition_, static_cast<std::size_t>(count));
  writePosition_ = count;
  readPosition_ = 0;
}

void ByteBuffer::Skip(std::int32_t count) {
  // The sum guards only the int32 range. A position past the written bytes is refused by Compact,
  // except without storage, where both positions simply return to 0.
  readPosition_ = CheckedSum(readPosition_, count, "read position");
  Compact();
}

void ByteBuffer::CopyFrom(ByteBuffer* source, std::int32_t count) {
  if (!source) throw core::NullReferenceError("ByteBuffer.CopyFrom: the source buffer is null");
  if (count <= 0 || source->Available() < count || source->readPosition_ < 0) return;
  // Keeps the source's storage alive should the source be this buffer.
  const std::shared_ptr<core::ByteArray> from = source->storage_;
  const std::int32_t at = source->readPosition_;
  WriteRange(from->Items().data() + at, count);
  // Set only after the write, so a WriteRange that throws leaves the source's bytes unconsumed.
  source->readPosition_ = at + count;
}

void ByteBuffer::XorAll(std::uint8_t mask) {
  if (!storage_) return;
  for (std::uint8_t& b : storage_->Items()) b ^= mask;
}

void ByteBuffer::XorTail(std::uint8_t mask, std::int32_t count) {
  if (count > writePosition_)
    throw core::ArgumentOutOfRangeError("ByteBuffer.XorTail: the count exceeds the written bytes");
  if (count <= 0 || !storage_) return;
  // With 20 bytes written and a count of 6, bytes 14 to 19 change; the spare capacity behind them
  // is untouched.
  std::uint8_t* p = storage_->Items().data() + (writePosition_ - count);
  for (std::int32_t i = 0; i < count; ++i) p[i] ^= mask;
}

// Floating-point values travel as their bit pattern, so NaN payloads and negative zero are kept:
// 1.0f is 0x3F800000 and is written as 00 00 80 3F.
void ByteBuffer::WriteFloat(float value) { WriteLittle(std::bit_cast<std::uint32_t>(value)); }
void ByteBuffer::WriteDouble(double value) { WriteLittle(std::bit_cast<std::uint64_t>(value)); }
float ByteBuffer::ReadFloat() { return std::bit_cast<float>(ReadLittle<std::uint32_t>()); }
double ByteBuffer::ReadDouble() { return std::bit_cast<double>(ReadLittle<std::uint64_t>()); }

void ByteBuffer::WriteString(std::string_view text) {
  const std::vector<std::uint8_t> units = core::TextEncoding::Unicode().GetBytes(text);
  // Counts code units, not characters: one outside the basic plane takes a surrogate pair and
  // counts as 2.
  const std::size_t count = units.size() / 2;
  if (count > 0xFFFF)
    throw core::ArgumentError("ByteBuffer.WriteString: " + std::to_string(count) +
                              " UTF-16 code units do not fit the 16-bit count");
  // One reservation for the count and the units, so a failure writes nothing.
  std::uint8_t* out = Reserve(CheckedSum(2, static_cast<std::int64_t>(units.size()), "string length"));
  // Low byte first, like the other values: "Hi" becomes 02 00 48 00 69 00.
  out[0] = static_cast<std::uint8_t>(count);
  out[1] = static_cast<std::uint8_t>(count >> 8);
  if (!units.empty()) std::memcpy(out + 2, units.data(), units.size());
}

std::string ByteBuffer::ReadString() {
  CheckReadable();
  const std::uint16_t count = ReadUInt16();
  // The count is at most 65535, so the width is at most 131070 and cannot overflow. If the count
  // itself did not fit, it was read as 0, and Take(0) moves nothing either.
  const std::uint8_t* in = Take(2 * static_cast<std::int32_t>(count));
  if (!in || count == 0) return {};
  return core::TextEncoding::Unicode().GetString({in, 2 * static_cast<std::size_t>(count)});
}

void ByteBuffer::WriteBytes(const core::ByteArray* bytes) {
  if (!bytes) throw core::NullReferenceError("ByteBuffer.WriteBytes: the byte array is null");
  WriteBytes(std::span<const std::uint8_t>(bytes->Items()));
}

void ByteBuffer::WriteBytes(std::span<const std::uint8_t> bytes) {
  // Leaves room for the 4-byte prefix and makes the narrowing to int32 below lossless.
  if (bytes.size() > static_cast<std::size_t>(kInt32Max - 4))
    throw core::ArgumentError("ByteBuffer.WriteBytes: the array is too long");
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::uint8_t* out = Reserve(CheckedSum(4, length, "byte array length"));
  // A length of 300 is 0x12C and is written as 2C 01 00 00.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(length) >> (8 * i));
  if (length > 0) std::memcpy(out + 4, bytes.data(), bytes.size());
}

std::shared_ptr<core::ByteArray> ByteBuffer::ReadBytes() {
  CheckReadable();
  const std::int32_t length = ReadInt32();
  if (length < 0) throw core::ArgumentError("ByteBuffer.ReadBytes: negative length prefix (overflow)");
  // Checked against the unread written bytes, stricter than the capacity limit of the scalar
  // reads. A prefix of 100 with 10 bytes behind it gives an empty array, and those 10 bytes stay
  // unread.
  if (length > Available() || length > kMaxReadBytes) return std::make_shared<core::ByteArray>();
  const std::uint8_t* in = Take(length);
  if (!in) return std::make_shared<core::ByteArray>();
  return std::make_shared<core::ByteArray>(std::vector<std::uint8_t>(in, in + length));
}

void ByteBuffer::WriteRange(const core::ByteArray* bytes, std::int32_t offset, std::int32_t count) {
  if (!bytes || offset < 0 || count == 0) return;
  const auto length = static_cast<std::int64_t>(bytes->Length());
  // Runs before the sign test, so a range beyond the array is ignored even with a negative count:
  // for length 4, offset 10 with count -1 returns here, while offset 2 with count -1 goes on to
  // throw.
  if (static_cast<std::int64_t>(offset) + count > length) return;
  if (count < 0) throw core::ArgumentOutOfRangeError("ByteBuffer.WriteRange: negative count");
  WriteRange(bytes->Items().data() + offset, count);
}

void ByteBuffer::WriteRange(const std::uint8_t* bytes, std::int32_t count) {
  if (!bytes || count <= 0) return;
  const std::int32_t end = CheckedSum(writePosition_, count, "write position");
  if (storage_ && end <= Capacity()) {
    // The source may be this same storage, as when a buffer copies from itself, so the ranges may
    // overlap.
    std::memmove(storage_->Items().data() + writePosition_, bytes, static_cast<std::size_t>(count));
  } else {
    // Grown and filled in one pass: the written bytes are not zeroed first.
    // `bytes` may lie in the old storage, which lives until the end.
    const std::int64_t headroom = end < 64 ? 32 : end < 256 ? 64 : 256;
    if (end + headroom > kInt32Max) throw core::ArgumentError("ByteBuffer: capacity beyond the int32 range");
    std::vector<std::uint8_t> grown;
    grown.reserve(static_cast<std::size_t>(end + headroom));
    if (storage_) grown.insert(grown.end(), storage_->Items().begin(), storage_->Items().begin() + writePosition_);
    else grown.resize(static_cast<std::size_t>(writePosition_));
    grown.insert(grown.end(), bytes, bytes + count);
    grown.resize(static_cast<std::size_t>(end + headroom));
    storage_ = std::make_shared<core::ByteArray>(std::move(grown));
  }
  // Moved only once the bytes are in place, so a failed allocation leaves the buffer as it was.
  writePosition_ = end;
}

// Counts the bytes as written before the caller has filled them, so a caller must fill the full
// width. The pointer is taken after EnsureCapacity because growth replaces the array, and it holds
// only until the next growth.
std::uint8_t* ByteBuffer::Reserve(std::int32_t width) {
  const std::int32_t end = CheckedSum(writePosition_, width, "write position");
  EnsureCapacity(end);
  std::uint8_t* out = storage_->Items().data() + writePosition_;
  writePosition_ = end;
  return out;
}

void ByteBuffer::CheckReadable() const {
  if (!storage_) throw core::NullReferenceError("ByteBuffer: read from a buffer that was never written");
}

// The end is computed in 64 bits so that it cannot wrap before the comparison. With capacity 95
// and read position 92, a 4-byte read would end at 96, so it gives null and the position stays 92;
// a 2-byte read succeeds, even beyond the written bytes.
const std::uint8_t* ByteBuffer::Take(std::int32_t width) {
  CheckReadable();
  const std::int64_t end = static_cast<std::int64_t>(readPosition_) + width;
  if (readPosition_ < 0 || end > static_cast<std::int64_t>(storage_->Length())) return nullptr;
  const std::uint8_t* in = storage_->Items().data() + readPosition_;
  readPosition_ = static_cast<std::int32_t>(end);
  return in;
}

// ---- General values ---------------------------------------------------------------------

namespace {

// The public fields of a record's type, base types first, each in
// declaration order; declared constants are not part of the record.
std::vector<const core::FieldInfo*> RecordFields(const core::TypeInfo& type) {
  // Gathered from the type upward and then walked in reverse: for C derived from B derived from A,
  // the fields of A come first.
  std::vector<const core::TypeInfo*> chain;
  for (const core::TypeInfo* t = &type; t; t = t->BaseType()) chain.push_back(t);
  std::vector<const core::FieldInfo*> fields;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    for (const core::FieldInfo& field : (*it)->Fields())
      if (field.isPublic && !field.isConstant && field.get) fields.push_back(&field);
  return fields;
}

// A static field has no instance, so its accessors get a null variant as the target.
core::Variant TargetFor(const core::FieldInfo& field, const std::shared_ptr<core::Object>& record) {
  return field.isStatic ? core::Variant() : core::Variant(record);
}

}  // namespace

void ByteBuffer::WriteValue(const core::Variant& value) { WriteValueAt(value, 0); }

void ByteBuffer::WriteValueAt(const core::Variant& value, int depth) {
  using K = core::VariantKind;
  switch (value.Kind()) {
    case K::Null: throw core::NullReferenceError("ByteBuffer.WriteValue: the value is null");
    case K::Boolean: return WriteBool(value.Get<bool>());
    case K::SByte: return WriteSByte(value.Get<std::int8_t>());
    case K::Byte: return WriteByte(value.Get<std::uint8_t>());
    case K::Int16: return WriteInt16(value.Get<std::int16_t>());
    case K::UInt16: return WriteUInt16(value.Get<std::uint16_t>());
    case K::Int32: return WriteInt32(value.Get<std::int32_t>());
    case K::UInt32: return WriteUInt32(value.Get<std::uint32_t>());
    case K::Int64: return WriteInt64(value.Get<std::int64_t>());
    case K::UInt64: return WriteUInt64(value.Get<std::uint64_t>());
    case K::Single: return WriteFloat(value.Get<float>());
    case K::Double: return WriteDouble(value.Get<double>());
    case K::Char: return WriteChar(value.Get<char16_t>());
    case K::String: return WriteString(value.Get<std::string>());
    // Nothing is written, and ReadValue returns an enum template without reading, so both sides
    // stay aligned.
    case K::Enum: return;
    case K::Bytes:
    case K::Object: {
      std::shared_ptr<core::Object> object = value.AsObject();
      if (!object || object->IsNullEquivalent()) throw core::NullReferenceError("ByteBuffer.WriteValue: the value is null");
      WriteRecord(*object, depth);
      return;
    }
  }
}

void ByteBuffer::WriteRecord(const core::Object& record, int depth) {
  // The outermost value has depth 0, and each field or array element adds 1, so a record at depth
  // 32 is refused. Bytes already written for the outer levels stay in the buffer.
  if (depth >= kMaxRecordDepth) throw core::ArgumentError("ByteBuffer.WriteValue: records nest too deeply");
  // Needs a record owned by a shared_ptr, otherwise shared_from_this throws; WriteValueAt passes
  // one it holds through AsObject.
  const std::shared_ptr<core::Object> self = std::const_pointer_cast<core::Object>(record.shared_from_this());
  for (const core::FieldInfo* field : RecordFields(record.GetType())) {
    const core::Variant fieldValue = field->get(TargetFor(*field, self));
    const core::TypeInfo* type = field->type;
    if (type && type->IsArray()) {
      std::shared_ptr<core::Object> object = fieldValue.AsObject();
      auto* array = dynamic_cast<core::ArrayBase*>(object.get());
      if (!array) continue;  // an absent array writes nothing
      for (std::size_t i = 0; i < array->Length(); ++i) WriteValueAt(array->GetValue(i), depth + 1);
      continue;
    }
    WriteValueAt(fieldValue, depth + 1);
  }
}

// The template supplies the layout: a record with an Int32 field and a three-element Byte array
// reads 4 + 3 = 7 bytes. Its strings and nested records must already be present, because a null
// field throws.
core::Variant ByteBuffer::ReadValue(const core::Variant& valueTemplate) {
  using K = core::VariantKind;
  switch (valueTemplate.Kind()) {
    case K::Null: throw core::NullReferenceError("ByteBuffer.ReadValue: the template is null");
    case K::Boolean: return ReadBool();
    case K::SByte: return ReadSByte();
    case K::Byte: return ReadByte();
    case K::Int16: return ReadInt16();
    case K::UInt16: return ReadUInt16();
    case K::Int32: return ReadInt32();
    case K::UInt32: return ReadUInt32();
    case K::Int64: return ReadInt64();
    case K::UInt64: return ReadUInt64();
    case K::Single: return ReadFloat();
    case K::Double: return ReadDouble();
    case K::Char: return ReadChar();
    case K::String: return ReadString();
    case K::Enum: return valueTemplate;
    case K::Bytes:
    case K::Object: break;
  }
  std::shared_ptr<core::Object> record = valueTemplate.AsObject();
  if (!record) throw core::NullReferenceError("ByteBuffer.ReadValue: the template is null");
  for (const core::FieldInfo* field : RecordFields(record->GetType())) {
    if (!field->set) continue;  // a read-only field keeps its value
    const core::Variant target = TargetFor(*field, record);
    const core::Variant current = field->get(target);
    const core::TypeInfo* type = field->type;
    if (type && type->IsArray()) {
      std::shared_ptr<core::Object> object = current.AsObject();
      auto* array = dynamic_cast<core::ArrayBase*>(object.get());
      if (!array) continue;  // no declared length: nothing is read for it
      // The length comes from the template's array, since none was written; a different length
      // from the writer's would shift the fields that follow.
      for (std::size_t i = 0; i < array->Length(); ++i) array->SetValue(i, ReadValue(array->GetValue(i)));
      continue;
    }
    if (current.IsNull()) throw core::NullReferenceError("ByteBuffer.ReadValue: field " + field->name + " is null");
    field->set(target, ReadValue(current));
  }
  // The same object that was passed in, now filled, not a copy.
  return valueTemplate;
}

}  // namespace moon::net
