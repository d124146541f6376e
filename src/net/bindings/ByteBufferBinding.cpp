// ByteBuffer as scripts see it. Numbers written as 8, 16 or 32 bits are
// truncated toward zero and wrapped to int32; bytes may be given as a Lua
// string or a byte-array object; Write takes a string as text and any other
// value by its kind (a Lua number is a double, so 8 bytes).
#include "net/bindings/NetBindings.h"

#include "ScriptArgs.h"
#include "bindings/Binding.h"
#include "net/ByteBuffer.h"

namespace moon::net {
namespace {

std::shared_ptr<ByteBuffer> NewBuffer() { return std::make_shared<ByteBuffer>(); }

// Stands behind the script's Compact when a count is given; without one, ByteBuffer::Compact runs
// instead.
void Skip(ByteBuffer& self, double count) { self.Skip(TruncateToInt32(count)); }

// The argument is held by value, so its array lives through the call although only a raw pointer
// is passed on.
void WriteBytes(ByteBuffer& self, BytesArg bytes) { self.WriteBytes(bytes.bytes.get()); }
void WriteRange(ByteBuffer& self, BytesArg bytes, double offset, double count) {
  self.WriteRange(bytes.bytes.get(), TruncateToInt32(offset), TruncateToInt32(count));
}

void Write(ByteBuffer& self, core::Variant value) {
  // Strings are picked out first so that they take the text path; every other kind goes to
  // WriteValue, which gets the variant unchanged.
  if (const std::string* text = value.TryGet<std::string>()) self.WriteString(*text);
  else self.WriteValue(value);
}

// The fraction is dropped before the write: 3.9 is passed on as 3 and -2.7 as -2. The 16 and 32
// bit forms convert in the same way and differ only in the method they call.
void WriteNumber8(ByteBuffer& self, double value) { self.WriteNumber8(TruncateToInt32(value)); }
void WriteNumber16(ByteBuffer& self, double value) { self.WriteNumber16(TruncateToInt32(value)); }
void WriteNumber32(ByteBuffer& self, double value) { self.WriteNumber32(TruncateToInt32(value)); }

// The readers up to 32 bits return double, the Lua number type, which holds each of their values
// exactly, even 4294967295. The 64-bit integers would not all fit, so their methods are bound
// directly, without such a wrapper.
double ReadByte(ByteBuffer& self) { return self.ReadByte(); }
double ReadSByte(ByteBuffer& self) { return self.ReadSByte(); }
// The cast gives the script the character's numeric code, not a piece of text.
double ReadChar(ByteBuffer& self) { return static_cast<double>(self.ReadChar()); }
double ReadUInt16(ByteBuffer& self) { return self.ReadUInt16(); }
double ReadInt16(ByteBuffer& self) { return self.ReadInt16(); }
double ReadUInt32(ByteBuffer& self) { return self.ReadUInt32(); }
// Widening keeps the float's own value, so a stored 0.1 reads back as about 0.100000001 and does
// not equal the script's 0.1.
double ReadFloat(ByteBuffer& self) { return self.ReadFloat(); }

// Only the low eight bits of the mask count: 300 becomes 44, and -1 becomes 255.
void XorAll(ByteBuffer& self, double mask) { self.XorAll(static_cast<std::uint8_t>(TruncateToInt32(mask))); }
void XorTail(ByteBuffer& self, double mask, double count) {
  self.XorTail(static_cast<std::uint8_t>(TruncateToInt32(mask)), TruncateToInt32(count));
}

// The shared pointer parameter keeps the source alive for the length of the call, while CopyFrom
// itself gets a plain pointer.
void CopyFrom(ByteBuffer& self, std::shared_ptr<ByteBuffer> source, double count) {
  self.CopyFrom(source.get(), TruncateToInt32(count));
}

std::shared_ptr<core::ByteArray> Storage(ByteBuffer& self) { return self.Storage(); }

}  // namespace

// The quoted names are what scripts call, so renaming one breaks them. Compact, WriteBytes and Xor
// each carry two functions with different parameter lists; a new overload has to differ in the
// same way.
void BindByteBuffer(lua::Registrar& registrar) {
  bindings::ClassBinder<ByteBuffer>(registrar)
      .Constructor<&NewBuffer>()
      .Method<&ByteBuffer::Compact, &Skip>("Compact")
      .Method<&ByteBuffer::Clear>("Clear")
      .Method<&WriteBytes, &WriteRange>("WriteBytes")
      .Method<&Write>("Write")
      .Method<&WriteNumber8>("WriteNumber8")
      .Method<&WriteNumber16>("WriteNumber16")
      .Method<&WriteNumber32>("WriteNumber32")
      .Method<&ByteBuffer::WriteNumber64>("WriteNumber64")
      .Method<&ReadByte>("ReadByte")
      .Method<&ReadSByte>("ReadSByte")
      .Method<&ByteBuffer::ReadBool>("ReadBool")
      .Method<&ReadChar>("ReadChar")
      .Method<&ReadUInt16>("ReadUInt16")
      .Method<&ReadInt16>("ReadInt16")
      .Method<&ReadUInt32>("ReadUInt32")
      .Method<&ByteBuffer::ReadInt32>("ReadInt32")
      .Method<&ReadFloat>("ReadFloat")
      .Method<&ByteBuffer::ReadUInt64>("ReadUInt64")
      .Method<&ByteBuffer::ReadInt64>("ReadInt64")
      .Method<&ByteBuffer::ReadDouble>("ReadDouble")
      .Method<&ByteBuffer::ReadString>("ReadString")
      .Method<&ByteBuffer::ReadBytes>("ReadBytes")
      .Method<&Storage>("Storage")
      .Method<&XorAll, &XorTail>("Xor")
      .Method<&CopyFrom>("CopyFrom")
      .StaticProperty<&ByteBuffer::Shared, &ByteBuffer::SetShared>("Shared")
      .Property<&ByteBuffer::ReadPosition>("ReadPosition")
      .Property<&ByteBuffer::Available>("Available");
}

}  // namespace moon::net
