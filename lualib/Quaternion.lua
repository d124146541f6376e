-- Quaternion: fields x, y, z, w. Rotations follow the engine's conventions:
-- left-handed axes, Euler angles in degrees applied z first, then x, then y.
-- Functions return new quaternions and leave their arguments alone.

local ValueType = require "ValueType"
local Vector3 = require "Vector3"

local type, setmetatable, getmetatable = type, setmetatable, getmetatable
local sqrt, sin, cos, acos, asin, atan2 = math.sqrt, math.sin, math.cos, math.acos, math.asin, math.atan2
local abs, min, max = math.abs, math.min, math.max
local formatFixed, clamp01 = ValueType.FormatFixed, ValueType.Clamp01
local deg2rad, rad2deg = math.pi / 180, 180 / math.pi

local Quaternion, props, consts = ValueType.Define("Quaternion")

local function new(x, y, z, w)
  return setmetatable({ x = x, y = y, z = z, w = w }, Quaternion)
end

-- Missing components are 0, as for the engine's default quaternion; use
-- Quaternion.identity for "no rotation".
function Quaternion.New(x, y, z, w)
  x, y, z, w = x or 0, y or 0, z or 0, w or 0
  if type(x) ~= "number" or type(y) ~= "number" or type(z) ~= "number" or type(w) ~= "number" then
    ValueType.BadArguments("Quaternion.New", x, y, z, w)
  end
  return new(x, y, z, w)
end

function Quaternion.Get(q)
  ValueType.CheckTable("Quaternion.Get", q)
  return q.x, q.y, q.z, q.w
end

function Quaternion.Clone(q)
  return new(q.x, q.y, q.z, q.w)
end

local function dot(a, b)
  return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w
end

Quaternion.Dot = dot

-- Unit quaternion of the given components; identity when they are all 0.
local function normalized(x, y, z, w)
  local m = sqrt(x * x + y * y + z * z + w * w)
  if m < 1e-15 then return new(0, 0, 0, 1) end
  return new(x / m, y / m, z / m, w / m)
end

local function multiply(a, b)
  return new(
    a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
    a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
    a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x,
    a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z)
end

local function rotate(q, v)
  local qx, qy, qz, qw = q.x, q.y, q.z, q.w
  local vx, vy, vz = v.x, v.y, v.z
  -- t = 2 * cross(q.xyz, v); v' = v + w * t + cross(q.xyz, t)
  local tx = 2 * (qy * vz - qz * vy)
  local ty = 2 * (qz * vx - qx * vz)
  local tz = 2 * (qx * vy - qy * vx)
  return Vector3.New(
    vx + qw * tx + (qy * tz - qz * ty),
    vy + qw * ty + (qz * tx - qx * tz),
    vz + qw * tz + (qx * ty - qy * tx))
end

-- Angle in degrees about an axis of any non-zero length.
function Quaternion.AngleAxis(angle, axis)
  local m = sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z)
  if m < 1e-15 then return new(0, 0, 0, 1) end
  local half = angle * deg2rad * 0.5
  local s = sin(half) / m
  return new(axis.x * s, axis.y * s, axis.z * s, cos(half))
end

-- Euler(x, y, z) or Euler(vector), in degrees.
function Quaternion.Euler(x, y, z)
  if type(x) == "table" then x, y, z = x.x, x.y, x.z end
  local hx, hy, hz = x * deg2rad * 0.5, y * deg2rad * 0.5, z * deg2rad * 0.5
  local qx = new(sin(hx), 0, 0, cos(hx))
  local qy = new(0, sin(hy), 0, cos(hy))
  local qz = new(0, 0, sin(hz), cos(hz))
  return multiply(multiply(qy, qx), qz)
end

function Quaternion.Inverse(q)
  local n = dot(q, q)
  if n == 0 then return new(0, 0, 0, 0) end
  return new(-q.x / n, -q.y / n, -q.z / n, q.w / n)
end

-- Spherical interpolation along the shorter arc; t is clamped to 0..1.
function Quaternion.Slerp(a, b, t)
  t = clamp01(t)
  local c = dot(a, b)
  local bx, by, bz, bw = b.x, b.y, b.z, b.w
  if c < 0 then
    c = -c
    bx, by, bz, bw = -bx, -by, -bz, -bw
  end
  local ka, kb
  if c > 0.9995 then
    -- Nearly parallel: sin(theta) is too small to divide by.
    ka, kb = 1 - t, t
  else
    local theta = acos(c)
    local s = sin(theta)
    ka, kb = sin((1 - t) * theta) / s, sin(t * theta) / s
  end
  return normalized(a.x * ka + bx * kb, a.y * ka + by * kb, a.z * ka + bz * kb, a.w * ka + bw * kb)
end

-- Normalised linear interpolation along the shorter arc; t is clamped.
function Quaternion.Lerp(a, b, t)
  t = clamp01(t)
  local s = dot(a, b) < 0 and -1 or 1
  return normalized(
    a.x + (s * b.x - a.x) * t, a.y + (s * b.y - a.y) * t,
    a.z + (s * b.z - a.z) * t, a.w + (s * b.w - a.w) * t)
