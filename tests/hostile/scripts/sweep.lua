-- Finds every C function a script can reach in this VM and calls each with
-- argument lists no well-behaved script would pass. Every call must return
-- or raise a Lua error; a crash, a sanitizer report or a hang is the fault
-- this sweep is there to find.
local sweep = {}

local registry = debug.getregistry()
local getmetatable, getupvalue, getfenv = debug.getmetatable, debug.getupvalue, debug.getfenv
-- Kept here: the isolated functions may change the string metatable.
local find = string.find
local GameObject = UnityEngine.GameObject

-- Functions that must not be called here, by the expression that reaches
-- them, with the reason.
local skipped = {
  ['os.exit'] = 'ends the process',
  ['io.read'] = 'waits for the standard input',
  ['registry["FILE*"].__index.read'] = 'waits for the standard input when given io.stdin',
  ['debug.debug'] = 'waits for commands on the standard input',
  ['dofile'] = 'reads the standard input when given no name',
  ['loadfile'] = 'reads the standard input when given no name',
  ['os.execute'] = "runs the host's shell",
  ['io.popen'] = "runs the host's shell",
  ['os.remove'] = 'deletes the file the argument names',
  ['os.rename'] = 'moves the file the argument names',
  ['os.tmpname'] = 'leaves a new file in the temporary folder at each call',
  ['io.output'] = 'creates the file the argument names',
  ['package.preload.ffi'] = 'the FFI reads and writes raw memory by design',
  ['socket.sleep'] = 'sleeps for as long as it is told',
  ['socket.select'] = 'waits forever without sockets or a timeout',
  ['socket.connect'] = 'resolves names and connects over the network',
  ['socket.dns.toip'] = 'resolves names over the network',
  ['socket.dns.tohostname'] = 'resolves names over the network',
  ['socket.dns.getaddrinfo'] = 'resolves names over the network',
  ['socket.dns.getnameinfo'] = 'resolves names over the network',
  ['getmetatable(select(2, debug.getupvalue(package.loaded.cjson.encode_max_depth, 1))).__gc'] =
    "cjson's finalizer of its settings frees whatever it is given; only the debug library reaches it",
  ["getmetatable(select(2, debug.getupvalue(package.loaded['cjson.safe'].encode_max_depth, 1))).__gc"] =
    "cjson's finalizer of its settings frees whatever it is given; only the debug library reaches it",
  ['table.insert'] = "LuaJIT's own loop moves every slot down to a position out of range (2^31 steps)",
}

-- Functions that change state the rest of the sweep depends on: each runs
-- alone, in a VM of its own.
local isolated = {
  ['setfenv'] = "can replace the running thread's globals",
  ['debug.setfenv'] = "can replace the running thread's globals",
  ['debug.setmetatable'] = 'can give every string, number or nil a new metatable',
  ['debug.sethook'] = 'can hook every later call',
  ['debug.setlocal'] = "can overwrite the sweep's own locals",
  ['os.setlocale'] = 'changes how the whole process formats numbers',
  ['jit.on'] = 'switches the compiler on for the whole state',
  ['package.seeall'] = 'changes the metatable of the table it is given, which may be shared by a whole class',
}

-- lpeg's own functions behind their guards: they size trees wrongly for
-- some numbers, and only the debug library reaches them past the guard.
local function unguardedLpeg(skip)
  for _, t in ipairs { package.loaded.lpeg or {}, registry['lpeg-pattern'] or {} } do
    for name, guard in pairs(t) do
      local raw = type(guard) == 'function' and select(2, getupvalue(guard, 1))
      if type(raw) == 'function' then
        skip[raw] = 'lpeg.' .. name .. ' without its guard: only the debug library reaches it'
      end
    end
  end
end

local function resolve(expression)
  local ok, value = pcall(loadstring('local registry, getmetatable = ... return ' .. expression), registry, getmetatable)
  if ok then return value end
end

