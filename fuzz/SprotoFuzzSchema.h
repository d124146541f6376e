// The schema the sproto fuzz targets decode against, and the Lua helpers
// they share with the seed generator.
#pragma once

#include <string>

#include "SprotoSchemaBuilder.h"

namespace moon::fuzz {

// Every field kind, nesting, keyed arrays by integer and by string, tags
// both consecutive (direct lookup) and sparse (binary search).
inline std::string FuzzSchema() {
  namespace sp = moon::test::sproto;
  return sp::BuildSchema(
      {
          {"AllKinds",
           {{"i", 0, "integer"},
            {"b", 1, "boolean"},
            {"s", 2, "string"},
            {"r", 3, "Inner"},
            {"ia", 4, "integer", true},
            {"ba", 5, "boolean", true},
            {"sa", 6, "string", true},
            {"ra", 7, "Inner", true},
            {"ka", 8, "Inner", true, 0},
            {"big", 10, "integer"},
            {"kb", 12, "Named", true, 1}}},
          {"Inner", {{"id", 0, "integer"}, {"name", 1, "string"}, {"child", 2, "Inner"}}},
          {"Named", {{"value", 0, "integer"}, {"name", 1, "string"}, {"list", 5, "AllKinds", true}}},
      },
      {{"call", 1, "AllKinds", "Inner"}});
}

// Lua side: decode, and for every message that decodes, encode the table
// again and check that it decodes to the same table.
inline constexpr const char* kFuzzLua = R"lua(
  local core = require 'sproto.core'
  -- Integers beyond 2^63 in magnitude do not survive a trip through a
  -- double (as values or as keys); everything else must.
  local function huge(x) return type(x) == 'number' and math.abs(x) >= 2^63 end
  local function same(a, b)
    if type(a) ~= type(b) then return huge(a) or huge(b) end
    if type(a) == 'number' then return a == b or huge(a) end
    if type(a) ~= 'table' then return a == b end
    for k, v in pairs(a) do
      if type(k) == 'table' then return true end  -- keys by identity: not comparable
      if not huge(k) and not same(v, b[k]) then return false end
    end
    for k in pairs(b) do
      if a[k] == nil and not huge(k) then return false end
    end
    return true
  end

  local function roundtrip(T, t)
    local bytes = core.encode(T, t)
    local back = core.decode(T, bytes)
    if core.unpack(core.pack(bytes)):sub(1, #bytes) ~= bytes then error('pack round trip') end
    return back
  end

  -- strict: the schema has unique field names and plain keys, so the
  -- decoded table must encode again and decode to the same table. Other
  -- schemas may legitimately refuse their own tables (two fields of one
  -- name and different types), so there only crashes count.
  function fuzz_decode(T, msg, strict)
    local ok, t = pcall(core.decode, T, msg)
    if not ok then return end
    core.default(T)
    if not strict then
      pcall(roundtrip, T, t)
      return
    end
    local encoded, back = pcall(roundtrip, T, t)
    if not encoded then error('a decoded table does not encode again: ' .. tostring(back)) end
    if not same(t, back) then error('decoded table changed after a round trip') end
  end

  function fuzz_schema(schema, names, msg)
    local S = core.newproto(schema)
    if not S then return false end
    for _, name in ipairs(names) do
      fuzz_decode(core.querytype(S, name), msg, false)
    end
    core.deleteproto(S)
    return true
  end

  -- Used by the seed generator.
  function encode_sample(T, t) return core.encode(T, t) end
)lua";

}  // namespace moon::fuzz
