local Text = core.querytype(S, 'Text')
local big = string.rep('w', 5000)
local inner = core.encode(Text, { t = big })
local plain = core.encode(T, { i = 1, s = inner, sa = { 'tail' } })
local t = setmetatable({ i = 1, sa = { 'tail' } }, { __index = function(_, k)
  if k == 's' then return core.encode(Text, { t = big }) end
end })
assert(core.encode(T, t) == plain)
assert(core.encode(T, t) == plain)
