-- Vector2: fields x, y. Functions return new vectors, as for Vector3.

local ValueType = require "ValueType"

local type, setmetatable = type, setmetatable
local sqrt, acos, min, max = math.sqrt, math.acos, math.min, math.max
local formatFixed, clamp01 = ValueType.FormatFixed, ValueType.Clamp01
local rad2deg = 180 / math.pi

local Vector2, props, consts = ValueType.Define("Vector2")

local function new(x, y)
  return setmetatable({ x = x, y = y }, Vector2)
end

function Vector2.New(x, y)
  x, y = x or 0, y or 0
  if type(x) ~= "number" or type(y) ~= "number" then
    ValueType.BadArguments("Vector2.New", x, y)
  end
  return new(x, y)
end

function Vector2.Get(v)
  ValueType.CheckTable("Vector2.Get", v)
  return v.x, v.y
end

function Vector2.Clone(v)
  return new(v.x, v.y)
end

local function dot(a, b)
  return a.x * b.x + a.y * b.y
end

local function sqrMagnitude(v)
  return v.x * v.x + v.y * v.y
end

Vector2.Dot = dot
Vector2.SqrMagnitude = sqrMagnitude

function Vector2.Magnitude(v)
  return sqrt(sqrMagnitude(v))
end

function Vector2.Distance(a, b)
  local dx, dy = a.x - b.x, a.y - b.y
  return sqrt(dx * dx + dy * dy)
end

function Vector2.Normalize(v)
  local m = sqrt(sqrMagnitude(v))
  if m > 1e-5 then return new(v.x / m, v.y / m) end
  return new(0, 0)
end

function Vector2.Lerp(a, b, t)
  t = clamp01(t)
  return new(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t)
end

-- Unsigned angle in degrees; 0 when either vector has no direction.
function Vector2.Angle(from, to)
  local d = sqrt(sqrMagnitude(from) * sqrMagnitude(to))
  if d < 1e-15 then return 0 end
  return acos(max(-1, min(1, dot(from, to) / d))) * rad2deg
end

function Vector2.ClampMagnitude(v, maxLength)
  local sq = sqrMagnitude(v)
  if sq > maxLength * maxLength then
    local f = maxLength / sqrt(sq)
    return new(v.x * f, v.y * f)
  end
  return new(v.x, v.y)
end

function Vector2.Scale(a, b)
  return new(a.x * b.x, a.y * b.y)
end

function Vector2.Min(a, b)
  return new(min(a.x, b.x), min(a.y, b.y))
end

function Vector2.Max(a, b)
  return new(max(a.x, b.x), max(a.y, b.y))
end

props.magnitude = Vector2.Magnitude
props.sqrMagnitude = sqrMagnitude
props.normalized = Vector2.Normalize

consts.zero = function() return new(0, 0) end
consts.one = function() return new(1, 1) end
consts.up = function() return new(0, 1) end
consts.down = function() return new(0, -1) end
consts.right = function() return new(1, 0) end
consts.left = function() return new(-1, 0) end

Vector2.__add = function(a, b)
  return new(a.x + b.x, a.y + b.y)
end

Vector2.__sub = function(a, b)
  return new(a.x - b.x, a.y - b.y)
end

Vector2.__mul = function(a, b)
  if type(b) == "number" then return new(a.x * b, a.y * b) end
  if type(a) == "number" then return new(b.x * a, b.y * a) end
  error("Vector2 can only be multiplied by a number", 2)
end

Vector2.__div = function(a, b)
  if type(b) ~= "number" then error("Vector2 can only be divided by a number", 2) end
  return new(a.x / b, a.y / b)
end

Vector2.__unm = function(v)
  return new(-v.x, -v.y)
end

Vector2.__eq = function(a, b)
  local dx, dy = a.x - b.x, a.y - b.y
  return dx * dx + dy * dy < 9.99999944e-11
end

Vector2.__tostring = function(v)
  return "(" .. formatFixed(v.x, 1) .. ", " .. formatFixed(v.y, 1) .. ")"
end

return Vector2
