local log = {}
local function before() log[#log + 1] = "before" end
local function broken() error("listener broke") end
local function after() log[#log + 1] = "after" end
FixedUpdateEvent:Add(before)
FixedUpdateEvent:Add(broken)
FixedUpdateEvent:Add(after)
local ok, err = pcall(FixedUpdate, 0.02)
expect("raises", ok, false)
expect("message", string.find(err, "listener broke", 1, true) ~= nil, true)
expect("stops at the error", log, { "before" })
log = {}
FixedUpdateEvent:Remove(broken)
FixedUpdate(0.02)
expect("next frame", log, { "before", "after" })
