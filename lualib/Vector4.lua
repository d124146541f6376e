-- Vector4: fields x, y, z, w. Functions return new vectors, as for Vector3.

local ValueType = require "ValueType"

local type, setmetatable = type, setmetatable
local sqrt, min, max = math.sqrt, math.min, math.max
local formatFixed, clamp01 = ValueType.FormatFixed, ValueType.Clamp01

local Vector4, props, consts = ValueType.Define("Vector4")

local function new(x, y, z, w)
  return setmetatable({ x = x, y = y, z = z, w = w }, Vector4)
end

function Vector4.New(x, y, z, w)
  x, y, z, w = x or 0, y or 0, z or 0, w or 0
  if type(x) ~= "number" or type(y) ~= "number" or type(z) ~= "number" or type(w) ~= "number" then
    ValueType.BadArguments("Vector4.New", x, y, z, w)
  end
  return new(x, y, z, w)
end

function Vector4.Get(v)
  ValueType.CheckTable("Vector4.Get", v)
  return v.x, v.y, v.z, v.w
end

function Vector4.Clone(v)
  return new(v.x, v.y, v.z, v.w)
end

local function dot(a, b)
  return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w
end

local function sqrMagnitude(v)
  return dot(v, v)
end

Vector4.Dot = dot
Vector4.SqrMagnitude = sqrMagnitude

function Vector4.Magnitude(v)
  return sqrt(dot(v, v))
end

function Vector4.Distance(a, b)
  local dx, dy, dz, dw = a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w
  return sqrt(dx * dx + dy * dy + dz * dz + dw * dw)
end

function Vector4.Normalize(v)
  local m = sqrt(dot(v, v))
  if m > 1e-5 then return new(v.x / m, v.y / m, v.z / m, v.w / m) end
  return new(0, 0, 0, 0)
end

function Vector4.Lerp(a, b, t)
  t = clamp01(t)
  return new(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t)
end

function Vector4.Scale(a, b)
  return new(a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w)
end

function Vector4.Min(a, b)
  return new(min(a.x, b.x), min(a.y, b.y), min(a.z, b.z), min(a.w, b.w))
end

function Vector4.Max(a, b)
  return new(max(a.x, b.x), max(a.y, b.y), max(a.z, b.z), max(a.w, b.w))
end

props.magnitude = Vector4.Magnitude
props.sqrMagnitude = sqrMagnitude
props.normalized = Vector4.Normalize

consts.zero = function() return new(0, 0, 0, 0) end
consts.one = function() return new(1, 1, 1, 1) end

Vector4.__add = function(a, b)
  return new(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w)
end

Vector4.__sub = function(a, b)
  return new(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w)
end

Vector4.__mul = function(a, b)
  if type(b) == "number" then return new(a.x * b, a.y * b, a.z * b, a.w * b) end
  if type(a) == "number" then return new(b.x * a, b.y * a, b.z * a, b.w * a) end
  error("Vector4 can only be multiplied by a number", 2)
end

Vector4.__div = function(a, b)
  if type(b) ~= "number" then error("Vector4 can only be divided by a number", 2) end
  return new(a.x / b, a.y / b, a.z / b, a.w / b)
end

Vector4.__unm = function(v)
  return new(-v.x, -v.y, -v.z, -v.w)
end

Vector4.__eq = function(a, b)
  local dx, dy, dz, dw = a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w
  return dx * dx + dy * dy + dz * dz + dw * dw < 9.99999944e-11
end

Vector4.__tostring = function(v)
  return "(" .. formatFixed(v.x, 1) .. ", " .. formatFixed(v.y, 1) .. ", "
    .. formatFixed(v.z, 1) .. ", " .. formatFixed(v.w, 1) .. ")"
end

return Vector4
