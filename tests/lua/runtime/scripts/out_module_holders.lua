local out = require("out")
local names = {}
for name, holder in pairs(out) do
  assert(type(holder) == "userdata", name)
  names[#names + 1] = name
end
table.sort(names)
return table.concat(names, " "), require("out") == out
