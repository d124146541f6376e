local function padded(s) return s .. string.rep('\0', (8 - #s % 8) % 8) end
for _, s in ipairs({ '', 'a', string.rep('\1', 9), string.rep('\1', 15),
                     core.encode(T, { i = 1, s = string.rep('z', 5000), ia = { 1, 2, 3 } }),
                     string.rep('\0', 100000) }) do
  assert(core.unpack(core.pack(s)) == padded(s), #s)
end
assert(core.pack('\8\0\0\0\3\0\2\0') == '\81\8\3\2')
