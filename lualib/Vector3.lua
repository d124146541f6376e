-- Vector3: fields x, y, z.
--
-- Every function returns a new vector and leaves its arguments alone, also
-- when called as a method: `v:Normalize()` returns the unit vector and does
-- not change v (vectors are shared by reference here, not copied as in the
-- engine, so an in-place change would reach every holder of v).

local ValueType = require "ValueType"

local type, setmetatable = type, setmetatable
local sqrt, acos, min, max = math.sqrt, math.acos, math.min, math.max
local formatFixed, clamp01 = ValueType.FormatFixed, ValueType.Clamp01
local rad2deg = 180 / math.pi

local Vector3, props, consts = ValueType.Define("Vector3")

local function new(x, y, z)
  return setmetatable({ x = x, y = y, z = z }, Vector3)
end

-- Constructor of scripts and of the native push: missing components are 0.
function Vector3.New(x, y, z)
  x, y, z = x or 0, y or 0, z or 0
  if type(x) ~= "number" or type(y) ~= "number" or type(z) ~= "number" then
    ValueType.BadArguments("Vector3.New", x, y, z)
  end
  return new(x, y, z)
end

-- Reader of the native side: the three components.
function Vector3.Get(v)
  ValueType.CheckTable("Vector3.Get", v)
  return v.x, v.y, v.z
end

function Vector3.Clone(v)
  return new(v.x, v.y, v.z)
end

local function dot(a, b)
  return a.x * b.x + a.y * b.y + a.z * b.z
end

local function sqrMagnitude(v)
  return v.x * v.x + v.y * v.y + v.z * v.z
end

Vector3.Dot = dot
Vector3.SqrMagnitude = sqrMagnitude

function Vector3.Magnitude(v)
  return sqrt(sqrMagnitude(v))
end

function Vector3.Cross(a, b)
  return new(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x)
end

function Vector3.Distance(a, b)
  local dx, dy, dz = a.x - b.x, a.y - b.y, a.z - b.z
  return sqrt(dx * dx + dy * dy + dz * dz)
end

-- Vectors too short to have a direction normalise to zero, as in the engine.
function Vector3.Normalize(v)
  local m = sqrt(sqrMagnitude(v))
  if m > 1e-5 then return new(v.x / m, v.y / m, v.z / m) end
  return new(0, 0, 0)
end

function Vector3.Lerp(a, b, t)
  t = clamp01(t)
  return new(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t)
end

-- Angle in degrees, 0 to 180; 0 when either vector has no direction.
function Vector3.Angle(from, to)
  local d = sqrt(sqrMagnitude(from) * sqrMagnitude(to))
  if d < 1e-15 then return 0 end
  return acos(max(-1, min(1, dot(from, to) / d))) * rad2deg
end

function Vector3.ClampMagnitude(v, maxLength)
  local sq = sqrMagnitude(v)
  if sq > maxLength * maxLength then
    local f = maxLength / sqrt(sq)
    return new(v.x * f, v.y * f, v.z * f)
  end
  return new(v.x, v.y, v.z)
end

function Vector3.Scale(a, b)
  return new(a.x * b.x, a.y * b.y, a.z * b.z)
end

function Vector3.Min(a, b)
  return new(min(a.x, b.x), min(a.y, b.y), min(a.z, b.z))
end

function Vector3.Max(a, b)
  return new(max(a.x, b.x), max(a.y, b.y), max(a.z, b.z))
end

props.magnitude = Vector3.Magnitude
props.sqrMagnitude = sqrMagnitude
props.normalized = Vector3.Normalize

consts.zero = function() return new(0, 0, 0) end
consts.one = function() return new(1, 1, 1) end
consts.up = function() return new(0, 1, 0) end
consts.down = function() return new(0, -1, 0) end
consts.right = function() return new(1, 0, 0) end
consts.left = function() return new(-1, 0, 0) end
consts.forward = function() return new(0, 0, 1) end
consts.back = function() return new(0, 0, -1) end

Vector3.__add = function(a, b)
  return new(a.x + b.x, a.y + b.y, a.z + b.z)
end

Vector3.__sub = function(a, b)
  return new(a.x - b.x, a.y - b.y, a.z - b.z)
end

Vector3.__mul = function(a, b)
  if type(b) == "number" then return new(a.x * b, a.y * b, a.z * b) end
  if type(a) == "number" then return new(b.x * a, b.y * a, b.z * a) end
  error("Vector3 can only be multiplied by a number", 2)
end

Vector3.__div = function(a, b)
  if type(b) ~= "number" then error("Vector3 can only be divided by a number", 2) end
  return new(a.x / b, a.y / b, a.z / b)
end

Vector3.__unm = function(v)
  return new(-v.x, -v.y, -v.z)
end

-- Equal when the difference is shorter than the engine's tolerance.
Vector3.__eq = function(a, b)
  local dx, dy, dz = a.x - b.x, a.y - b.y, a.z - b.z
  return dx * dx + dy * dy + dz * dz < 9.99999944e-11
end

Vector3.__tostring = function(v)
  return "(" .. formatFixed(v.x, 1) .. ", " .. formatFixed(v.y, 1) .. ", " .. formatFixed(v.z, 1) .. ")"
end

return Vector3
