calls = {}
Shop_Panel = {
  Awake = function(go) calls[#calls + 1] = 'awake ' .. tostring(go ~= nil) end,
  Start = function() calls[#calls + 1] = 'start ' .. tostring(ShopPanelTransform ~= nil)
            .. ' ' .. tostring(ShopPanelGameObject ~= nil) end,
  OnEvent = function(x) calls[#calls + 1] = 'event ' .. type(x) end,
  Sum = function(a, b) return a + b, 'done' end,
  Fail = function() error('broken') end,
}
