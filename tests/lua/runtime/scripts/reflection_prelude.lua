-- Every reflection test body starts with these locals.
require "LuaInterface.Reflection"
local R = bridge
R.loadassembly("mscorlib")  -- the class library's types; a VM lists the engine's and the game's
local T = R.findtype("Moon.Tests.ReflectSample")
local I32 = R.findtype("System.Int32")
local I32Ref = R.findtype("System.Int32&")
local I64 = R.findtype("System.Int64")
local I16 = R.findtype("System.Int16")
local U64 = R.findtype("System.UInt64")
local Char = R.findtype("System.Char")
local Bool = R.findtype("System.Boolean")
local Dbl = R.findtype("System.Double")
local Str = R.findtype("System.String")
local StrRef = R.findtype("System.String&")
