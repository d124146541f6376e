-- Shared plumbing of the value types: the class table layout, argument
-- checks and the engine's fixed-point number text.
--
-- An instance is a plain table of number fields whose metatable is its class
-- table. Fields are read raw; a missing key falls back to the class's
-- functions, then to its read-only properties. A missing key on the class
-- table itself yields a static constant, made fresh on every read: instances
-- are shared by reference, so a script that edits `Vector3.zero` must not
-- change the next one.

local type, rawget, rawset, setmetatable, error, select, tostring = type, rawget, rawset, setmetatable, error, select, tostring
local tonumber, format, concat = tonumber, string.format, table.concat
local byte, char, rep, sub, match = string.byte, string.char, string.rep, string.sub, string.match
local unpack = unpack
local huge, abs = math.huge, math.abs
-- The host's getter-table key; absent when the script runs without the bridge.
local gettag = bridge and bridge.gettag

local ValueType = {}

-- Returns the class table, its property getters (name -> function(self))
-- and its constants (name -> function() returning a new value).
function ValueType.Define(name)
  local class, props, consts = {}, {}, {}
  -- Read by bridge.typename, which names a table with a metatable after it.
  class[".name"] = name
  class.__index = function(self, key)
    local member = rawget(class, key)
    if member ~= nil then return member end
    local get = props[key]
    if get ~= nil then return get(self) end
    return nil
  end
  setmetatable(class, {
    __call = function(_, ...) return class.New(...) end,
    __index = function(_, key)
      local make = consts[key]
      if make ~= nil then return make() end
      -- Fields the host registers on the class table (such as its out
      -- parameter holder) live in its getter table.
      local getters = gettag and rawget(class, gettag)
      local get = getters and getters[key]
      if get ~= nil then return get(class) end
      return nil
    end,
    __newindex = function(_, key, value)
      local getters = gettag and rawget(class, gettag)
      if getters and getters[key] ~= nil then error(format("%s.%s is read-only", name, tostring(key)), 2) end
      rawset(class, key, value)
    end,
  })
  return class, props, consts
end

-- Raises the constructor's error naming the types it was given.
function ValueType.BadArguments(where, ...)
  local types = {}
  for i = 1, select("#", ...) do types[i] = type((select(i, ...))) end
  error(format("%s: numbers expected, got (%s)", where, concat(types, ", ")), 3)
end

function ValueType.CheckTable(where, value)
  if type(value) ~= "table" then
    error(format("%s: table expected, got %s", where, type(value)), 3)
  end
end

function ValueType.Clamp01(t)
  if t < 0 then return 0 end
  if t > 1 then return 1 end
  return t
end

-- Adds one to a string of decimal digits; returns the new digits and
-- whether a carry came out of the leading digit.
local function increment(digits)
  local d = { byte(digits, 1, -1) }
  local i = #d
  while i >= 1 do
    if d[i] == 57 then -- '9'
      d[i] = 48
      i = i - 1
    else
      d[i] = d[i] + 1
      break
    end
  end
  return char(unpack(d)), i == 0
end

-- Fixed-point text with `decimals` places, as the engine prints its
-- single-precision values: the number is cut to 7 significant digits, then
-- rounded half away from zero, and a value that rounds to zero carries no
-- minus sign. So 0.25 gives "0.3" and -0.04 gives "0.0".
function ValueType.FormatFixed(x, decimals)
  if x ~= x then return "NaN" end
  if x == huge then return "Infinity" end
  if x == -huge then return "-Infinity" end
  local negative = x < 0
  x = abs(x) -- also drops the sign of -0
  local lead, rest, exponent = match(format("%.6e", x), "^(%d)%.(%d+)e([-+]%d+)$")
  local digits = lead .. rest
  local intCount = tonumber(exponent) + 1
  if intCount < 1 then
    digits = rep("0", 1 - intCount) .. digits
    intCount = 1
  end
  local keep = intCount + decimals
  if #digits < keep + 1 then digits = digits .. rep("0", keep + 1 - #digits) end
  local kept = sub(digits, 1, keep)
  if byte(digits, keep + 1) >= 53 then -- '5'
    local carried
    kept, carried = increment(kept)
    if carried then
      kept = "1" .. kept
      intCount = intCount + 1
    end
  end
  local text = sub(kept, 1, intCount)
  if decimals > 0 then text = text .. "." .. sub(kept, intCount + 1) end
  if negative and match(kept, "[1-9]") then text = "-" .. text end
  return text
end

return ValueType
