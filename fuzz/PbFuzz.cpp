// Outside bytes through "pb" decoding (a proto3 message with every kind of
// field, and a proto2 one with required and closed-enum fields) and through
// the "protobuf.c" reads. The first byte picks the path; every failure must
// be a Lua error, never a crash, a leak or a huge allocation.
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <string>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <lua.hpp>

#include "lua/native/Bridge.h"
#include "PbSample.h"

namespace {

constexpr const char* kHarness = R"(
  local pb, wire = ...
  local types = {'moon.pbtest.Sample', 'moon.pbtest.legacy.Legacy', 'moon.pbtest.Node'}
  local reads = {'read_varint', 'read_zigzag', 'read_fixed32', 'read_fixed64', 'read_bytes'}
  function run(mode, bytes)
    if mode < 3 then
      local ok, t = pcall(pb.decode, types[mode + 1], bytes)
      -- What decodes must encode again.
      if ok then return true, pb.encode(types[mode + 1], t) end
      return false, t
    end
    local b = wire.buffer(bytes)
    local i = mode
    while not b:eof() do
      i = i + 1
      if not pcall(b[reads[i % #reads + 1]], b) then return end
    end
  end
)";

// Lua holds one NaN, so payloads of NaNs cannot survive; compare them as one.
void CanonicalNans(google::protobuf::Message& message) {
  using google::protobuf::FieldDescriptor;
  const google::protobuf::Reflection* r = message.GetReflection();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<const FieldDescriptor*> fields;
  r->ListFields(message, &fields);
  for (const FieldDescriptor* f : fields) {
    const int n = f->is_repeated() ? r->FieldSize(message, f) : 1;
    for (int i = 0; i < n; ++i) {
      switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_DOUBLE:
          if (f->is_repeated() ? std::isnan(r->GetRepeatedDouble(message, f, i)) : std::isnan(r->GetDouble(message, f)))
            f->is_repeated() ? r->SetRepeatedDouble(&message, f, i, nan) : r->SetDouble(&message, f, nan);
          break;
        case FieldDescriptor::CPPTYPE_FLOAT:
          if (f->is_repeated() ? std::isnan(r->GetRepeatedFloat(message, f, i)) : std::isnan(r->GetFloat(message, f)))
            f->is_repeated() ? r->SetRepeatedFloat(&message, f, i, static_cast<float>(nan))
                             : r->SetFloat(&message, f, static_cast<float>(nan));
          break;
        case FieldDescriptor::CPPTYPE_MESSAGE:
          CanonicalNans(f->is_repeated() ? *r->MutableRepeatedMessage(&message, f, i) : *r->MutableMessage(&message, f));
          break;
        default: break;
      }
    }
  }
}

std::string Deterministic(google::protobuf::Message& message) {
  CanonicalNans(message);
  std::string out;
  google::protobuf::io::StringOutputStream stream(&out);
  google::protobuf::io::CodedOutputStream coded(&stream);
  coded.SetSerializationDeterministic(true);
  message.SerializeToCodedStream(&coded);
  coded.Trim();
  return out;
}

// A fresh state per input: LeakSanitizer cannot see into LuaJIT's own
// memory, so what a long-lived state holds would read as leaked.
lua_State* Setup() {
  lua_State* L = luaL_newstate();
  luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
  bridge_open_runtime(L);
  if (luaL_loadstring(L, kHarness) != 0) std::abort();
  moon::test::pb::PushLoadedPb(L);
  lua_pushcfunction(L, luaopen_protobuf_c);
  lua_call(L, 0, 1);
  if (lua_pcall(L, 2, 0, 0) != 0) std::abort();
  return L;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  lua_State* L = Setup();
  const int mode = data[0] % 6;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  lua_getglobal(L, "run");
  lua_pushnumber(L, mode);
  lua_pushlstring(L, input.data(), input.size());
  // A failed re-encode of something that decoded is a real fault.
  if (lua_pcall(L, 2, 2, 0) != 0) {
    std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
    std::abort();
  }
  // The sample message must read as the generated class reads it.
  if (mode == 0) {
    moon::pbtest::Sample reference;
    const bool referenceOk = reference.ParseFromString(input);
    const bool ok = lua_toboolean(L, -2) != 0;
    if (ok != referenceOk) {
      std::fprintf(stderr, "pb %s what the generated class %s: %s\n", ok ? "accepts" : "refuses",
                   referenceOk ? "accepts" : "refuses", ok ? "" : lua_tostring(L, -1));
      std::abort();
    }
    if (ok) {
      std::size_t length = 0;
      const char* again = lua_tolstring(L, -1, &length);
      moon::pbtest::Sample ours;
      if (!ours.ParseFromArray(again, static_cast<int>(length))) std::abort();
      reference.DiscardUnknownFields();
      if (Deterministic(ours) != Deterministic(reference)) {
        std::fprintf(stderr, "pb reads the message differently from the generated class\n");
        std::abort();
      }
    }
  }
  lua_close(L);
  return 0;
}
