-- FrameEvent: a list of listeners that one of the per-frame functions calls.
--
-- event:Add(func, target) and event:Remove(func, target) are also what the
-- host's update looper finds under "Add" and "Remove". A listener is the pair
-- (func, target); it is called as func(target, ...) when target is not nil,
-- else as func(...). Adding a pair twice keeps one.
--
-- Add and Remove swap in a new list instead of editing the current one, so a
-- dispatch in progress walks the list it started with: a listener added
-- during a dispatch runs from the next one on, a removed one is not called
-- again even later in the same dispatch. A listener's error ends the
-- dispatch and reaches the caller unchanged, and leaves nothing half-done.

local type, setmetatable, error = type, setmetatable, error

local FrameEvent = {}
FrameEvent.__index = FrameEvent

function FrameEvent.New()
  return setmetatable({ listeners = {} }, FrameEvent)
end

local function find(list, func, target)
  for i = 1, #list do
    local entry = list[i]
    if entry.func == func and entry.target == target then return i end
  end
  return nil
end

function FrameEvent:Add(func, target)
  if type(func) ~= "function" then
    error("FrameEvent:Add: function expected, got " .. type(func), 2)
  end
  local list = self.listeners
  if find(list, func, target) then return end
  local copy = {}
  for i = 1, #list do copy[i] = list[i] end
  copy[#list + 1] = { func = func, target = target }
  self.listeners = copy
end

function FrameEvent:Remove(func, target)
  local list = self.listeners
  local index = find(list, func, target)
  if not index then return end
  list[index].removed = true
  local copy, n = {}, 0
  for i = 1, #list do
    if i ~= index then
      n = n + 1
      copy[n] = list[i]
    end
  end
  self.listeners = copy
end

function FrameEvent:Dispatch(...)
  local list = self.listeners
  for i = 1, #list do
    local entry = list[i]
    if not entry.removed then
      local target = entry.target
      if target ~= nil then
        entry.func(target, ...)
      else
        entry.func(...)
      end
    end
  end
end

return FrameEvent