end

-- Rotation turning the forward axis onto (fx, fy, fz), a unit vector,
-- along the shortest arc.
local function fromForward(fx, fy, fz)
  if fz < -0.999999 then return new(0, 1, 0, 0) end
  -- axis = cross(forward, f), w = 1 + dot(forward, f)
  return normalized(-fy, fx, 0, 1 + fz)
end

-- Rotation whose forward axis points along `forward` and whose up axis is
-- as close to `upwards` (default up) as it can be. A zero forward gives the
-- identity; an up parallel to forward gives the shortest-arc rotation.
function Quaternion.LookRotation(forward, upwards)
  local fx, fy, fz = forward.x, forward.y, forward.z
  local fm = sqrt(fx * fx + fy * fy + fz * fz)
  if fm < 1e-6 then return new(0, 0, 0, 1) end
  fx, fy, fz = fx / fm, fy / fm, fz / fm
  local ux, uy, uz = 0, 1, 0
  if upwards ~= nil then ux, uy, uz = upwards.x, upwards.y, upwards.z end
  -- right = cross(up, forward)
  local rx, ry, rz = uy * fz - uz * fy, uz * fx - ux * fz, ux * fy - uy * fx
  local rm = sqrt(rx * rx + ry * ry + rz * rz)
  if rm < 1e-6 then return fromForward(fx, fy, fz) end
  rx, ry, rz = rx / rm, ry / rm, rz / rm
  -- up = cross(forward, right)
  ux, uy, uz = fy * rz - fz * ry, fz * rx - fx * rz, fx * ry - fy * rx
  -- Rotation matrix with columns right, up, forward, to a quaternion.
  local m00, m01, m02 = rx, ux, fx
  local m10, m11, m12 = ry, uy, fy
  local m20, m21, m22 = rz, uz, fz
  local trace = m00 + m11 + m22
  if trace > 0 then
    local s = 0.5 / sqrt(trace + 1)
    return new((m21 - m12) * s, (m02 - m20) * s, (m10 - m01) * s, 0.25 / s)
  elseif m00 > m11 and m00 > m22 then
    local s = 2 * sqrt(1 + m00 - m11 - m22)
    return new(0.25 * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s)
  elseif m11 > m22 then
    local s = 2 * sqrt(1 + m11 - m00 - m22)
    return new((m01 + m10) / s, 0.25 * s, (m12 + m21) / s, (m02 - m20) / s)
  else
    local s = 2 * sqrt(1 + m22 - m00 - m11)
    return new((m02 + m20) / s, (m12 + m21) / s, 0.25 * s, (m10 - m01) / s)
  end
end

-- Angle in degrees between two rotations, 0 to 180.
function Quaternion.Angle(a, b)
  return acos(min(abs(dot(a, b)), 1)) * 2 * rad2deg
end

local function wrapDegrees(a)
  a = (a * rad2deg) % 360
  if a >= 360 then a = 0 end
  return a
end

-- Euler angles in degrees, each in 0..360, such that Euler(angles) gives
-- the same rotation. At x = +-90 degrees z is 0 and y takes the whole turn.
props.eulerAngles = function(q)
  local x, y, z, w = q.x, q.y, q.z, q.w
  local n = x * x + y * y + z * z + w * w
  if n == 0 then return Vector3.New(0, 0, 0) end
  local s = 2 / n
  -- Elements of the rotation matrix R = Ry * Rx * Rz.
  local sinX = max(-1, min(1, -s * (y * z - w * x)))
  local ax, ay, az = asin(sinX), nil, nil
  if abs(sinX) < 0.9999999 then
    ay = atan2(s * (x * z + w * y), 1 - s * (x * x + y * y))
    az = atan2(s * (x * y + w * z), 1 - s * (x * x + z * z))
  else
    ay = atan2(-s * (x * z - w * y), 1 - s * (y * y + z * z))
    az = 0
  end
  return Vector3.New(wrapDegrees(ax), wrapDegrees(ay), wrapDegrees(az))
end

consts.identity = function() return new(0, 0, 0, 1) end

-- Quaternion * Quaternion composes (the right one applies first);
-- Quaternion * Vector3 rotates the vector.
Quaternion.__mul = function(a, b)
  if getmetatable(a) == Quaternion then
    local mb = getmetatable(b)
    if mb == Quaternion then return multiply(a, b) end
    if mb == Vector3 then return rotate(a, b) end
  end
  error("Quaternion can only be multiplied by a Quaternion or a Vector3", 2)
end

-- The engine's test: the same rotation with the same sign, within 1e-6.
Quaternion.__eq = function(a, b)
  return dot(a, b) > 0.999999
end

Quaternion.__tostring = function(q)
  return "(" .. formatFixed(q.x, 1) .. ", " .. formatFixed(q.y, 1) .. ", "
    .. formatFixed(q.z, 1) .. ", " .. formatFixed(q.w, 1) .. ")"
end

return Quaternion
