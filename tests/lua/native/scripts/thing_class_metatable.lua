Base = { Greet = function(self) return 'base greet' end }
bridge.initget(Base).Level = function(self) return 7 end
Base.__index = Base
Meta = setmetatable({ ['.name'] = 'Thing', X = 'class X' }, Base)
bridge.initget(Meta).Size = function(self) return 'size of ' .. bridge.typename(self) end
bridge.initset(Meta).Size = function(self, v) lastSet = v end
Meta.__index = function(t, k)
  local peer = bridge.getpeer(t)
  if peer and peer[k] ~= nil then return peer[k] end
  return Meta[k]
end
