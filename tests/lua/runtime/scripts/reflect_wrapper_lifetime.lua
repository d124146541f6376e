local m = R.findmethod(T, "Describe")
local text = tostring(m)
local classes = LuaInterface.LuaReflectedMethod ~= nil and LuaInterface.LuaReflectedMember ~= nil and
                LuaInterface.LuaReflectedProperty ~= nil and LuaInterface.LuaReflectedField ~= nil
m:Destroy()
local ok, message = pcall(m.Call, m, R.newinstance(T))
return text, classes, ok, message
