-- Helpers shared by the base-script tests. check{...} runs a table of cases
-- { label, function, expected [, eps = ...] } or { label, function,
-- raises = "text" } and raises one error listing every failed case.
-- Value types compare by the numbers their own Get returns, within eps, so
-- these checks do not lean on the __eq under test.
function pack(...) return { n = select("#", ...), ... } end

local function isValue(v)
  local mt = type(v) == "table" and getmetatable(v) or nil
  return mt ~= nil and type(rawget(mt, "Get")) == "function", mt
end

function same(a, b, eps)
  if type(a) == "number" and type(b) == "number" then
    if a ~= a or b ~= b then return a ~= a and b ~= b end
    return a == b or math.abs(a - b) <= eps
  end
  if type(a) ~= "table" or type(b) ~= "table" then return a == b end
  local ma, mb = getmetatable(a), getmetatable(b)
  if ma ~= mb then return false end
  if ma ~= nil then
    if type(rawget(ma, "Get")) ~= "function" then return rawequal(a, b) end
    return same(pack(ma.Get(a)), pack(mb.Get(b)), eps)
  end
  for k, v in pairs(a) do if not same(v, b[k], eps) then return false end end
  for k in pairs(b) do if a[k] == nil then return false end end
  return true
end

function show(v)
  local value, mt = isValue(v)
  if value then
    local p, parts = pack(mt.Get(v)), {}
    for i = 1, p.n do parts[i] = string.format("%.9g", p[i]) end
    return tostring(rawget(mt, ".name")) .. "(" .. table.concat(parts, ", ") .. ")"
  end
  if type(v) == "table" and getmetatable(v) == nil then
    local parts = {}
    for k, x in pairs(v) do parts[#parts + 1] = tostring(k) .. "=" .. show(x) end
    table.sort(parts)
    return "{" .. table.concat(parts, ", ") .. "}"
  end
  if type(v) == "string" then return string.format("%q", v) end
  return tostring(v)
end

function check(cases)
  local failures = {}
  for _, c in ipairs(cases) do
    local label = c[1]
    local ok, got = pcall(c[2])
    local failure
    if c.raises then
      if ok then
        failure = "did not raise, gave " .. show(got)
      elseif not string.find(tostring(got), c.raises, 1, true) then
        failure = "raised " .. tostring(got) .. ", want a message with " .. c.raises
      end
    elseif not ok then
      failure = "raised " .. tostring(got)
    elseif not same(got, c[3], c.eps or 1e-6) then
      failure = "got " .. show(got) .. ", want " .. show(c[3])
    end
    if failure then failures[#failures + 1] = label .. ": " .. failure end
  end
  if #failures > 0 then
    error(#failures .. " case(s) failed:\n" .. table.concat(failures, "\n"), 0)
  end
end

function expect(label, got, want)
  if not same(got, want, 1e-9) then
    error(label .. ": got " .. show(got) .. ", want " .. show(want), 2)
  end
end
