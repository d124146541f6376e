-- Touch: one finger's contact during a frame, built by the native push from
-- seven values in this order: fingerId, position, rawPosition,
-- deltaPosition, deltaTime, tapCount, phase (the engine's phase code).
-- Positions the push leaves out arrive as nil.

local ValueType = require "ValueType"

local setmetatable = setmetatable

local Touch = ValueType.Define("Touch")

function Touch.New(fingerId, position, rawPosition, deltaPosition, deltaTime, tapCount, phase)
  return setmetatable({
    fingerId = fingerId,
    position = position,
    rawPosition = rawPosition,
    deltaPosition = deltaPosition,
    deltaTime = deltaTime,
    tapCount = tapCount,
    phase = phase,
  }, Touch)
end

function Touch.Get(touch)
  ValueType.CheckTable("Touch.Get", touch)
  return touch.fingerId, touch.position, touch.rawPosition, touch.deltaPosition, touch.deltaTime,
    touch.tapCount, touch.phase
end

return Touch
