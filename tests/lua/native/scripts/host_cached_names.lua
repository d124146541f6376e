expect("GetLuaValueType", type(GetLuaValueType), "function")
for _, name in ipairs { "Vector3", "Vector2", "Vector4", "Color", "Quaternion", "LayerMask" } do
  local t = rawget(_G, name)
  expect(name, type(t), "table")
  expect(name .. ".New", type(rawget(t, "New")), "function")
  expect(name .. ".Get", type(rawget(t, "Get")), "function")
end
for _, name in ipairs { "Update", "LateUpdate", "FixedUpdate" } do
  expect(name, type(rawget(_G, name)), "function")
end
for _, name in ipairs { "UpdateEvent", "LateUpdateEvent", "FixedUpdateEvent" } do
  local e = rawget(_G, name)
  expect(name .. ".Add", type(e.Add), "function")
  expect(name .. ".Remove", type(e.Remove), "function")
end
