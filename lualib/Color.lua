-- Color: fields r, g, b, a (0 to 1, not clamped). Functions return new colours.

local ValueType = require "ValueType"

local type, setmetatable, getmetatable = type, setmetatable, getmetatable
local formatFixed, clamp01 = ValueType.FormatFixed, ValueType.Clamp01

local Color, props, consts = ValueType.Define("Color")

local function new(r, g, b, a)
  return setmetatable({ r = r, g = g, b = b, a = a }, Color)
end

-- Missing colour channels are 0, a missing alpha is 1 (opaque).
function Color.New(r, g, b, a)
  r, g, b, a = r or 0, g or 0, b or 0, a or 1
  if type(r) ~= "number" or type(g) ~= "number" or type(b) ~= "number" or type(a) ~= "number" then
    ValueType.BadArguments("Color.New", r, g, b, a)
  end
  return new(r, g, b, a)
end

function Color.Get(c)
  ValueType.CheckTable("Color.Get", c)
  return c.r, c.g, c.b, c.a
end

function Color.Clone(c)
  return new(c.r, c.g, c.b, c.a)
end

function Color.Lerp(x, y, t)
  t = clamp01(t)
  return new(x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t)
end

props.grayscale = function(c)
  return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b
end

consts.red = function() return new(1, 0, 0, 1) end
consts.green = function() return new(0, 1, 0, 1) end
consts.blue = function() return new(0, 0, 1, 1) end
consts.white = function() return new(1, 1, 1, 1) end
consts.black = function() return new(0, 0, 0, 1) end
consts.yellow = function() return new(1, 0.921568632, 0.0156862754, 1) end
consts.cyan = function() return new(0, 1, 1, 1) end
consts.magenta = function() return new(1, 0, 1, 1) end
consts.gray = function() return new(0.5, 0.5, 0.5, 1) end
consts.grey = consts.gray
consts.clear = function() return new(0, 0, 0, 0) end

Color.__add = function(x, y)
  return new(x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a)
end

Color.__sub = function(x, y)
  return new(x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a)
end

-- By a number on either side, or channel by channel by another colour.
Color.__mul = function(x, y)
  if type(y) == "number" then return new(x.r * y, x.g * y, x.b * y, x.a * y) end
  if type(x) == "number" then return new(y.r * x, y.g * x, y.b * x, y.a * x) end
  if getmetatable(x) == Color and getmetatable(y) == Color then
    return new(x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a)
  end
  error("Color can only be multiplied by a number or a Color", 2)
end

Color.__div = function(x, y)
  if type(y) ~= "number" then error("Color can only be divided by a number", 2) end
  return new(x.r / y, x.g / y, x.b / y, x.a / y)
end

Color.__eq = function(x, y)
  local dr, dg, db, da = x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a
  return dr * dr + dg * dg + db * db + da * da < 9.99999944e-11
end

Color.__tostring = function(c)
  return "RGBA(" .. formatFixed(c.r, 3) .. ", " .. formatFixed(c.g, 3) .. ", "
    .. formatFixed(c.b, 3) .. ", " .. formatFixed(c.a, 3) .. ")"
end

return Color
