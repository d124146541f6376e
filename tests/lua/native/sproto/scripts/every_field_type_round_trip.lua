local t = {
  i = -123456, b = true, s = 'bytes\0with zero',
  r = { id = 1, name = 'one', child = { id = 2, child = { name = 'deep' } } },
  ia = { 0, 1, -1, 32767, -2147483648, 2147483647, 2^40, -2^50 },
  ba = { true, false, true },
  sa = { 'a', '', 'ccc' },
  ra = { { id = 5 }, {}, { name = 'x', child = { id = 7 } } },
  ka = { [10] = { id = 10, name = 'ten' }, [20] = { id = 20 } },
  big = 2^53,
  kb = { alpha = { name = 'alpha', value = 1 }, beta = { name = 'beta' } },
}
local back = roundtrip('AllKinds', t)
same(t, back)
-- Small and wide values in one field, and booleans false.
same({ i = 0, b = false }, (roundtrip('AllKinds', { i = 0, b = false })))
same({ i = -2^31 }, (roundtrip('AllKinds', { i = -2^31 })))
same({ i = 2^31 }, (roundtrip('AllKinds', { i = 2^31 })))
same({ i = -2^62 }, (roundtrip('AllKinds', { i = -2^62 })))
-- Numbers are accepted as strings and numeric strings as integers.
same({ s = '42', i = 12 }, (roundtrip('AllKinds', { s = 42, i = '12' })))
-- Unknown keys are not encoded.
same({ i = 1 }, (roundtrip('AllKinds', { i = 1, nope = 'x' })))
