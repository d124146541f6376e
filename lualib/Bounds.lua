-- Bounds: an axis-aligned box, fields center and extents (half the size,
-- Vector3s). The constructor takes the centre and the size; the reader
-- returns the centre and the size.

local ValueType = require "ValueType"
local Vector3 = require "Vector3"

local setmetatable, getmetatable, error, format, type = setmetatable, getmetatable, error, string.format, type

local Bounds, props = ValueType.Define("Bounds")

local function checkVector(where, v)
  if getmetatable(v) ~= Vector3 then
    error(format("%s: Vector3 expected, got %s", where, type(v)), 3)
  end
end

local function new(center, extents)
  return setmetatable({ center = center, extents = extents }, Bounds)
end

function Bounds.New(center, size)
  checkVector("Bounds.New", center)
  checkVector("Bounds.New", size)
  return new(Vector3.Clone(center), size * 0.5)
end

-- Reader of the native side: centre, then size.
function Bounds.Get(bounds)
  ValueType.CheckTable("Bounds.Get", bounds)
  return bounds.center, bounds.extents * 2
end

function Bounds.Clone(bounds)
  return new(Vector3.Clone(bounds.center), Vector3.Clone(bounds.extents))
end

function Bounds.GetSize(bounds)
  return bounds.extents * 2
end

function Bounds.GetMin(bounds)
  return bounds.center - bounds.extents
end

function Bounds.GetMax(bounds)
  return bounds.center + bounds.extents
end

function Bounds.Contains(bounds, p)
  local lo, hi = bounds.center - bounds.extents, bounds.center + bounds.extents
  return p.x >= lo.x and p.x <= hi.x and p.y >= lo.y and p.y <= hi.y and p.z >= lo.z and p.z <= hi.z
end

props.size = Bounds.GetSize
props.min = Bounds.GetMin
props.max = Bounds.GetMax

Bounds.__tostring = function(bounds)
  return "Center: " .. tostring(bounds.center) .. ", Extents: " .. tostring(bounds.extents)
end

return Bounds
