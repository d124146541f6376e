core = require 'sproto.core'
function same(a, b, path)
  path = path or 'value'
  if type(a) ~= type(b) then error(path .. ': ' .. type(a) .. ' vs ' .. type(b), 0) end
  if type(a) ~= 'table' then
    if a ~= b then error(path .. ': ' .. tostring(a) .. ' vs ' .. tostring(b), 0) end
    return true
  end
  for k, v in pairs(a) do same(v, b[k], path .. '.' .. tostring(k)) end
  for k in pairs(b) do
    if a[k] == nil then error(path .. '.' .. tostring(k) .. ': missing on the left', 0) end
  end
  return true
end
function roundtrip(typename, t)
  local bytes = core.encode(core.querytype(S, typename), t)
  local back, used = core.decode(core.querytype(S, typename), bytes)
  assert(used == #bytes, 'consumed ' .. used .. ' of ' .. #bytes)
  return back, bytes
end
