-- LayerMask: field value, a 32-bit layer bit set kept as a signed 32-bit
-- integer (so the mask of every layer, 0xFFFFFFFF, reads -1, as the native
-- side stores it). Layer names belong to the engine and are bound there.

local ValueType = require "ValueType"

local type, setmetatable, tobit, format = type, setmetatable, bit.tobit, string.format

local LayerMask = ValueType.Define("LayerMask")

local function checkMask(where, value)
  if type(value) ~= "number" or value % 1 ~= 0 then
    error(format("%s: integer mask expected, got %s", where, type(value) == "number" and value or type(value)), 3)
  end
  return tobit(value)
end

function LayerMask.New(value)
  return setmetatable({ value = checkMask("LayerMask.New", value or 0) }, LayerMask)
end

-- Reader of the native side: the mask as a number. A plain number passes
-- through, as the native reader also accepts one.
function LayerMask.Get(mask)
  if type(mask) == "number" then return checkMask("LayerMask.Get", mask) end
  ValueType.CheckTable("LayerMask.Get", mask)
  return checkMask("LayerMask.Get", mask.value)
end

function LayerMask.Clone(mask)
  return setmetatable({ value = mask.value }, LayerMask)
end

LayerMask.__eq = function(a, b)
  return a.value == b.value
end

LayerMask.__tostring = function(mask)
  return format("LayerMask(%d)", mask.value)
end

return LayerMask
