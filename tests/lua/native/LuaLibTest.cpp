// The runtime's base script in a plain LuaJIT state: value-type math and
// text, equality tolerances, type codes, the New/Get pairs the native side
// calls, and the per-frame functions with their listener lists.
#include <gtest/gtest.h>

#include <lua.hpp>
#include <luajit.h>

#include <string>

namespace {

// Helpers shared by the chunks below. check{...} runs a table of cases
// { label, function, expected [, eps = ...] } or { label, function,
// raises = "text" } and raises one error listing every failed case.
// Value types compare by the numbers their own Get returns, within eps, so
// these checks do not lean on the __eq under test.
constexpr const char* kPrelude = R"lua(
function pack(...) return { n = select("#", ...), ... } end

local function isValue(v)
  local mt = type(v) == "table" and getmetatable(v) or nil
  return mt ~= nil and type(rawget(mt, "Get")) == "function", mt
end

function same(a, b, eps)
  if type(a) == "number" and type(b) == "number" then
    if a ~= a or b ~= b then return a ~= a and b ~= b end
    return a == b or math.abs(a - b) <= eps
  end
  if type(a) ~= "table" or type(b) ~= "table" then return a == b end
  local ma, mb = getmetatable(a), getmetatable(b)
  if ma ~= mb then return false end
  if ma ~= nil then
    if type(rawget(ma, "Get")) ~= "function" then return rawequal(a, b) end
    return same(pack(ma.Get(a)), pack(mb.Get(b)), eps)
  end
  for k, v in pairs(a) do if not same(v, b[k], eps) then return false end end
  for k in pairs(b) do if a[k] == nil then return false end end
  return true
end

function show(v)
  local value, mt = isValue(v)
  if value then
    local p, parts = pack(mt.Get(v)), {}
    for i = 1, p.n do parts[i] = string.format("%.9g", p[i]) end
    return tostring(rawget(mt, ".name")) .. "(" .. table.concat(parts, ", ") .. ")"
  end
  if type(v) == "table" and getmetatable(v) == nil then
    local parts = {}
    for k, x in pairs(v) do parts[#parts + 1] = tostring(k) .. "=" .. show(x) end
    table.sort(parts)
    return "{" .. table.concat(parts, ", ") .. "}"
  end
  if type(v) == "string" then return string.format("%q", v) end
  return tostring(v)
end

function check(cases)
  local failures = {}
  for _, c in ipairs(cases) do
    local label = c[1]
    local ok, got = pcall(c[2])
    local failure
    if c.raises then
      if ok then
        failure = "did not raise, gave " .. show(got)
      elseif not string.find(tostring(got), c.raises, 1, true) then
        failure = "raised " .. tostring(got) .. ", want a message with " .. c.raises
      end
    elseif not ok then
      failure = "raised " .. tostring(got)
    elseif not same(got, c[3], c.eps or 1e-6) then
      failure = "got " .. show(got) .. ", want " .. show(c[3])
    end
    if failure then failures[#failures + 1] = label .. ": " .. failure end
  end
  if #failures > 0 then
    error(#failures .. " case(s) failed:\n" .. table.concat(failures, "\n"), 0)
  end
end

function expect(label, got, want)
  if not same(got, want, 1e-9) then
    error(label .. ": got " .. show(got) .. ", want " .. show(want), 2)
  end
end
)lua";

class LuaLibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    luaL_openlibs(L);
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    lua_getglobal(L, "package");
    lua_pushstring(L, MOON_LUALIB_DIR "/?.lua");
    lua_setfield(L, -2, "path");
    lua_pop(L, 1);
    ASSERT_EQ(Call(luaL_loadfile(L, MOON_LUALIB_DIR "/base.lua")), "");
    ASSERT_EQ(Run(kPrelude), "");
  }

  void TearDown() override {
    if (L) lua_close(L);
  }

  // Runs a chunk under a traceback handler; "" on success, else the message.
  std::string Run(const std::string& chunk) {
    return Call(luaL_loadbuffer(L, chunk.data(), chunk.size(), "=case"));
  }

  std::string Call(int loadStatus) {
    const int top = lua_gettop(L);
    std::string error;
    if (loadStatus != 0) {
      error = lua_tostring(L, -1);
    } else {
      lua_getglobal(L, "debug");
      lua_getfield(L, -1, "traceback");
      lua_remove(L, -2);
      lua_insert(L, -2);
      if (lua_pcall(L, 0, 0, -2) != 0) {
        const char* message = lua_tostring(L, -1);
        error = message ? message : "(error value is not a string)";
      }
    }
    lua_settop(L, top);
    return error;
  }

  lua_State* L = nullptr;
};

#define EXPECT_LUA(chunk) EXPECT_EQ(Run(chunk), "")

TEST_F(LuaLibTest, DefinesEverythingTheHostCaches) {
  EXPECT_LUA(R"lua(
    expect("GetLuaValueType", type(GetLuaValueType), "function")
    for _, name in ipairs { "Vector3", "Vector2", "Vector4", "Color", "Quaternion", "LayerMask" } do
      local t = rawget(_G, name)
      expect(name, type(t), "table")
      expect(name .. ".New", type(rawget(t, "New")), "function")
      expect(name .. ".Get", type(rawget(t, "Get")), "function")
    end
    for _, name in ipairs { "Update", "LateUpdate", "FixedUpdate" } do
      expect(name, type(rawget(_G, name)), "function")
    end
    for _, name in ipairs { "UpdateEvent", "LateUpdateEvent", "FixedUpdateEvent" } do
      local e = rawget(_G, name)
      expect(name .. ".Add", type(e.Add), "function")
      expect(name .. ".Remove", type(e.Remove), "function")
    end
  )lua");
}

TEST_F(LuaLibTest, Vector3Math) {
  EXPECT_LUA(R"lua(
    local V = Vector3
    check {
      { "Cross right x up", function() return V.Cross(V.right, V.up) end, V(0, 0, 1) },
      { "Cross up x forward", function() return V.Cross(V.up, V.forward) end, V(1, 0, 0) },
      { "Cross general", function() return V.Cross(V(1, 2, 3), V(4, 5, 6)) end, V(-3, 6, -3) },
      { "Dot", function() return V.Dot(V(1, 2, 3), V(4, 5, 6)) end, 32 },
      { "Dot as a method", function() return V(1, 2, 3):Dot(V(1, 0, 0)) end, 1 },
      { "Angle up right", function() return V.Angle(V.up, V.right) end, 90, eps = 1e-9 },
      { "Angle 45", function() return V.Angle(V(1, 0, 0), V(1, 1, 0)) end, 45, eps = 1e-9 },
      { "Angle opposite", function() return V.Angle(V(1, 0, 0), V(-2, 0, 0)) end, 180, eps = 1e-9 },
      { "Angle same", function() return V.Angle(V(1, 1, 0), V(1, 1, 0)) end, 0, eps = 1e-5 },
      { "Angle with zero", function() return V.Angle(V.zero, V.right) end, 0 },
      { "magnitude", function() return V(3, 4, 0).magnitude end, 5 },
      { "sqrMagnitude", function() return V(3, 4, 0).sqrMagnitude end, 25 },
      { "Magnitude", function() return V.Magnitude(V(1, 2, 2)) end, 3 },
      { "SqrMagnitude", function() return V.SqrMagnitude(V(1, 2, 2)) end, 9 },
      { "Distance", function() return V.Distance(V(1, 1, 1), V(4, 5, 1)) end, 5 },
      { "Normalize", function() return V.Normalize(V(3, 4, 0)) end, V(0.6, 0.8, 0) },
      { "normalized", function() return V(0, 0, 5).normalized end, V(0, 0, 1) },
      { "Normalize zero", function() return V.Normalize(V.zero) end, V(0, 0, 0) },
      { "Normalize below 1e-5", function() return V(1e-6, 0, 0).normalized end, V(0, 0, 0) },
      { "Normalize keeps its argument", function() local v = V(3, 4, 0); v:Normalize(); return v end, V(3, 4, 0) },
      { "Lerp", function() return V.Lerp(V.zero, V(10, 20, 30), 0.25) end, V(2.5, 5, 7.5) },
      { "Lerp clamps above", function() return V.Lerp(V.zero, V(10, 20, 30), 2) end, V(10, 20, 30) },
      { "Lerp clamps below", function() return V.Lerp(V(1, 1, 1), V(10, 20, 30), -1) end, V(1, 1, 1) },
      { "ClampMagnitude shortens", function() return V.ClampMagnitude(V(3, 4, 0), 2.5) end, V(1.5, 2, 0) },
      { "ClampMagnitude keeps short", function() return V.ClampMagnitude(V(1, 0, 0), 2) end, V(1, 0, 0) },
      { "Scale", function() return V.Scale(V(1, 2, 3), V(2, 3, 4)) end, V(2, 6, 12) },
      { "Min", function() return V.Min(V(1, 5, 3), V(4, 2, 6)) end, V(1, 2, 3) },
      { "Max", function() return V.Max(V(1, 5, 3), V(4, 2, 6)) end, V(4, 5, 6) },
      { "add", function() return V(1, 2, 3) + V(4, 5, 6) end, V(5, 7, 9) },
      { "sub", function() return V(1, 2, 3) - V(4, 5, 6) end, V(-3, -3, -3) },
      { "mul right", function() return V(1, 2, 3) * 2 end, V(2, 4, 6) },
      { "mul left", function() return 2 * V(1, 2, 3) end, V(2, 4, 6) },
      { "div", function() return V(2, 4, 6) / 2 end, V(1, 2, 3) },
      { "unm", function() return -V(1, 2, 3) end, V(-1, -2, -3) },
      { "operators keep operands", function() local a = V(1, 2, 3); local _ = a + a * 2 - -a; return a end, V(1, 2, 3) },
      { "zero", function() return V.zero end, V(0, 0, 0) },
      { "one", function() return V.one end, V(1, 1, 1) },
      { "up down", function() return pack(V.up, V.down) end, pack(V(0, 1, 0), V(0, -1, 0)) },
      { "right left", function() return pack(V.right, V.left) end, pack(V(1, 0, 0), V(-1, 0, 0)) },
      { "forward back", function() return pack(V.forward, V.back) end, pack(V(0, 0, 1), V(0, 0, -1)) },
      { "constants are fresh", function() local z = V.zero; z.x = 5; return V.zero end, V(0, 0, 0) },
      { "call fills missing with 0", function() return V(1, 2) end, V.New(1, 2, 0) },
      { "New of nothing", function() return V.New() end, V(0, 0, 0) },
      { "unknown member", function() return V(1, 2, 3).foo end, nil },
      { "New rejects a string", function() return V.New("1", 2, 3) end,
        raises = "Vector3.New: numbers expected, got (string, number, number)" },
      { "mul by a vector", function() return V(1, 2, 3) * V(1, 2, 3) end,
        raises = "Vector3 can only be multiplied by a number" },
      { "div by a vector", function() return V(1, 2, 3) / V(1, 1, 1) end,
        raises = "Vector3 can only be divided by a number" },
    }
  )lua");
}

TEST_F(LuaLibTest, QuaternionMath) {
  EXPECT_LUA(R"lua(
    local V, Q = Vector3, Quaternion
    local h = math.sqrt(0.5)
    local function negated(q) return Q(-q.x, -q.y, -q.z, -q.w) end
    check {
      { "Euler(0,90,0) * forward", function() return Q.Euler(0, 90, 0) * V.forward end, V.right },
      { "Euler(0,90,0)", function() return Q.Euler(0, 90, 0) end, Q(0, h, 0, h) },
      { "Euler(90,0,0) * forward", function() return Q.Euler(90, 0, 0) * V.forward end, V.down },
      { "Euler(0,0,90) * right", function() return Q.Euler(0, 0, 90) * V.right end, V.up },
      { "Euler turns x before y", function() return Q.Euler(90, 90, 0) * V.forward end, V.down },
      { "Euler turns z before x", function() return Q.Euler(90, 0, 90) * V.right end, V.forward },
      { "Euler of a vector", function() return Q.Euler(V(10, 20, 30)) end, Q.Euler(10, 20, 30) },
      { "AngleAxis", function() return Q.AngleAxis(90, V.up) end, Q(0, h, 0, h) },
      { "AngleAxis long axis", function() return Q.AngleAxis(90, V(0, 3, 0)) end, Q(0, h, 0, h) },
      { "AngleAxis zero axis", function() return Q.AngleAxis(90, V.zero) end, Q(0, 0, 0, 1) },
      { "compose", function() return Q.Euler(0, 90, 0) * Q.Euler(0, 90, 0) end, Q(0, 1, 0, 0) },
      { "compose applies the right first",
        function() return Q.Euler(90, 0, 0) * Q.Euler(0, 90, 0) * V.forward end, V.right },
      { "Inverse undoes", function() local q = Q.Euler(30, 40, 50); return Q.Inverse(q) * (q * V(1, 2, 3)) end, V(1, 2, 3) },
      { "q * Inverse(q)", function() local q = Q.Euler(30, 40, 50); return q * Q.Inverse(q) end, Q(0, 0, 0, 1) },
      { "Inverse of a long one", function() return Q.Inverse(Q(0, 0, 0, 2)) end, Q(0, 0, 0, 0.5) },
      { "Slerp halfway", function() return Q.Slerp(Q.identity, Q.Euler(0, 90, 0), 0.5) end, Q.Euler(0, 45, 0) },
      { "Slerp quarter", function() return Q.Slerp(Q.identity, Q.Euler(0, 90, 0), 0.25) end, Q.Euler(0, 22.5, 0) },
      { "Slerp clamps", function() return Q.Slerp(Q.identity, Q.Euler(0, 90, 0), 2) end, Q.Euler(0, 90, 0) },
      { "Slerp shorter arc",
        function() return Q.Slerp(Q.identity, negated(Q.Euler(0, 90, 0)), 0.5) * V.forward end,
        Q.Euler(0, 45, 0) * V.forward },
      { "Slerp of one rotation", function() local q = Q.Euler(5, 6, 7); return Q.Slerp(q, q, 0.3) end, Q.Euler(5, 6, 7) },
      { "Lerp halfway", function() return Q.Lerp(Q.identity, Q.Euler(0, 90, 0), 0.5) end, Q.Euler(0, 45, 0) },
      { "Lerp shorter arc",
        function() return Q.Lerp(Q.identity, negated(Q.Euler(0, 90, 0)), 0.5) * V.forward end,
        Q.Euler(0, 45, 0) * V.forward },
      { "LookRotation right", function() return Q.LookRotation(V.right) end, Q.Euler(0, 90, 0) },
      { "LookRotation long", function() return Q.LookRotation(V(5, 0, 0)) end, Q.Euler(0, 90, 0) },
      { "LookRotation forward", function() return Q.LookRotation(V.forward) end, Q(0, 0, 0, 1) },
      { "LookRotation back", function() return Q.LookRotation(V.back) end, Q(0, 1, 0, 0) },
      { "LookRotation tilted", function() return Q.LookRotation(V(0, 1, 1)) * V.forward end, V(0, h, h) },
      { "LookRotation keeps up up", function() return Q.LookRotation(V(1, 0, 1)) * V.up end, V.up },
      { "LookRotation with up: forward", function() return Q.LookRotation(V.forward, V.right) * V.forward end, V.forward },
      { "LookRotation with up: up", function() return Q.LookRotation(V.forward, V.right) * V.up end, V.right },
      { "LookRotation along up", function() return Q.LookRotation(V.up) * V.forward end, V.up },
      { "LookRotation zero", function() return Q.LookRotation(V.zero) end, Q(0, 0, 0, 1) },
      { "Dot", function() return Q.Dot(Q.identity, Q.Euler(0, 90, 0)) end, h },
      { "Angle", function() return Q.Angle(Q.identity, Q.Euler(0, 90, 0)) end, 90, eps = 1e-4 },
      { "Angle ignores the sign", function() return Q.Angle(Q.identity, Q(0, 0, 0, -1)) end, 0 },
      { "eulerAngles", function() return Q.Euler(10, 20, 30).eulerAngles end, V(10, 20, 30), eps = 1e-4 },
      { "eulerAngles wraps", function() return Q.Euler(-10, -20, -30).eulerAngles end, V(350, 340, 330), eps = 1e-4 },
      { "eulerAngles of identity", function() return Q.identity.eulerAngles end, V(0, 0, 0) },
      { "eulerAngles at x = 90",
        function() local q = Q.Euler(90, 30, 20); return Q.Euler(q.eulerAngles) * V(1, 2, 3) end,
        Q.Euler(90, 30, 20) * V(1, 2, 3), eps = 1e-5 },
      { "eulerAngles at x = -90",
        function() local q = Q.Euler(-90, 10, 70); return Q.Euler(q.eulerAngles) * V(1, 2, 3) end,
        Q.Euler(-90, 10, 70) * V(1, 2, 3), eps = 1e-5 },
      { "identity", function() return Q.identity end, Q(0, 0, 0, 1) },
      { "identity is fresh", function() local q = Q.identity; q.w = 5; return Q.identity end, Q(0, 0, 0, 1) },
      { "New of nothing", function() return Q.New() end, Q(0, 0, 0, 0) },
      { "mul by a number", function() return Q.identity * 2 end,
        raises = "Quaternion can only be multiplied by a Quaternion or a Vector3" },
      { "Vector3 * Quaternion", function() return V.forward * Q.identity end,
        raises = "Vector3 can only be multiplied by a number" },
    }
  )lua");
}

TEST_F(LuaLibTest, Vector2AndVector4Math) {
  EXPECT_LUA(R"lua(
    local V2, V4 = Vector2, Vector4
    check {
      { "V2 Angle", function() return V2.Angle(V2(1, 0), V2(0, 5)) end, 90, eps = 1e-9 },
      { "V2 Angle with zero", function() return V2.Angle(V2.zero, V2(0, 5)) end, 0 },
      { "V2 Normalize", function() return V2(3, 4).normalized end, V2(0.6, 0.8) },
      { "V2 Normalize zero", function() return V2.Normalize(V2.zero) end, V2(0, 0) },
      { "V2 Dot", function() return V2.Dot(V2(1, 2), V2(3, 4)) end, 11 },
      { "V2 Distance", function() return V2.Distance(V2(1, 1), V2(4, 5)) end, 5 },
      { "V2 magnitude", function() return V2(3, 4).magnitude end, 5 },
      { "V2 Lerp", function() return V2.Lerp(V2(0, 0), V2(2, 4), 0.5) end, V2(1, 2) },
      { "V2 Lerp clamps", function() return V2.Lerp(V2(0, 0), V2(2, 4), 3) end, V2(2, 4) },
      { "V2 ClampMagnitude", function() return V2.ClampMagnitude(V2(3, 4), 1) end, V2(0.6, 0.8) },
      { "V2 Scale Min Max", function() return pack(V2.Scale(V2(1, 2), V2(3, 4)), V2.Min(V2(1, 4), V2(2, 3)), V2.Max(V2(1, 4), V2(2, 3))) end,
        pack(V2(3, 8), V2(1, 3), V2(2, 4)) },
      { "V2 ops", function() return pack(V2(1, 2) + V2(3, 4), V2(1, 2) - V2(3, 4), V2(1, 2) * 3, 3 * V2(1, 2), V2(2, 4) / 2, -V2(1, 2)) end,
        pack(V2(4, 6), V2(-2, -2), V2(3, 6), V2(3, 6), V2(1, 2), V2(-1, -2)) },
      { "V2 constants", function() return pack(V2.zero, V2.one, V2.up, V2.down, V2.left, V2.right) end,
        pack(V2(0, 0), V2(1, 1), V2(0, 1), V2(0, -1), V2(-1, 0), V2(1, 0)) },
      { "V2 mul by a vector", function() return V2(1, 2) * V2(1, 2) end, raises = "Vector2 can only be multiplied by a number" },
      { "V4 Dot", function() return V4.Dot(V4(1, 2, 3, 4), V4(5, 6, 7, 8)) end, 70 },
      { "V4 magnitude", function() return V4.one.magnitude end, 2 },
      { "V4 Normalize", function() return V4(0, 0, 0, 2).normalized end, V4(0, 0, 0, 1) },
      { "V4 Normalize zero", function() return V4.Normalize(V4.zero) end, V4(0, 0, 0, 0) },
      { "V4 Distance", function() return V4.Distance(V4(1, 1, 1, 1), V4.zero) end, 2 },
      { "V4 Lerp", function() return V4.Lerp(V4.zero, V4(2, 4, 6, 8), 0.5) end, V4(1, 2, 3, 4) },
      { "V4 Scale Min Max", function() return pack(V4.Scale(V4(1, 2, 3, 4), V4(2, 2, 2, 2)), V4.Min(V4(1, 5, 2, 8), V4(3, 4, 6, 7)), V4.Max(V4(1, 5, 2, 8), V4(3, 4, 6, 7))) end,
        pack(V4(2, 4, 6, 8), V4(1, 4, 2, 7), V4(3, 5, 6, 8)) },
      { "V4 ops", function() return pack(V4(1, 2, 3, 4) + V4.one, V4(1, 2, 3, 4) - V4.one, 2 * V4(1, 2, 3, 4), V4(2, 4, 6, 8) / 2, -V4.one) end,
        pack(V4(2, 3, 4, 5), V4(0, 1, 2, 3), V4(2, 4, 6, 8), V4(1, 2, 3, 4), V4(-1, -1, -1, -1)) },
    }
  )lua");
}

TEST_F(LuaLibTest, ColorMath) {
  EXPECT_LUA(R"lua(
    local C = Color
    check {
      { "alpha defaults to 1", function() return C(1, 0, 0) end, C.New(1, 0, 0, 1) },
      { "New of nothing", function() return pack(C.Get(C.New())) end, pack(0, 0, 0, 1) },
      { "Lerp", function() return C.Lerp(C.black, C.white, 0.5) end, C(0.5, 0.5, 0.5, 1) },
      { "Lerp clamps", function() return C.Lerp(C.black, C.white, 4) end, C(1, 1, 1, 1) },
      { "named primaries", function() return pack(C.red, C.green, C.blue) end, pack(C(1, 0, 0, 1), C(0, 1, 0, 1), C(0, 0, 1, 1)) },
      { "named greys", function() return pack(C.white, C.black, C.gray, C.grey, C.clear) end,
        pack(C(1, 1, 1, 1), C(0, 0, 0, 1), C(0.5, 0.5, 0.5, 1), C(0.5, 0.5, 0.5, 1), C(0, 0, 0, 0)) },
      { "named mixes", function() return pack(C.yellow, C.cyan, C.magenta) end,
        pack(C(1, 0.921568632, 0.0156862754, 1), C(0, 1, 1, 1), C(1, 0, 1, 1)) },
      { "add", function() return C.red + C.blue end, C(1, 0, 1, 2) },
      { "sub", function() return C.white - C.red end, C(0, 1, 1, 0) },
      { "mul", function() return pack(C(1, 0.5, 0.25, 1) * 2, 2 * C(1, 0.5, 0.25, 1)) end, pack(C(2, 1, 0.5, 2), C(2, 1, 0.5, 2)) },
      { "mul by a colour", function() return C(1, 0.5, 0.25, 1) * C(0.5, 0.5, 0.5, 0.5) end, C(0.5, 0.25, 0.125, 0.5) },
      { "div", function() return C(1, 0.5, 0.25, 1) / 2 end, C(0.5, 0.25, 0.125, 0.5) },
      { "grayscale", function() return pack(C.white.grayscale, C.red.grayscale) end, pack(1, 0.299) },
      { "named colours are fresh", function() local r = C.red; r.g = 1; return C.red end, C(1, 0, 0, 1) },
      { "mul by a vector", function() return C.red * Vector4.one end, raises = "Color can only be multiplied by a number or a Color" },
    }
  )lua");
}

TEST_F(LuaLibTest, TextLikeTheEngine) {
  EXPECT_LUA(R"lua(
    local V, Q, C = Vector3, Quaternion, Color
    check {
      { "Vector3", function() return tostring(V(1, 2, 3)) end, "(1.0, 2.0, 3.0)" },
      { "halves round away from zero", function() return tostring(V(0.25, -0.25, 0.05)) end, "(0.3, -0.3, 0.1)" },
      { "single-precision input", function() return tostring(V(1.0499999523162842, 2.3499999046325684, 0)) end, "(1.1, 2.4, 0.0)" },
      { "no minus on zero", function() return tostring(V(-0.04, -0, 0)) end, "(0.0, 0.0, 0.0)" },
      { "carry", function() return tostring(V(9.96, -9.96, 0.96)) end, "(10.0, -10.0, 1.0)" },
      { "seven digits", function() return tostring(V(123456.78, 1e20, -0.123)) end, "(123456.8, 100000000000000000000.0, -0.1)" },
      { "not numbers", function() return tostring(V(0 / 0, math.huge, -math.huge)) end, "(NaN, Infinity, -Infinity)" },
      { "Vector2", function() return tostring(Vector2(1.5, -2)) end, "(1.5, -2.0)" },
      { "Vector4", function() return tostring(Vector4(1, 2, 3, 4)) end, "(1.0, 2.0, 3.0, 4.0)" },
      { "Quaternion", function() return tostring(Q.identity) end, "(0.0, 0.0, 0.0, 1.0)" },
      { "Quaternion turned", function() return tostring(Q.Euler(0, 90, 0)) end, "(0.0, 0.7, 0.0, 0.7)" },
      { "Color", function() return tostring(C.red) end, "RGBA(1.000, 0.000, 0.000, 1.000)" },
      { "Color yellow", function() return tostring(C.yellow) end, "RGBA(1.000, 0.922, 0.016, 1.000)" },
      { "Color rounding", function() return tostring(C(0.0625, 0.0005, 0.9995, 0.5)) end, "RGBA(0.063, 0.001, 1.000, 0.500)" },
      { "LayerMask", function() return tostring(LayerMask(5)) end, "LayerMask(5)" },
    }
  )lua");
}

TEST_F(LuaLibTest, EqualityTolerance) {
  EXPECT_LUA(R"lua(
    local V, Q = Vector3, Quaternion
    check {
      { "V3 equal", function() return V(1, 2, 3) == V(1, 2, 3) end, true },
      { "V3 within tolerance", function() return V(1, 2, 3) == V(1 + 1e-6, 2, 3) end, true },
      { "V3 outside tolerance", function() return V(1, 2, 3) == V(1.00002, 2, 3) end, false },
      { "V3 just inside", function() return V.zero == V(0.9999e-5, 0, 0) end, true },
      { "V3 at the bound", function() return V.zero == V(1e-5, 0, 0) end, false },
      { "V3 not equal", function() return V(1, 2, 3) ~= V(2, 2, 3) end, true },
      { "V2 within tolerance", function() return Vector2(1, 2) == Vector2(1, 2 + 1e-6) end, true },
      { "V2 outside tolerance", function() return Vector2(1, 2) == Vector2(1, 2.00002) end, false },
      { "V4 within tolerance", function() return Vector4(1, 2, 3, 4) == Vector4(1, 2, 3, 4 + 1e-6) end, true },
      { "V4 outside tolerance", function() return Vector4(1, 2, 3, 4) == Vector4(1, 2, 3, 4.00002) end, false },
      { "Color within tolerance", function() return Color(1, 0, 0) == Color(1, 0, 0, 1 - 1e-6) end, true },
      { "Color outside tolerance", function() return Color(1, 0, 0) == Color(1, 0, 0, 0.99) end, false },
      { "Q close", function() return Q.identity == Q.Euler(0, 0.1, 0) end, true },
      { "Q apart", function() return Q.identity == Q.Euler(0, 0.2, 0) end, false },
      { "Q other sign", function() return Q.identity == Q(0, 0, 0, -1) end, false },
      { "LayerMask equal", function() return LayerMask(5) == LayerMask(5) end, true },
      { "LayerMask different", function() return LayerMask(5) == LayerMask(6) end, false },
      { "types never equal", function() return V(1, 2, 0) == Vector2(1, 2) end, false },
      { "plain table never equal", function() return V(1, 2, 3) == { x = 1, y = 2, z = 3 } end, false },
    }
  )lua");
}

TEST_F(LuaLibTest, ValueTypeCodes) {
  EXPECT_LUA(R"lua(
    local V, Q = Vector3, Quaternion
    check {
      { "Vector3", function() return GetLuaValueType(V(1, 2, 3)) end, 1 },
      { "Quaternion", function() return GetLuaValueType(Q.identity) end, 2 },
      { "Vector2", function() return GetLuaValueType(Vector2()) end, 3 },
      { "Color", function() return GetLuaValueType(Color.red) end, 4 },
      { "Vector4", function() return GetLuaValueType(Vector4()) end, 5 },
      { "LayerMask", function() return GetLuaValueType(LayerMask(1)) end, 9 },
      { "sum", function() return GetLuaValueType(V(1, 2, 3) + V.one) end, 1 },
      { "rotated vector", function() return GetLuaValueType(Q.identity * V.up) end, 1 },
      { "eulerAngles", function() return GetLuaValueType(Q.identity.eulerAngles) end, 1 },
      { "slerped", function() return GetLuaValueType(Q.Slerp(Q.identity, Q.identity, 0.5)) end, 2 },
      { "lerped colour", function() return GetLuaValueType(Color.Lerp(Color.red, Color.blue, 0.5)) end, 4 },
      { "plain table", function() return GetLuaValueType({}) end, 0 },
      { "table with vector fields", function() return GetLuaValueType({ x = 1, y = 2, z = 3 }) end, 0 },
      { "table of another class", function() return GetLuaValueType(setmetatable({}, {})) end, 0 },
      { "class table itself", function() return GetLuaValueType(Vector3) end, 0 },
      { "number", function() return GetLuaValueType(1) end, 0 },
      { "string", function() return GetLuaValueType("Vector3") end, 0 },
      { "nil", function() return GetLuaValueType(nil) end, 0 },
      { "function", function() return GetLuaValueType(print) end, 0 },
    }
  )lua");
}

TEST_F(LuaLibTest, NewGetRoundTrips) {
  EXPECT_LUA(R"lua(
    check {
      { "Vector3", function() return pack(Vector3.Get(Vector3.New(1.5, -2, 3))) end, pack(1.5, -2, 3) },
      { "Vector2", function() return pack(Vector2.Get(Vector2.New(1.5, -2))) end, pack(1.5, -2) },
      { "Vector4", function() return pack(Vector4.Get(Vector4.New(1, 2, 3, 4))) end, pack(1, 2, 3, 4) },
      { "Quaternion", function() return pack(Quaternion.Get(Quaternion.New(0.1, 0.2, 0.3, 0.4))) end, pack(0.1, 0.2, 0.3, 0.4) },
      { "Color", function() return pack(Color.Get(Color.New(0.1, 0.2, 0.3, 0.4))) end, pack(0.1, 0.2, 0.3, 0.4) },
      { "LayerMask", function() return pack(LayerMask.Get(LayerMask.New(5))) end, pack(5) },
      { "LayerMask every layer", function() return LayerMask.Get(LayerMask.New(0xFFFFFFFF)) end, -1 },
      { "LayerMask top layer", function() return LayerMask.New(2 ^ 31).value end, -2147483648 },
      { "LayerMask Get of a number", function() return LayerMask.Get(7) end, 7 },
      { "Get of a plain table", function() return pack(Vector3.Get({ x = 1, y = 2, z = 3 })) end, pack(1, 2, 3) },
      { "New makes a new table", function() return rawequal(Vector3.New(1, 2, 3), Vector3.New(1, 2, 3)) end, false },
      { "Get of a number", function() return Vector3.Get(5) end, raises = "Vector3.Get: table expected, got number" },
      { "Color.New of a boolean", function() return Color.New(1, true) end, raises = "Color.New: numbers expected" },
      { "LayerMask fraction", function() return LayerMask.New(1.5) end, raises = "LayerMask.New: integer mask expected" },
      { "LayerMask string", function() return LayerMask.New("5") end, raises = "LayerMask.New: integer mask expected, got string" },
    }
  )lua");
}

TEST_F(LuaLibTest, FrameFunctionsCallTheirListeners) {
  EXPECT_LUA(R"lua(
    local log = {}
    local function recorder(tag) return function(...) log[#log + 1] = pack(tag, ...) end end
    local a, b, late, fixed = recorder("a"), recorder("b"), recorder("late"), recorder("fixed")
    local target = {}
    local function method(self, dt, udt) log[#log + 1] = pack(self == target, dt, udt) end

    Update(0.1, 0.2)
    expect("no listeners", #log, 0)

    UpdateEvent:Add(a)
    UpdateEvent.Add(UpdateEvent, b, nil) -- the looper's form of the call
    UpdateEvent:Add(method, target)
    LateUpdateEvent:Add(late)
    FixedUpdateEvent:Add(fixed)
    Update(0.1, 0.2)
    expect("Update", log, { pack("a", 0.1, 0.2), pack("b", 0.1, 0.2), pack(true, 0.1, 0.2) })
    log = {}
    LateUpdate()
    FixedUpdate(0.02)
    expect("LateUpdate and FixedUpdate", log, { pack("late"), pack("fixed", 0.02) })

    log = {}
    UpdateEvent:Add(a)
    UpdateEvent:Add(method, target)
    UpdateEvent:Add(method, {})
    UpdateEvent:Remove(b)
    UpdateEvent:Remove(method, target)
    UpdateEvent:Remove(recorder("never added"))
    Update(1, 2)
    expect("duplicates kept once, pairs removed", log, { pack("a", 1, 2), pack(false, 1, 2) })

    local ok, err = pcall(UpdateEvent.Add, UpdateEvent, "not a function")
    expect("Add of a string fails", ok, false)
    expect("Add message", string.find(err, "FrameEvent:Add: function expected, got string", 1, true) ~= nil, true)
  )lua");
}

TEST_F(LuaLibTest, FrameListenerChangesDuringDispatch) {
  EXPECT_LUA(R"lua(
    local log = {}
    local later, added, selfRemoving
    local function first()
      log[#log + 1] = "first"
      UpdateEvent:Remove(later)
      UpdateEvent:Add(added)
    end
    later = function() log[#log + 1] = "later" end
    added = function() log[#log + 1] = "added" end
    selfRemoving = function()
      log[#log + 1] = "self"
      UpdateEvent:Remove(selfRemoving)
    end
    UpdateEvent:Add(first)
    UpdateEvent:Add(selfRemoving)
    UpdateEvent:Add(later)
    Update(0, 0)
    expect("frame 1", log, { "first", "self" })
    log = {}
    UpdateEvent:Remove(first)
    Update(0, 0)
    expect("frame 2", log, { "added" })
  )lua");
}

TEST_F(LuaLibTest, FrameListenerErrorReachesTheCaller) {
  EXPECT_LUA(R"lua(
    local log = {}
    local function before() log[#log + 1] = "before" end
    local function broken() error("listener broke") end
    local function after() log[#log + 1] = "after" end
    FixedUpdateEvent:Add(before)
    FixedUpdateEvent:Add(broken)
    FixedUpdateEvent:Add(after)
    local ok, err = pcall(FixedUpdate, 0.02)
    expect("raises", ok, false)
    expect("message", string.find(err, "listener broke", 1, true) ~= nil, true)
    expect("stops at the error", log, { "before" })
    log = {}
    FixedUpdateEvent:Remove(broken)
    FixedUpdate(0.02)
    expect("next frame", log, { "before", "after" })
  )lua");
}

}  // namespace
