-- Ray: fields origin and direction (Vector3s); the direction is normalised
-- on construction, as in the engine.
--
-- The constructor takes the direction first and the origin second (the
-- order the native push uses); the reader returns the origin first.

local ValueType = require "ValueType"
local Vector3 = require "Vector3"

local setmetatable, getmetatable, error, format, type = setmetatable, getmetatable, error, string.format, type

local Ray = ValueType.Define("Ray")

local function checkVector(where, v)
  if getmetatable(v) ~= Vector3 then
    error(format("%s: Vector3 expected, got %s", where, type(v)), 3)
  end
end

local function new(direction, origin)
  return setmetatable({ direction = Vector3.Normalize(direction), origin = Vector3.Clone(origin) }, Ray)
end

function Ray.New(direction, origin)
  checkVector("Ray.New", direction)
  checkVector("Ray.New", origin)
  return new(direction, origin)
end

-- Reader of the native side: origin, then direction.
function Ray.Get(ray)
  ValueType.CheckTable("Ray.Get", ray)
  return ray.origin, ray.direction
end

function Ray.Clone(ray)
  return new(ray.direction, ray.origin)
end

function Ray.GetPoint(ray, distance)
  return ray.origin + ray.direction * distance
end

Ray.__tostring = function(ray)
  return "Origin: " .. tostring(ray.origin) .. ", Dir: " .. tostring(ray.direction)
end

return Ray
