local log = {}
local later, added, selfRemoving
local function first()
  log[#log + 1] = "first"
  UpdateEvent:Remove(later)
  UpdateEvent:Add(added)
end
later = function() log[#log + 1] = "later" end
added = function() log[#log + 1] = "added" end
selfRemoving = function()
  log[#log + 1] = "self"
  UpdateEvent:Remove(selfRemoving)
end
UpdateEvent:Add(first)
UpdateEvent:Add(selfRemoving)
UpdateEvent:Add(later)
Update(0, 0)
expect("frame 1", log, { "first", "self" })
log = {}
UpdateEvent:Remove(first)
Update(0, 0)
expect("frame 2", log, { "added" })
