-- Base script of the runtime. The host runs it right after opening a state,
-- then caches GetLuaValueType, the New and Get functions of the value types
-- (Ray, Bounds, RaycastHit and Touch by their dotted paths) and the three
-- per-frame functions defined here.

Vector3 = require "Vector3"
Vector2 = require "Vector2"
Vector4 = require "Vector4"
Quaternion = require "Quaternion"
Color = require "Color"
LayerMask = require "LayerMask"
Ray = require "Ray"
Bounds = require "Bounds"
RaycastHit = require "RaycastHit"
Touch = require "Touch"

local FrameEvent = require "FrameEvent"

local type, getmetatable = type, getmetatable

-- Value-type codes shared with the native reader, by class table (the
-- metatable of every instance).
local valueTypeCodes = {
  [Vector3] = 1,
  [Quaternion] = 2,
  [Vector2] = 3,
  [Color] = 4,
  [Vector4] = 5,
  [Ray] = 6,
  [Bounds] = 7,
  [Touch] = 8,
  [LayerMask] = 9,
  [RaycastHit] = 10,
}

-- The code of a value's type; 0 ("no value type") for a plain table, for a
-- table of any other class, and for values that are not tables at all.
function GetLuaValueType(value)
  if type(value) ~= "table" then return 0 end
  return valueTypeCodes[getmetatable(value)] or 0
end

-- Listener lists that the update looper subscribes to and that scripts fill:
-- UpdateEvent:Add(func, target) and so on.
UpdateEvent = FrameEvent.New()
LateUpdateEvent = FrameEvent.New()
FixedUpdateEvent = FrameEvent.New()

-- The per-frame functions drive the lists made here, whatever a script
-- later assigns to the globals.
local updateEvent, lateUpdateEvent, fixedUpdateEvent = UpdateEvent, LateUpdateEvent, FixedUpdateEvent
local dispatch = FrameEvent.Dispatch

function Update(deltaTime, unscaledDeltaTime)
  dispatch(updateEvent, deltaTime, unscaledDeltaTime)
end

function LateUpdate()
  dispatch(lateUpdateEvent)
end

function FixedUpdate(fixedDeltaTime)
  dispatch(fixedUpdateEvent, fixedDeltaTime)
end
