local plain = core.encode(T, { i = 1, s = 'x', r = { id = 2 } })
local t = setmetatable({ i = 1, r = { id = 2 } }, { __index = function(_, k)
  if k == 's' then core.deleteproto(S); collectgarbage(); return 'x' end
end })
assert(core.encode(T, t) == plain)
assert(not pcall(core.querytype, S, 'AllKinds'))
S = core.newproto(SCHEMA); T = core.querytype(S, 'AllKinds')
local into = setmetatable({}, { __newindex = function(tt, k, v)
  if k == 'i' then core.deleteproto(S) end
  rawset(tt, k, v)
end })
local back = core.decode(T, plain, into)
same({ i = 1, s = 'x', r = { id = 2 } }, back)
S = nil
