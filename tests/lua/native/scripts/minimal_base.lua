-- Registers the value types and frame functions the caching step needs,
-- built from plain tables so tests control every piece.
GetLuaValueType = function(v) return type(v) == 'table' and (v.tag or 0) or -1 end
local function vt(tag, names)
  local T = {}
  T.New = function(...)
    local o, args = { tag = tag }, { ... }
    for i, n in ipairs(names) do o[n] = args[i] end
    return o
  end
  T.Get = function(o)
    local out = {}
    for i, n in ipairs(names) do out[i] = o[n] end
    return unpack(out, 1, #names)
  end
  return T
end
Vector3 = vt(1, { 'x', 'y', 'z' })
Quaternion = vt(2, { 'x', 'y', 'z', 'w' })
Vector2 = vt(3, { 'x', 'y' })
Color = vt(4, { 'r', 'g', 'b', 'a' })
Vector4 = vt(5, { 'x', 'y', 'z', 'w' })
LayerMask = vt(9, { 'value' })
frames = {}
function Update(dt, udt) frames[#frames + 1] = { 'Update', dt, udt } end
function LateUpdate() frames[#frames + 1] = { 'LateUpdate' } end
function FixedUpdate(fdt) frames[#frames + 1] = { 'FixedUpdate', fdt } end
