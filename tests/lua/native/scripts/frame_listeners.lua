local log = {}
local function recorder(tag) return function(...) log[#log + 1] = pack(tag, ...) end end
local a, b, late, fixed = recorder("a"), recorder("b"), recorder("late"), recorder("fixed")
local target = {}
local function method(self, dt, udt) log[#log + 1] = pack(self == target, dt, udt) end

Update(0.1, 0.2)
expect("no listeners", #log, 0)

UpdateEvent:Add(a)
UpdateEvent.Add(UpdateEvent, b, nil) -- the looper's form of the call
UpdateEvent:Add(method, target)
LateUpdateEvent:Add(late)
FixedUpdateEvent:Add(fixed)
Update(0.1, 0.2)
expect("Update", log, { pack("a", 0.1, 0.2), pack("b", 0.1, 0.2), pack(true, 0.1, 0.2) })
log = {}
LateUpdate()
FixedUpdate(0.02)
expect("LateUpdate and FixedUpdate", log, { pack("late"), pack("fixed", 0.02) })

log = {}
UpdateEvent:Add(a)
UpdateEvent:Add(method, target)
UpdateEvent:Add(method, {})
UpdateEvent:Remove(b)
UpdateEvent:Remove(method, target)
UpdateEvent:Remove(recorder("never added"))
Update(1, 2)
expect("duplicates kept once, pairs removed", log, { pack("a", 1, 2), pack(false, 1, 2) })

local ok, err = pcall(UpdateEvent.Add, UpdateEvent, "not a function")
expect("Add of a string fails", ok, false)
expect("Add message", string.find(err, "FrameEvent:Add: function expected, got string", 1, true) ~= nil, true)