-- The functions the expressions reach, with their reasons; an expression
-- that reaches none goes to `stale`, so that the lists cannot go out of date.
local function byFunction(names, into, stale)
  for expression, reason in pairs(names) do
    local fn = resolve(expression)
    if type(fn) == 'function' then
      into[fn] = expression .. ': ' .. reason
    else
      stale[#stale + 1] = expression .. ' reaches no function'
    end
  end
end

-- ---- The walk ---------------------------------------------------------------

local function keyText(k)
  if type(k) == 'string' and k:match('^[%a_][%w_]*$') then return '.' .. k end
  if type(k) == 'string' then return '[' .. string.format('%q', k) .. ']' end
  return '[' .. type(k) .. ' ' .. tostring(k) .. ']'
end

local typeOrder = { boolean = 1, number = 2, string = 3, table = 4, ['function'] = 5, userdata = 6, thread = 7 }

-- The keys of t in a stable order, so that paths and the call order do not
-- depend on the hash layout.
local function sortedKeys(t)
  local keys = {}
  for k in next, t do keys[#keys + 1] = k end
  table.sort(keys, function(a, b)
    local ta, tb = type(a), type(b)
    if ta ~= tb then return typeOrder[ta] < typeOrder[tb] end
    if ta == 'number' or ta == 'string' then return a < b end
    if ta == 'boolean' then return not a and b end
    return tostring(a) < tostring(b)
  end)
  return keys
end

-- Every C function reachable from the roots: through table keys and
-- values, metatables, environments and upvalues, each value once. Returns
-- the functions in walk order and the path first seen for each.
function sweep.collect()
  local seen, order, paths = {}, {}, {}
  local queue, head = {}, 1
  local function visit(value, path)
    local kind = type(value)
    if kind == 'nil' or kind == 'boolean' or kind == 'number' then return end
    if seen[value] then return end
    seen[value] = true
    queue[#queue + 1] = { value, path }
  end
  visit(_G, '_G')
  visit(registry, 'registry')
  visit(package.loaded, 'package.loaded')
  visit(package.preload, 'package.preload')
  visit('', 'string')
  while head <= #queue do
    local value, path = queue[head][1], queue[head][2]
    head = head + 1
    local kind = type(value)
    if kind == 'table' then
      for _, k in ipairs(sortedKeys(value)) do
        visit(k, path .. '<key ' .. tostring(k) .. '>')
        visit(rawget(value, k), path .. keyText(k))
      end
    elseif kind == 'function' then
      if debug.getinfo(value, 'S').what == 'C' then
        order[#order + 1] = value
        paths[value] = path
      end
      for i = 1, 255 do
        local name, up = getupvalue(value, i)
        if name == nil then break end
        visit(up, path .. '<up ' .. i .. '>')
      end
      visit(getfenv(value), path .. '<env>')
    elseif kind == 'userdata' then
      visit(getfenv(value), path .. '<env>')
    end
    visit(getmetatable(value), path .. '<meta>')
  end
  return order, paths
end

-- ---- Hostile values ---------------------------------------------------------

local function cyclicPair()
  local a, b = {}, {}
  a.__index, b.__index, a.__newindex, b.__newindex = b, a, b, a
  setmetatable(a, b)
  setmetatable(b, a)
  return a
end

local function ownMetatable()
  local t = {}
  t.__index, t.__newindex = t, t
  return setmetatable(t, t)
end

-- A copy of a module or static-library table: its own metatable with the
-- same handlers, so calls may change it without touching the real one.
local function copyOf(t)
  local copy = {}
  for k, v in next, t do copy[k] = v end
  return setmetatable(copy, copy)
end

-- The light-userdata key the peer proxies keep their userdata under.
local function peerKey(proxy)
  for k in next, proxy do
    if type(k) == 'userdata' then return k end
  end
end

-- Fresh values for each function: calls may change what they are given.
local function hostileValues()
  local values = {}
  local function add(v) values[#values + 1] = v end
  local alive = GameObject.New('hostile')
  local peer = {}
  bridge.setpeer(alive, peer)
  local key = peerKey(peer.base)
  local destroyed = GameObject.New('destroyed')
  local destroyedTransform = destroyed.transform
  GameObject.DestroyImmediate(destroyed)
  local handCollected = GameObject.New('collected by hand')
  getmetatable(handCollected).__gc(handCollected)
  local dead = coroutine.create(function() end)
  coroutine.resume(dead)
  local suspended = coroutine.create(function() coroutine.yield(1) end)
  coroutine.resume(suspended)

  add(nil) add(false) add(true)
  for _, n in ipairs { 0, -0.0, 1, -1, 0.5, 0 / 0, math.huge, -math.huge, 2 ^ 31, -2 ^ 31 - 1, 2 ^ 32, 2 ^ 53,
                       2 ^ 63, -2 ^ 63, 2 ^ 64, 1e308, -1e308, 5e-324, -5e-324, 2.2250738585072014e-308 } do
    add(n)
  end
  for _, s in ipairs { '', 'x', 'name', '%s%s%n', '\0\255', '1e400', '0x7fffffffffffffff', 'nan', ('x'):rep(300) } do
    add(s)
  end
  add({}) add(ownMetatable()) add(cyclicPair())
  add(setmetatable({}, getmetatable(alive)))  -- a table posing as a class table
  add(copyOf(UnityEngine)) add(copyOf(UnityEngine.Time))
  add(peer.base) add(peer)
  add({ [key] = 5 }) add({ [key] = io.stdout }) add({ [key] = int64.new(1) }) add({ [key] = ownMetatable() })
  add(bridge.gettag) add(key)
  add(int64.new(1)) add(int64.new('-9223372036854775808')) add(uint64.new(1)) add(uint64.new('18446744073709551615'))
  add(io.stdout) add(newproxy(true)) add(newproxy(false))
  add(alive) add(alive.transform) add(destroyed) add(destroyedTransform) add(handCollected) add(null)
  add(coroutine.create(print)) add(dead) add(suspended) add(registry[1])
  return values, alive
end

local function argumentLists(values, alive)
  local lists = { { n = 0 } }
  local many = { n = 250 }
  for i = 1, many.n do many[i] = values[(i - 1) % #values + 1] end
  lists[#lists + 1] = many
  local firsts = { alive, alive.transform, 'name', 1 }
  for i = 1, #values do
    local v = values[i]
    lists[#lists + 1] = { v, n = 1 }
    lists[#lists + 1] = { v, 'name', n = 2 }
    for _, first in ipairs(firsts) do lists[#lists + 1] = { first, v, n = 2 } end
    lists[#lists + 1] = { alive, 'name', v, n = 3 }
  end
  return lists
end

-- ---- The calls --------------------------------------------------------------

-- Calls fn with every argument list; returns false when a C++ exception
-- crossed the Lua frames (LuaJIT then reports "C++ exception"): bound
-- functions must turn their exceptions into Lua errors themselves.
local function callWithEverything(fn)
  local values, alive = hostileValues()
  local clean = true
  for _, args in ipairs(argumentLists(values, alive)) do
    local ok, err = pcall(fn, unpack(args, 1, args.n))
    if not ok and type(err) == 'string' and find(err, 'C++ exception', 1, true) then clean = false end
  end
  return clean
end

local stderr = io.stderr

-- Calls every reachable C function except the skipped and isolated ones.
-- Each path goes to the standard error before its calls, so that a crash
-- or a hang names its function. `expected` lists expressions of functions
-- the walk must reach (resolved first: calls may replace them). Returns
-- what went wrong, one a line: stale skip entries, functions that let a
-- C++ exception through, expected functions not called.
function sweep.run(expected)
  local wanted = {}
  for _, expression in ipairs(expected) do wanted[expression] = resolve(expression) or false end
  local order, paths = sweep.collect()
  local skip, faults = {}, {}
  byFunction(skipped, skip, faults)
  byFunction(isolated, skip, faults)
  unguardedLpeg(skip)
  local called = {}
  for _, fn in ipairs(order) do
    if not skip[fn] then
      stderr:write('sweep: ', paths[fn], '\n')
      if not callWithEverything(fn) then faults[#faults + 1] = paths[fn] .. ' let a C++ exception through' end
      called[fn] = true
      collectgarbage()
    end
  end
  for _, expression in ipairs(expected) do
    if not called[wanted[expression]] then faults[#faults + 1] = expression .. ' was not called' end
  end
  return table.concat(faults, '\n')
end

-- The expressions of the functions that run in a VM of their own.
function sweep.isolatedNames()
  local names = {}
  for expression in pairs(isolated) do names[#names + 1] = expression end
  table.sort(names)
  return names
end

-- Calls the one function `expression` reaches; false when it reaches none
-- or a C++ exception crossed the Lua frames.
function sweep.runOne(expression)
  local fn = resolve(expression)
  return type(fn) == 'function' and callWithEverything(fn)
end

return sweep
