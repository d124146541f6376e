local V, Q, C = Vector3, Quaternion, Color
check {
  { "Vector3", function() return tostring(V(1, 2, 3)) end, "(1.0, 2.0, 3.0)" },
  { "halves round away from zero", function() return tostring(V(0.25, -0.25, 0.05)) end, "(0.3, -0.3, 0.1)" },
  { "single-precision input", function() return tostring(V(1.0499999523162842, 2.3499999046325684, 0)) end, "(1.1, 2.4, 0.0)" },
  { "no minus on zero", function() return tostring(V(-0.04, -0, 0)) end, "(0.0, 0.0, 0.0)" },
  { "carry", function() return tostring(V(9.96, -9.96, 0.96)) end, "(10.0, -10.0, 1.0)" },
  { "seven digits", function() return tostring(V(123456.78, 1e20, -0.123)) end, "(123456.8, 100000000000000000000.0, -0.1)" },
  { "not numbers", function() return tostring(V(0 / 0, math.huge, -math.huge)) end, "(NaN, Infinity, -Infinity)" },
  { "Vector2", function() return tostring(Vector2(1.5, -2)) end, "(1.5, -2.0)" },
  { "Vector4", function() return tostring(Vector4(1, 2, 3, 4)) end, "(1.0, 2.0, 3.0, 4.0)" },
  { "Quaternion", function() return tostring(Q.identity) end, "(0.0, 0.0, 0.0, 1.0)" },
  { "Quaternion turned", function() return tostring(Q.Euler(0, 90, 0)) end, "(0.0, 0.7, 0.0, 0.7)" },
  { "Color", function() return tostring(C.red) end, "RGBA(1.000, 0.000, 0.000, 1.000)" },
  { "Color yellow", function() return tostring(C.yellow) end, "RGBA(1.000, 0.922, 0.016, 1.000)" },
  { "Color rounding", function() return tostring(C(0.0625, 0.0005, 0.9995, 0.5)) end, "RGBA(0.063, 0.001, 1.000, 0.500)" },
  { "LayerMask", function() return tostring(LayerMask(5)) end, "LayerMask(5)" },
}
